#pragma once

// The recovery copy: the book as the copy holds it (recoverybook.h), its bytes
// (recoverycodec.h), and here the walk between it and a document.
#include "recoverybook.h"
#include "recoverycodec.h"

class QTextDocument;

// Reads the document's paragraphs, runs and formats (not the session state). GUI thread;
// walks blocks and fragments and never moves a cursor.
RecoveryBook ReadRecoveryBook(const QTextDocument &document);

// Replaces the document's whole content with the book's paragraphs, runs and formats, in one
// edit block. The caller sets the cursor and clears the undo stack as it needs.
void WriteRecoveryBook(QTextDocument &document, const RecoveryBook &book);
