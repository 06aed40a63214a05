#pragma once

#include "bookimport.h"

#include <QString>

#include <functional>

class QTextCursor;

enum class ImportPlace {
    // In place of the cursor's selection, as the import does.
    AtCursor,
    // In place of the whole document, as opening a file does.
    WholeDocument,
};

// Takes the whole text away and leaves one paragraph with no alignment of its own.
void EmptyDocument(QTextCursor &cursor);

// Puts an imported book into the cursor's document as one edit step; the report speaks of an
// import, or of an opened file when the book takes the whole document. `emptied`, if given, runs
// once the old text is gone and before the book goes in. The import is let go before the
// document lays the book out, which needs the memory most. Returns the report of what the
// import could not carry exactly, empty when it carried everything.
QString PlaceBookImport(QTextCursor &cursor, BookImport import, ImportPlace place,
                        const std::function<void()> &emptied = {});
