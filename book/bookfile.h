#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Book files hold the book markup exactly as the export writes it: UTF-8 without a byte
// order mark, CR LF line ends.
inline constexpr qint64 MaxBookFileSize = 16 * 1024 * 1024;

struct BookFileText {
    enum Encoding { Utf8, Utf8Bom, Utf16LittleEndian, Utf16BigEndian, Windows1252 };
    enum Error {
        None,
        NotText,   // NUL characters, or bytes that are no text in any accepted encoding
        TooLarge,  // over MaxBookFileSize
    };
    Error error = None;
    Encoding encoding = Utf8;
    QString text;
};

// Decodes a book file's bytes: UTF-8 with or without a byte order mark, UTF-16 with one,
// otherwise Windows-1252 when the bytes are not valid UTF-8. A byte Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) in bytes that are not UTF-8 makes them NotText;
// after a byte order mark, a broken sequence reads as U+FFFD. Bytes over `limit` are
// TooLarge.
BookFileText DecodeBookFile(QByteArrayView bytes, qint64 limit = MaxBookFileSize);

// The bytes of a book file for the markup (which already has its CR LF line ends).
QByteArray EncodeBookFile(QStringView markup);

// The bytes of a file read whole, or why not. Only regular files are read, never more than
// `limit` bytes, and never by waiting: a pipe, socket or device is refused before anything
// is read from it.
struct FileBytes {
    enum Status {
        Ok,
        Missing,      // nothing there, or a link that leads nowhere
        Folder,
        NotRegular,   // pipe, socket, device
        Generated,    // its size reads 0 yet it gives bytes (as files under /proc do)
        Changed,      // not as long as it said while it was read: written meanwhile
        TooLarge,     // over the limit
        NoPermission,
        Failed,       // any other error; `error` says which
    };
    Status status = Ok;
    QByteArray bytes;
    QString error;
};

FileBytes ReadFileBytes(const QString &path, qint64 limit);

// Far more than a book the pane can hold takes as a recovery copy.
inline constexpr qint64 MaxRecoveryCopySize = 256 * 1024 * 1024;
