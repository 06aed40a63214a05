#pragma once

#include "recoverybook.h"

#include <QByteArray>
#include <QByteArrayView>

// The recovery-copy file format, written and read on any thread (the layout is described in
// recoverycodec.cpp). The copy is canonical whatever the book: formats numbered by first use,
// neighbouring runs of one format joined, empty runs dropped, a book without paragraphs one
// empty paragraph, the selection kept inside the text, and characters the edit pane cannot
// hold written as U+FFFD; so every copy it writes reads back.
QByteArray EncodeRecoveryBook(const RecoveryBook &book);

struct RecoveryRead {
    enum Status {
        Ok,
        NotRecoveryCopy,  // not this format at all (also: empty)
        Truncated,        // the end marker or part of the data is missing: a cut write
        Corrupt,          // checksum or structure wrong
        NewerVersion,     // written by a newer program; kept, never read
    };
    Status status = NotRecoveryCopy;
    RecoveryBook book;  // valid only when status is Ok
    // The copy held C1 controls, which read as U+FFFD: it is not what the writer makes of its book.
    bool heldControls = false;
};

// Never throws or crashes on any bytes; linear in their length. Only canonical copies are
// Ok, so the book read back equals ReadRecoveryBook of the document it is written into.
RecoveryRead DecodeRecoveryBook(QByteArrayView bytes);

// The copy's checksum: CRC-32 as in zip and PNG.
quint32 RecoveryChecksum(QByteArrayView bytes);
