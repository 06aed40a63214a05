#include "bookplacement.h"

#include "bookdocument.h"
#include "importreport.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>

void EmptyDocument(QTextCursor &cursor)
{
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(QTextBlockFormat());
}

namespace {

// Markup put into a paragraph that already holds text joins it, and the paragraph keeps its own
// alignment; where the joined text then changes alignment, face or colour part-way, the markup
// cannot hold it. The import joins the author's text at either end: `textBefore` is text before
// it in its first paragraph, `textAfter` text after it in its last (the same paragraph when the
// import holds no paragraph end). Lines counted as the markup's, one per paragraph.
void ReportJoinedParagraphs(BookImport &import, const QTextBlock &first, bool textBefore, const QTextBlock &last,
                            bool textAfter)
{
    const auto check = [](const QTextBlock &block, qsizetype line, std::optional<TAlignment> alignment) {
        QList<ImportFinding> found;
        if (alignment && *alignment != ToTAlignment(block.blockFormat().alignment()))
            found.append({ImportFinding::MixedAlignment, line, QString()});
        if (MixesFaceOrColor(block))
            found.append({ImportFinding::MixedFormat, line, QString()});
        return found;
    };
    // A piece of a line (no paragraph end) sets no alignment of its own.
    const ImportParagraph &head = import.paragraphs.constFirst();
    if (textBefore || (textAfter && last == first))
        import.findings = check(first, 1, head.ended ? std::optional(head.alignment) : std::nullopt) + import.findings;
    if (textAfter && last != first)
        import.findings += check(last, import.paragraphs.size(), std::nullopt);
}

} // namespace

QString PlaceBookImport(QTextCursor &cursor, BookImport import)
{
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const int start = cursor.position();
    const bool textBefore = !cursor.atBlockStart();
    const bool textAfter = !cursor.atBlockEnd();
    InsertBookImport(cursor, import);
    if (!import.paragraphs.isEmpty())
        ReportJoinedParagraphs(import, cursor.document()->findBlock(start), textBefore, cursor.block(),
                               textAfter && !cursor.atBlockStart() && !cursor.atBlockEnd());
    QString report;
    if (import.findingCount() > 0)
        report = ImportReportText(import, ImportReportOf::Import);
    import = BookImport();
    // Typing on after an import into the text is an undo step of its own.
    SealUndoStep(*cursor.document());
    cursor.endEditBlock();
    return report;
}

WholeBookPlacement::WholeBookPlacement(QTextDocument &document, BookImport import)
    : m_cursor(&document)
    , m_import(std::move(import))
{
}

WholeBookPlacement::~WholeBookPlacement() = default;

bool WholeBookPlacement::place(qsizetype paragraphs)
{
    if (m_done)
        return true;
    m_cursor.beginEditBlock();
    if (!m_inserter) {
        // Removed, not cleared: clearing would take the undo steps that bring the old book back.
        EmptyDocument(m_cursor);
        m_inserter = std::make_unique<BookImportInserter>(m_cursor, m_import);
    }
    if (m_inserter->insert(paragraphs)) {
        // The line end after a file's last line starts no paragraph of the book (the export
        // writes none for an empty last one): the author goes on writing in the last paragraph.
        const QTextBlock last = m_cursor.document()->lastBlock();
        if (last.length() <= 1 && last.previous().isValid()) {
            QTextCursor end(last);
            end.deletePreviousChar();
        }
        if (m_import.findingCount() > 0)
            m_report = ImportReportText(m_import, ImportReportOf::Opening);
        m_inserter.reset();
        m_import = BookImport();
        m_done = true;
    }
    m_cursor.endEditBlock();
    return m_done;
}

int WholeBookPlacement::percent() const
{
    if (m_done || m_import.paragraphs.isEmpty())
        return 100;
    return m_inserter ? int(m_inserter->inserted() * 100 / m_import.paragraphs.size()) : 0;
}
