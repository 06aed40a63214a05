/*
 * Keeps a word count per paragraph and adds the counts up on request. An edit only drops the
 * entries of the paragraphs it wrote and starts a timer; the next counts() call counts those
 * paragraphs again and reuses the rest. The changed() signal carries no numbers, so a listener has
 * to call counts() for them.
 */
#include "booksize.h"

#include "bookdocument.h"
#include "bookwords.h"

#include <QLocale>
#include <QTextBlock>
#include <QTextDocument>

QString BookCountsText(const BookCounts &counts)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    return QStringLiteral("Absätze: %1 · Wörter: %2 · Zeichen: %3")
        .arg(german.toString(counts.paragraphs), german.toString(counts.words), german.toString(counts.characters));
}

BookSize::BookSize(QTextDocument *document, int intervalMs)
    : QObject(document)
    , m_document(document)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &BookSize::changed);
    connect(document, &QTextDocument::contentsChange, this, &BookSize::contentsChange);
}

void BookSize::contentsChange(int from, int removed, int added)
{
    const QTextBlock last = m_document->findBlock(from + WrittenChange(from, removed, added).added);
    for (QTextBlock block = m_document->findBlock(from); block.isValid(); block = block.next()) {
        m_words.remove(block.fragmentIndex());
        if (block == last)
            break;
    }
    // Not restarted: steady typing still sees the panel follow.
    if (!m_timer.isActive())
        m_timer.start();
}

BookCounts BookSize::counts()
{
    const int blocks = m_document->blockCount();
    // Entries of deleted blocks are dropped once they could make up half the table.
    if (m_words.size() > 2 * qsizetype(blocks) + 64) {
        // Entries of living blocks are carried over, so no paragraph is recounted; with 100 blocks
        // this runs from 265 entries on.
        QHash<int, int> live;
        live.reserve(blocks);
        for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
            if (const auto found = m_words.constFind(block.fragmentIndex()); found != m_words.cend())
                live.insert(found.key(), found.value());
        }
        m_words = std::move(live);
    }
    BookCounts counts;
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        // The length includes the block's separator, so 1 means an empty paragraph, which needs no
        // entry.
        if (block.length() <= 1)
            continue;
        auto found = m_words.find(block.fragmentIndex());
        if (found == m_words.end())
            found = m_words.insert(block.fragmentIndex(), CountWords(block.text()));
        counts.words += found.value();
    }
    const QTextBlock lastBlock = m_document->lastBlock();
    // An empty document still has one empty block and gives 0 paragraphs.
    counts.paragraphs = blocks - (lastBlock.length() <= 1 ? 1 : 0);
    // characterCount() includes one separator per block: "ab" and "c" give 5 - 2 = 3.
    counts.characters = m_document->characterCount() - blocks;
    return counts;
}
