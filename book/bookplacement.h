#pragma once

#include "bookimport.h"

#include <QString>
#include <QTextCursor>

#include <memory>

class BookImportInserter;
class QTextDocument;

// Takes the whole text away and leaves one paragraph with no alignment of its own.
void EmptyDocument(QTextCursor &cursor);

// Puts an imported book in place of the cursor's selection as one edit step. The import is let
// go before the document lays the book out, which needs the memory most. Returns the report of
// what the import could not carry exactly, empty when it carried everything.
QString PlaceBookImport(QTextCursor &cursor, BookImport import);

// Puts a book in place of the whole document a piece at a time, as opening a file does, so that
// the event loop runs between the pieces. Each piece is an undo step of its own, so undoing them
// all brings the document back as it was; the caller clears the undo stack once the book is in.
// Nothing else may edit the document meanwhile.
class WholeBookPlacement
{
public:
    WholeBookPlacement(QTextDocument &document, BookImport import);
    ~WholeBookPlacement();
    // Places up to `paragraphs` more; true once the whole book is in.
    bool place(qsizetype paragraphs);
    int percent() const;
    // What the file could not carry exactly, once the book is in; empty when it carried all.
    QString report() const { return m_report; }

private:
    QTextCursor m_cursor;
    BookImport m_import;
    std::unique_ptr<BookImportInserter> m_inserter;
    QString m_report;
    bool m_done = false;
};
