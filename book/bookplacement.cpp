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

QString PlaceBookImport(QTextCursor &cursor, BookImport import, ImportPlace place,
                        const std::function<void()> &emptied)
{
    cursor.beginEditBlock();
    if (place == ImportPlace::WholeDocument) {
        // A cleared document is new to the toolkit's layout, which then lays the book out a
        // piece at a time from the event loop. Replacing the text instead makes it lay out the
        // whole book at once, and that pass never ends once the pane is 8,388,607 pixels high.
        cursor.document()->clear();
        EmptyDocument(cursor);
    } else {
        cursor.removeSelectedText();
    }
    if (emptied)
        emptied();
    const int start = cursor.position();
    const bool textBefore = !cursor.atBlockStart();
    const bool textAfter = !cursor.atBlockEnd();
    InsertBookImport(cursor, import);
    if (place == ImportPlace::WholeDocument) {
        // The line end after a file's last line starts no paragraph of the book (the export
        // writes none for an empty last one): the author goes on writing in the last paragraph.
        const QTextBlock last = cursor.document()->lastBlock();
        if (last.length() <= 1 && last.previous().isValid()) {
            QTextCursor end(last);
            end.deletePreviousChar();
        }
    }
    if (place == ImportPlace::AtCursor && !import.paragraphs.isEmpty())
        ReportJoinedParagraphs(import, cursor.document()->findBlock(start), textBefore, cursor.block(),
                               textAfter && !cursor.atBlockStart() && !cursor.atBlockEnd());
    QString report;
    if (import.findingCount() > 0)
        report = ImportReportText(import, place == ImportPlace::WholeDocument ? ImportReportOf::Opening
                                                                                : ImportReportOf::Import);
    import = BookImport();
    // Typing on after an import into the text is an undo step of its own.
    if (place == ImportPlace::AtCursor)
        SealUndoStep(*cursor.document());
    cursor.endEditBlock();
    return report;
}
