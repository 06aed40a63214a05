#include "gamemarks.h"

#include "gamecharset.h"

#include <QPainter>
#include <QPen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

namespace {

// Up to this many characters are read one by one; beyond, a fragment's text at a time.
constexpr int CharacterReach = 4096;

bool HoldsUnshowable(QStringView text, qsizetype from, qsizetype to)
{
    bool found = false;
    ForEachUnshowable(text, from, to, [&](qsizetype, int, char32_t) {
        found = true;
        return false;
    });
    return found;
}

// Whether document positions [from, to) hold a character the game cannot show. A pair cut by
// the range's ends counts as the half it leaves, which is unshowable too.
bool RangeHoldsUnshowable(const QTextDocument &document, int from, int to)
{
    if (to - from <= CharacterReach) {
        QString text;
        text.reserve(to - from);
        for (int p = from; p < to; ++p)
            text += document.characterAt(p);
        return HoldsUnshowable(text, 0, text.size());
    }
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = fragment.position();
            const int end = start + fragment.length();
            if (end <= from)
                continue;
            if (start >= to)
                break;
            const QString text = fragment.text();
            if (HoldsUnshowable(text, qMax(0, from - start), qMin<qsizetype>(text.size(), to - start)))
                return true;
        }
    }
    return false;
}

} // namespace

GameMarks::GameMarks(QTextEdit *pane)
    : QObject(pane)
    , OverlayLayer(pane)
    , m_pane(pane)
{
    connect(pane->document(), &QTextDocument::contentsChange, this, &GameMarks::contentsChange);
}

void GameMarks::contentsChange(int from, int removed, int added)
{
    const QTextDocument &document = *m_pane->document();
    const int end = document.characterCount() - 1;
    // The whole book was replaced (opened, restored, new): it is read whole again. A format
    // change over the whole book removes and adds as much, and needs no new look while marks
    // may be there.
    const bool wholeBook = from == 0 && added >= end;
    if (wholeBook && (removed != added || !m_mayHold))
        m_mayHold = RangeHoldsUnshowable(document, 0, end);
    else if (!m_mayHold && added > 0)
        m_mayHold = RangeHoldsUnshowable(document, from, qMin(from + added, end));
}

bool GameMarks::preparePaint(const QRect &)
{
    m_painted = 0;
    return m_mayHold;
}

void GameMarks::paint(QPainter &painter, const QRect &, const QList<OverlayParagraph> &paragraphs)
{
    painter.save();
    painter.setPen(QPen(MarkColor, 1));
    painter.setBrush(Qt::NoBrush);
    for (const OverlayParagraph &paragraph : paragraphs) {
        const QTextLayout *layout = paragraph.layout;
        // Only the lines in view are looked at.
        const QString text = paragraph.block.text();
        const QTextLine first = layout->lineAt(paragraph.firstLine);
        const QTextLine last = layout->lineAt(paragraph.lastLine);
        const QPointF origin = paragraph.origin;
        int line = paragraph.firstLine;
        ForEachUnshowable(text, first.textStart(), qMin<qsizetype>(text.size(), last.textStart() + last.textLength()),
                          [&](qsizetype at, int length, char32_t) {
                              while (line < paragraph.lastLine
                                     && layout->lineAt(line).textStart() + layout->lineAt(line).textLength() <= at)
                                  ++line;
                              const QTextLine shown = layout->lineAt(line);
                              qreal x1 = shown.cursorToX(int(at));
                              qreal x2 = shown.cursorToX(int(at + length));
                              if (x1 > x2)
                                  std::swap(x1, x2);
                              // An invisible character still gets a box one can see.
                              if (x2 - x1 < 3) {
                                  const qreal middle = (x1 + x2) / 2;
                                  x1 = middle - 1.5;
                                  x2 = middle + 1.5;
                              }
                              painter.drawRect(QRectF(origin.x() + x1 + 0.5, origin.y() + shown.y() + 0.5, x2 - x1 - 1,
                                                      shown.height() - 1));
                              ++m_painted;
                              return true;
                          });
    }
    painter.restore();
}
