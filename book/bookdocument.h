#pragma once

#include "bookstyle.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QTextFormat>

#include <array>
#include <optional>

class QTextBlock;
class QTextCharFormat;
class QTextCursor;
class QTextDocument;
struct BookImport;

// Conversions at the edge between the rich-text pane and the book's own values.
TColor ToTColor(const QColor &color);
QColor ToQColor(TColor color);
TAlignment ToTAlignment(Qt::Alignment alignment);
Qt::Alignment ToQtAlignment(TAlignment alignment);

// The font family a character format sets on its text; none means the document's default.
std::optional<QString> FormatFace(const QTextCharFormat &format);
// The text colour a character format sets; none means the automatic colour.
std::optional<QColor> FormatColor(const QTextCharFormat &format);
// The face name a character format reports; text in the default format reads as the
// document's default family.
QString FaceName(const QTextCharFormat &format, const QString &defaultFamily);
// The text colour a character format reports; no colour set reads as clWindowText.
TColor TextColor(const QTextCharFormat &format);
// Whether the paragraph's text changes face or colour part-way, which the markup, holding one
// of each per paragraph, cannot keep. Formats the markup writes alike count as one.
bool MixesFaceOrColor(const QTextBlock &block);

// A change of a document's text as its contentsChange signal reports it.
struct TextChange {
    int from = 0;
    int removed = 0;
    int added = 0;
};
// The text a reported change wrote. An undo may report a negative count removed and the
// text it wrote back as fewer characters added (-11 and 49 for 60 restored): the text
// written is then their difference, and nothing counts as removed.
TextChange WrittenChange(int from, int removed, int added);

// The whole book markup of a document: one line per paragraph, the last paragraph left
// out when it is empty. Reads blocks and fragments directly and never moves a cursor.
// Uses the document's ParagraphFormatIndex when it has one.
QString BookMarkup(const QTextDocument &document);

// Puts imported paragraphs at the cursor the way a paste does: text before the cursor joins
// the first paragraph, text after it the last. The caller removes any selection and
// brackets this in one edit block.
void InsertBookImport(QTextCursor &cursor, const BookImport &import);

// The same a few paragraphs at a time, so that a big book can go in between the event loop's
// rounds. The cursor and the import must outlive it and nothing else may edit the document
// meanwhile; the caller brackets each call in an edit block as it needs.
class BookImportInserter
{
public:
    BookImportInserter(QTextCursor &cursor, const BookImport &import);
    // Inserts up to `paragraphs` more; true once every paragraph is in.
    bool insert(qsizetype paragraphs);
    // How many paragraphs are in.
    qsizetype inserted() const { return m_next; }

private:
    QTextCursor &m_cursor;
    const BookImport &m_import;
    QTextBlockFormat m_original;
    std::array<QTextBlockFormat, 3> m_aligned;
    std::array<std::array<QTextCharFormat, BookFont.size()>, BookColor.size() + 1> m_formats;
    qsizetype m_next = 0;
};

// Lets typing right after the edit block the document has open start an undo step of its own:
// the toolkit joins typed text to an insert that ends an edit block. Call before it ends.
void SealUndoStep(QTextDocument &document);

// Undoes the document's steps until `undoSteps` are left (a count from availableUndoSteps()
// taken before), with the layout off meanwhile, and leaves nothing of them to redo: work given up
// on is gone as if it had never been.
void UndoBackTo(QTextDocument &document, int undoSteps);

// Keeps, in each paragraph's block user state, the index of the character format at the
// paragraph's first position and whether the whole paragraph has that format, and for a
// paragraph that changes format part-way its stretches of one format in the block's user
// data, brought up to date on every change of the document. Finding the formats otherwise
// means searching the document's fragment tree once per paragraph, which costs the export
// about three times all its other work, while a change touches only a few paragraphs. Made a
// child of the document; nothing else may set the user states or user data.
class ParagraphFormatIndex : public QObject
{
    Q_OBJECT

public:
    explicit ParagraphFormatIndex(QTextDocument *document);

    // The document's index, or nullptr.
    static const ParagraphFormatIndex *of(const QTextDocument &document);

    // For a non-empty paragraph of an indexed document: the format index of its first
    // character, or -1 when the block has no entry (then search its fragments).
    static int firstFormat(const QTextBlock &block);
    // Whether every character of a paragraph with an entry has its first character's format.
    static bool isUniform(const QTextBlock &block);

    struct Stretch {
        int format;  // the document's character format index
        int length;
    };
    // For a paragraph with an entry that changes format part-way: its stretches of one
    // format, in order; nullptr for any other block.
    static const QList<Stretch> *stretchesOf(const QTextBlock &block);

    // What the walks over an indexed document read. A non-empty paragraph always has its
    // entry; one without (the index missed a change) is searched instead, so the result stays
    // right, but it stops a debug build and is counted in searchedParagraphs().
    // The format index of a non-empty paragraph's first character.
    int firstFormatOf(const QTextBlock &block) const;
    // A non-empty paragraph's stretches of one format; nullptr when it has one format only.
    // When the entry is missing, nullptr and isUniform() false: search its fragments.
    const QList<Stretch> *mixedStretchesOf(const QTextBlock &block) const;
    // Paragraphs the walks had to search for want of an entry; 0 while the index keeps up.
    qsizetype searchedParagraphs() const { return m_searched; }

private:
    void update(int from, int charsRemoved, int charsAdded);
    void missed() const;

    mutable qsizetype m_searched = 0;
};
