#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QTextBlock>
#include <QTextLayout>

#include <optional>
#include <utility>

class QPainter;
class QTextEdit;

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

// The paragraph at a point of the pane's viewport, or the nearest one, as the pane's own hit
// test finds it; cheaper than cursorForPosition(), whose cursor also works out its x position.
QTextBlock PaneBlockAt(const QTextEdit *pane, QPoint viewportPoint);

// A paragraph in the rectangle being painted, with the display lines of it that lie there.
struct OverlayParagraph {
    QTextBlock block;
    const QTextLayout *layout = nullptr;
    // The layout's origin in the viewport.
    QPointF origin;
    // First and last line in the rectangle, both inclusive.
    int firstLine = 0;
    int lastLine = 0;
};

class PaneOverlay;

// Something drawn over a pane's text and never put into its document: spelling marks, find
// highlights. Each layer registers with the pane's overlay as it is made and leaves as it
// goes; layers are drawn in the order they were made.
class OverlayLayer
{
public:
    explicit OverlayLayer(QTextEdit *pane);
    virtual ~OverlayLayer();
    OverlayLayer(const OverlayLayer &) = delete;
    OverlayLayer &operator=(const OverlayLayer &) = delete;

    // Before the pane paints the rectangle: whether this layer has anything to draw there.
    virtual bool preparePaint(const QRect &rect) = 0;
    // Draws over the paragraphs in the rectangle, after the pane drew its text.
    virtual void paint(QPainter &painter, const QRect &rect, const QList<OverlayParagraph> &paragraphs) = 0;

private:
    QPointer<PaneOverlay> m_overlay;
};

// The pane's one way to draw over its text: the pane paints first, its selection included,
// then one walk over the paragraphs in the painted rectangle serves every layer. Paragraphs
// with an input method's unfinished text are left out, as it moves their positions. Made as
// a child of the pane when its first layer comes.
class PaneOverlay : public QObject
{
    Q_OBJECT

public:
    static PaneOverlay *of(QTextEdit *pane);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class OverlayLayer;
    explicit PaneOverlay(QTextEdit *pane);
    void paint(const QList<OverlayLayer *> &layers, const QRect &rect);

    QTextEdit *m_pane;
    // Kept apart: the filter sees events while the pane is being destroyed, when it can no
    // longer be asked for its viewport.
    QWidget *m_viewport;
    QList<OverlayLayer *> m_layers;
    bool m_panePainting = false;
};
