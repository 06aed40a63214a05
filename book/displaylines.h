#pragma once

#include <QObject>
#include <QPoint>

class QTextBlock;
class QTextDocument;

// Line and column of a position on a laid-out document's display lines (wrapped lines
// count). The document keeps each block's display line count, so a block's first line
// number is found without summing the book; this object brings those counts up to date
// where the document changed or re-wrapped. Made a child of the document.
class DisplayLines : public QObject
{
    Q_OBJECT

public:
    explicit DisplayLines(QTextDocument *document);

    // Line (y) and column (x), both from zero, of the position.
    QPoint positionOf(int position);

private:
    void markStale(int from, int removed, int added);
    void syncLineCounts(const QTextBlock &upTo);

    QTextDocument *m_document;
    // Positions that bound the blocks whose count may be out of date, both ends included.
    bool m_stale = false;
    int m_staleFrom = 0;
    int m_staleTo = 0;
    qreal m_countedWidth = -1;
};
