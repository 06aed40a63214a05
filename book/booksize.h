#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class QTextDocument;

// The size of a book as its author reads it.
struct BookCounts {
    // Paragraphs as exported: an empty last paragraph is not one.
    int paragraphs = 0;
    // Runs of letters, digits and combining marks.
    int words = 0;
    // Text positions, paragraph ends not counted, as the status bar's column counts them.
    int characters = 0;

    bool operator==(const BookCounts &) const = default;
};

// "Absätze: 3 · Wörter: 1.234 · Zeichen: 5.678"
QString BookCountsText(const BookCounts &counts);

// Keeps a document's counts. Paragraphs and characters come from the document as they are;
// words are counted per paragraph and kept until the paragraph changes, so bringing the
// total up to date walks only the paragraph list, and that at most once per interval while
// the author types, never on each key.
class BookSize : public QObject
{
    Q_OBJECT

public:
    // Becomes a child of the document.
    explicit BookSize(QTextDocument *document, int intervalMs = 250);

    // Brings the counts up to date now.
    BookCounts counts();

signals:
    // The counts may have changed; emitted at most once per interval.
    void changed();

private:
    void contentsChange(int from, int removed, int added);

    QTextDocument *m_document;
    QTimer m_timer;
    // Word counts by the paragraph's block, which keeps its index while it exists. A block
    // the last change wrote has no entry; a deleted block's entry lingers until pruned.
    QHash<int, int> m_words;
};
