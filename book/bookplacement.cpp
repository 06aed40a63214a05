#include "bookplacement.h"

#include "bookdocument.h"
#include "importreport.h"

#include <QTextCursor>
#include <QTextDocument>

void EmptyDocument(QTextCursor &cursor)
{
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(QTextBlockFormat());
}

QString PlaceBookImport(QTextCursor &cursor, BookImport import, ImportPlace place,
                        const std::function<void()> &emptied)
{
    QString report;
    if (import.findingCount() > 0)
        report = ImportReportText(import, place == ImportPlace::WholeDocument ? ImportReportOf::Opening
                                                                                : ImportReportOf::Import);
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
    InsertBookImport(cursor, import);
    import = BookImport();
    cursor.endEditBlock();
    return report;
}
