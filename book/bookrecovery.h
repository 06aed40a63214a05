#pragma once

#include "bookstyle.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

class QTextDocument;

// A lossless picture of the edit pane's book, and the session state kept with it, as the
// recovery copy stores it. The markup cannot be used for this: it keeps one format per
// paragraph and reads tag-like text back as tags.
//
// Flat, so that reading a large book on the GUI thread costs about what the export walk does:
// all paragraphs' text in one string, each paragraph's length and alignment, and the runs
// (length and an index into a table of the distinct character formats).
struct RecoveryFormat {
    // The font family set on the text; none is the pane's default font.
    std::optional<QString> face;
    // The text colour set on the text; none is the automatic colour.
    std::optional<QRgb> color;

    friend bool operator==(const RecoveryFormat &, const RecoveryFormat &) = default;
};

struct RecoveryRun {
    qsizetype length = 0;
    qsizetype format = 0;

    friend bool operator==(const RecoveryRun &, const RecoveryRun &) = default;
};

struct RecoveryParagraph {
    TAlignment alignment = taLeftJustify;
    qsizetype length = 0;
    // How many of the book's runs, in order, make up this paragraph (none when it is empty).
    qsizetype runs = 0;

    friend bool operator==(const RecoveryParagraph &, const RecoveryParagraph &) = default;
};

struct RecoveryBook {
    // The document: every paragraph, the last one included when it is empty.
    QString text;
    QList<RecoveryParagraph> paragraphs;
    QList<RecoveryRun> runs;
    QList<RecoveryFormat> formats;

    // Session state kept with the book.
    QString filePath;          // the book's file; empty when it has none
    bool modified = false;     // changed since it was opened or saved
    int anchor = 0;            // the selection, as document positions
    int position = 0;
    int scroll = 0;            // the vertical scroll bar's value
    qint64 fileSize = -1;      // the file as it was opened or last saved, to notice
    QDateTime fileModified;    //   another program's change before overwriting it
    quint64 generation = 0;    // grows with every copy written; the newest valid copy wins

    friend bool operator==(const RecoveryBook &, const RecoveryBook &) = default;
};

// Reads the document's paragraphs, runs and formats (not the session state). GUI thread;
// walks blocks and fragments and never moves a cursor.
RecoveryBook ReadRecoveryBook(const QTextDocument &document);

// Replaces the document's whole content with the book's paragraphs, runs and formats, in one
// edit block. The caller sets the cursor and clears the undo stack as it needs.
void WriteRecoveryBook(QTextDocument &document, const RecoveryBook &book);

// The recovery-copy file format, written and read on any thread (the layout is described in
// bookrecovery.cpp). The copy is canonical whatever the book: formats numbered by first use,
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
};

// Never throws or crashes on any bytes; linear in their length. Only canonical copies are
// Ok, so the book read back equals ReadRecoveryBook of the document it is written into.
RecoveryRead DecodeRecoveryBook(QByteArrayView bytes);

// The copy's checksum: CRC-32 as in zip and PNG.
quint32 RecoveryChecksum(QByteArrayView bytes);
