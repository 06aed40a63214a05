#pragma once

#include <QTextLayout>

#include <optional>
#include <utility>

// Left and right edge, in the layout's coordinates, of the part of [start, end) that lies on
// the display line; none when the range misses it. Right-to-left text may give the edges in
// either order.
inline std::optional<std::pair<qreal, qreal>> LineSpan(const QTextLine &line, int start, int end)
{
    const int from = qMax(start, line.textStart());
    const int to = qMin(end, line.textStart() + line.textLength());
    if (from >= to)
        return std::nullopt;
    const qreal x1 = line.cursorToX(from);
    const qreal x2 = line.cursorToX(to);
    return std::pair{qMin(x1, x2), qMax(x1, x2)};
}
