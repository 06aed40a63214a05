/*
 * Turns a text position into a display line and column using each block's stored line count. Every
 * change to the document widens one stale range of positions and counts nothing; a lookup lays out
 * the text up to its block, recounts the stale blocks that far and only then reads line numbers.
 * The range left behind that block waits for a later lookup.
 */
#include "displaylines.h"

#include "bookdocument.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

DisplayLines::DisplayLines(QTextDocument *document)
    : QObject(document)
    , m_document(document)
{
    connect(document, &QTextDocument::contentsChange, this, &DisplayLines::markStale);
}

QPoint DisplayLines::positionOf(int position)
{
    const QTextBlock block = m_document->findBlock(position);
    if (!block.isValid())
        return {};
    // Lays out every block up to this one, so their line counts are real.
    m_document->documentLayout()->blockBoundingRect(block);
    // Must come before firstLineNumber() is read, since that number adds up the stored counts of
    // the blocks before this one.
    syncLineCounts(block);
    const int inBlock = position - block.position();
    const QTextLine line = block.layout() ? block.layout()->lineForTextPosition(inBlock) : QTextLine();
    if (!line.isValid())
        return {inBlock, block.firstLineNumber()};
    return {inBlock - line.textStart(), block.firstLineNumber() + line.lineNumber()};
}

void DisplayLines::markStale(int reportedFrom, int reportedRemoved, int reportedAdded)
{
    const auto [from, removed, added] = WrittenChange(reportedFrom, reportedRemoved, reportedAdded);
    const int to = from + added;
    if (!m_stale) {
        m_stale = true;
        m_staleFrom = from;
        m_staleTo = to;
        return;
    }
    // Carry the old range over the change, then widen it to cover the change.
    const int delta = added - removed;
    int staleFrom = m_staleFrom;
    int staleTo = m_staleTo;
    // Stale 10 to 20, then 2 characters at 5 replaced by 6: both ends move by 4 to 14 and 24, and
    // the widening below gives 5 to 24.
    if (staleFrom >= from + removed)
        staleFrom += delta;
    else if (staleFrom > from)
        staleFrom = from;
    if (staleTo >= from + removed)
        staleTo += delta;
    else if (staleTo > from)
        staleTo = to;
    m_staleFrom = qMin(staleFrom, from);
    m_staleTo = qMax(staleTo, to);
}

void DisplayLines::syncLineCounts(const QTextBlock &upTo)
{
    const qreal width = m_document->pageSize().width();
    if (width != m_countedWidth) {
        // Re-wrapped: every count may have changed.
        m_countedWidth = width;
        m_stale = true;
        m_staleFrom = 0;
        m_staleTo = m_document->characterCount();
    }
    if (!m_stale || upTo.position() + upTo.length() <= m_staleFrom)
        return;
    QTextBlock block = m_document->findBlock(m_staleFrom);
    for (; block.isValid() && block.position() <= m_staleTo; block = block.next()) {
        const QTextLayout *layout = block.layout();
        const int lines = layout ? layout->lineCount() : 0;
        if (lines > 0 && lines != block.lineCount())
            QTextBlock(block).setLineCount(lines);
        if (block == upTo)
            break;
    }
    // Stopped at upTo with stale blocks still behind it: keep only that remainder.
    if (block.isValid() && block.next().isValid() && block.next().position() <= m_staleTo)
        m_staleFrom = block.next().position();
    else
        m_stale = false;
}
