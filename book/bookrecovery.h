#pragma once

// The recovery copy: the book as the copy holds it (recoverybook.h), its bytes
// (recoverycodec.h), and here the walk between it and a document.
#include "recoverybook.h"
#include "recoverycodec.h"

#include <QList>
#include <QTextCursor>
#include <QTextFormat>

#include <array>

class QTextDocument;

// Reads the document's paragraphs, runs and formats (not the session state). GUI thread;
// walks blocks and fragments and never moves a cursor.
RecoveryBook ReadRecoveryBook(const QTextDocument &document);

// Replaces the document's whole content with the book's paragraphs, runs and formats, in one
// edit block. The caller sets the cursor and clears the undo stack as it needs.
void WriteRecoveryBook(QTextDocument &document, const RecoveryBook &book);

// The same a few paragraphs at a time, so that the event loop runs between the pieces; each
// piece is an undo step of its own, so undoing them all brings the document back as it was.
// The book must outlive the writer, and nothing else may edit the document meanwhile.
class RecoveryBookWriter
{
public:
    RecoveryBookWriter(QTextDocument &document, const RecoveryBook &book);
    // Writes up to `paragraphs` more; true once the whole book is in.
    bool write(qsizetype paragraphs);
    int percent() const;

private:
    const QTextBlockFormat &blockFormat(TAlignment alignment) const;

    QTextCursor m_cursor;
    const RecoveryBook &m_book;
    std::array<QTextBlockFormat, 3> m_aligned;
    QList<QTextCharFormat> m_formats;
    qsizetype m_paragraph = -1; // the document is emptied first
    qsizetype m_at = 0;
    qsizetype m_run = 0;
};
