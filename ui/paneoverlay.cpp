#include "paneoverlay.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

QTextBlock PaneBlockAt(const QTextEdit *pane, QPoint viewportPoint)
{
    const QScrollBar *horizontal = pane->horizontalScrollBar();
    const qreal x = pane->isRightToLeft() ? horizontal->maximum() - horizontal->value() : horizontal->value();
    QPointF inDocument = QPointF(viewportPoint) + QPointF(x, pane->verticalScrollBar()->value());
    const QTextDocument *document = pane->document();
    // In the margin above the first paragraph, the hit test finds no paragraph the point lies
    // in and goes on through every one of them.
    if (const QTextLayout *first = document->begin().layout())
        inDocument.setY(qMax(inDocument.y(), first->position().y()));
    return document->findBlock(qMax(0, document->documentLayout()->hitTest(inDocument, Qt::FuzzyHit)));
}

OverlayLayer::OverlayLayer(QTextEdit *pane)
    : m_overlay(PaneOverlay::of(pane))
{
    m_overlay->m_layers.append(this);
}

OverlayLayer::~OverlayLayer()
{
    if (m_overlay)
        m_overlay->m_layers.removeOne(this);
}

PaneOverlay::PaneOverlay(QTextEdit *pane)
    : QObject(pane)
    , m_pane(pane)
    , m_viewport(pane->viewport())
{
    m_viewport->installEventFilter(this);
}

PaneOverlay *PaneOverlay::of(QTextEdit *pane)
{
    if (auto *overlay = pane->findChild<PaneOverlay *>(QString(), Qt::FindDirectChildrenOnly))
        return overlay;
    return new PaneOverlay(pane);
}

bool PaneOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_viewport || event->type() != QEvent::Paint || m_panePainting)
        return QObject::eventFilter(watched, event);
    const QRect rect = static_cast<QPaintEvent *>(event)->rect();
    QList<OverlayLayer *> drawing;
    for (OverlayLayer *layer : std::as_const(m_layers)) {
        if (layer->preparePaint(rect))
            drawing.append(layer);
    }
    if (drawing.isEmpty())
        return QObject::eventFilter(watched, event);
    m_panePainting = true;
    QCoreApplication::sendEvent(watched, event);
    m_panePainting = false;
    paint(drawing, rect);
    return true;
}

void PaneOverlay::paint(const QList<OverlayLayer *> &layers, const QRect &rect)
{
    QAbstractTextDocumentLayout *documentLayout = m_pane->document()->documentLayout();
    const QPointF offset(-m_pane->horizontalScrollBar()->value(), -m_pane->verticalScrollBar()->value());
    QList<OverlayParagraph> paragraphs;
    // From the paragraph at the rectangle's top to the first one below it. Asking for a
    // paragraph's rectangle lays it out if the pane has not yet, so no stale position counts.
    // Typing repaints from the caret's paragraph, laid out already for the status bar's line:
    // a hit test is needed only when the rectangle starts elsewhere.
    QTextBlock first = m_pane->textCursor().block();
    const QRectF caretParagraph = documentLayout->blockBoundingRect(first).translated(offset);
    if (!(caretParagraph.top() <= rect.top() && rect.top() < caretParagraph.bottom()))
        first = PaneBlockAt(m_pane, rect.topLeft());
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (documentLayout->blockBoundingRect(block).top() + offset.y() > rect.bottom())
            break;
        const QTextLayout *layout = block.layout();
        if (layout && layout->preeditAreaText().isEmpty()) {
            OverlayParagraph paragraph{block, layout, layout->position() + offset, -1, -1};
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const qreal lineTop = paragraph.origin.y() + line.y();
                if (lineTop > rect.bottom() || lineTop + line.height() < rect.top())
                    continue;
                if (paragraph.firstLine < 0)
                    paragraph.firstLine = i;
                paragraph.lastLine = i;
            }
            if (paragraph.firstLine >= 0)
                paragraphs.append(paragraph);
        }
    }
    // Layer by layer, so a later layer lies over all of an earlier one.
    QPainter painter(m_viewport);
    for (OverlayLayer *layer : layers)
        layer->paint(painter, rect, paragraphs);
}
