/*
 * Turns a document into a recovery book and back. Reading walks the blocks once, packs their text
 * into one buffer without the paragraph separators, and describes it by paragraphs (a length and a
 * number of runs) and runs (a length and a format number). Writing finds a paragraph's runs and
 * text only by their order, so its paragraph, run and text positions advance together and are kept
 * between calls. WriteRecoveryBook drives the same piecewise writer to its end inside one outer
 * edit block.
 */
#include "bookrecovery.h"

#include "bookdocument.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <array>
#include <vector>

namespace {

// A face or colour that the helpers do not report stays unset, and the writer then leaves that
// property off the format it builds.
RecoveryFormat FormatOf(const QTextCharFormat &format)
{
    RecoveryFormat out;
    out.face = FormatFace(format);
    if (const std::optional<QColor> color = FormatColor(format))
        out.color = color->rgba();
    return out;
}

} // namespace

RecoveryBook ReadRecoveryBook(const QTextDocument &document)
{
    RecoveryBook book;
    const QString raw = document.toRawText();
    // Sized for the raw text, separators included, as an upper bound; the paragraphs are copied in
    // through out and the rest is cut off at the end.
    book.text.resize(raw.size());
    QChar *out = book.text.data();
    book.paragraphs.reserve(document.blockCount());
    book.runs.reserve(document.blockCount());
    RecoveryFormatTable table(book.formats);
    const QList<QTextFormat> formats = document.allFormats();
    // Per document format index: the book's format number, the paragraph's alignment.
    std::vector<qsizetype> formatNumbers(size_t(formats.size()), -1);
    std::vector<int> alignments(size_t(formats.size()), -1);
    // Translates a document format index to the book's format number, converting each format once,
    // at its first use; -1 marks one not yet seen. An index outside the list gets the default
    // format's number.
    const auto numberOf = [&](int index) {
        if (index < 0 || index >= formats.size())
            return table.number(DefaultRecoveryFormat);
        qsizetype &number = formatNumbers[size_t(index)];
        if (number < 0)
            number = table.number(FormatOf(formats[index].toCharFormat()));
        return number;
    };

    // A document without an index (not the pane's) is searched paragraph by paragraph.
    const ParagraphFormatIndex *index = ParagraphFormatIndex::of(document);
    // Counted along: asking each block for its position walks the document's tree.
    qsizetype position = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A block's length counts its separator, so an empty paragraph has length 0 here.
        const qsizetype length = block.length() - 1;
        const int blockFormat = block.blockFormatIndex();
        int alignment = blockFormat >= 0 && blockFormat < formats.size() ? alignments[size_t(blockFormat)] : -1;
        if (alignment < 0) {
            alignment = ToTAlignment(block.blockFormat().alignment());
            if (blockFormat >= 0 && blockFormat < formats.size())
                alignments[size_t(blockFormat)] = alignment;
        }
        RecoveryParagraph paragraph{TAlignment(alignment), length, 0};
        if (length > 0) {
            const QList<ParagraphFormatIndex::Stretch> *stretches = index ? index->mixedStretchesOf(block) : nullptr;
            if (stretches) {
                for (const ParagraphFormatIndex::Stretch &stretch : *stretches)
                    AddRecoveryRun(book, paragraph, stretch.length, numberOf(stretch.format));
            } else if (index && ParagraphFormatIndex::isUniform(block)) {
                AddRecoveryRun(book, paragraph, length, numberOf(ParagraphFormatIndex::firstFormat(block)));
            } else {
                // Never on an empty block: it has no fragment.
                for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
                    const QTextFragment fragment = it.fragment();
                    AddRecoveryRun(book, paragraph, fragment.length(), numberOf(fragment.charFormatIndex()));
                }
            }
            out = std::copy_n(raw.constData() + position, length, out);
        } else if (const RecoveryFormat own = FormatOf(block.charFormat()); own != DefaultRecoveryFormat) {
            // What is typed into the empty paragraph: its own format, set by a font or colour command.
            AddRecoveryRun(book, paragraph, 0, table.number(own));
        }
        book.paragraphs.append(paragraph);
        // One more than the text, to step over the separator. For "ab", "" and "cde" the positions
        // are 0, 3 and 4, while the packed text is "abcde".
        position += length + 1;
    }
    book.text.truncate(out - book.text.constData());
    return book;
}

void WriteRecoveryBook(QTextDocument &document, const RecoveryBook &book)
{
    QTextCursor edit(&document);
    edit.beginEditBlock();
    RecoveryBookWriter writer(document, book);
    // One more than the paragraph count, because the first call spends one on emptying the
    // document.
    while (!writer.write(book.paragraphs.size() + 1)) {
    }
    edit.endEditBlock();
}

RecoveryBookWriter::RecoveryBookWriter(QTextDocument &document, const RecoveryBook &book)
    : m_cursor(&document)
    , m_book(book)
{
    for (const BookAlignmentRow &row : BookAlignment)
        m_aligned[row.Alignment].setAlignment(ToQtAlignment(row.Alignment));
    m_formats.reserve(book.formats.size());
    for (const RecoveryFormat &format : book.formats) {
        QTextCharFormat charFormat;
        if (format.face)
            charFormat.setFontFamilies({*format.face});
        if (format.color)
            charFormat.setForeground(QColor::fromRgba(*format.color));
        m_formats.append(charFormat);
    }
}

const QTextBlockFormat &RecoveryBookWriter::blockFormat(TAlignment alignment) const
{
    // The alignment indexes an array of three, so a value outside it falls back to left.
    return m_aligned[alignment >= 0 && alignment < 3 ? alignment : taLeftJustify];
}

// Resumes where the last call stopped. The first call also empties the document, which counts as
// one paragraph: write(3) then places two, and write(1) none.
bool RecoveryBookWriter::write(qsizetype paragraphs)
{
    const RecoveryBook &book = m_book;
    if (m_paragraph >= book.paragraphs.size())
        return true;
    m_cursor.beginEditBlock();
    if (m_paragraph < 0) {
        m_cursor.select(QTextCursor::Document);
        m_cursor.removeSelectedText();
        // The emptied document keeps one block, which becomes the first paragraph; it gets its
        // alignment here because no insertBlock follows for it.
        m_cursor.setBlockFormat(blockFormat(book.paragraphs.value(0).alignment));
        m_paragraph = 0;
        --paragraphs;
    }
    const QTextCharFormat plain;
    const QStringView text = book.text;
    const qsizetype end = qMin(book.paragraphs.size(), m_paragraph + qMax<qsizetype>(0, paragraphs));
    for (; m_paragraph < end; ++m_paragraph) {
        const RecoveryParagraph &paragraph = book.paragraphs[m_paragraph];
        // An empty paragraph's one run, of no text, is the format typed into it.
        const QTextCharFormat own = paragraph.length == 0 && paragraph.runs == 1 && m_run < book.runs.size()
                                         ? m_formats.value(book.runs[m_run].format, plain)
                                         : plain;
        if (m_paragraph > 0)
            m_cursor.insertBlock(blockFormat(paragraph.alignment), own);
        else
            m_cursor.setBlockCharFormat(own);
        // An empty paragraph's run passes through here too: it inserts nothing, but m_run must
        // move past it or later paragraphs would take the wrong runs.
        for (qsizetype r = 0; r < paragraph.runs && m_run < book.runs.size(); ++r, ++m_run) {
            const RecoveryRun &piece = book.runs[m_run];
            const QStringView part = text.mid(m_at, piece.length);
            // Advances by what was really taken, which is less than the run's length if the text
            // ends early.
            m_at += part.size();
            if (!part.isEmpty())
                m_cursor.insertText(part.toString(), m_formats.value(piece.format, plain));
        }
    }
    m_cursor.endEditBlock();
    return m_paragraph >= book.paragraphs.size();
}

int RecoveryBookWriter::percent() const
{
    if (m_book.paragraphs.isEmpty())
        return 100;
    // Before the first write m_paragraph is -1, which counts as 0; 50 of 200 paragraphs give 25.
    return int(qMax<qsizetype>(0, m_paragraph) * 100 / m_book.paragraphs.size());
}
