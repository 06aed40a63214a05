#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Book files hold the book markup exactly as the export writes it: UTF-8 without a byte
// order mark, CR LF line ends.
inline constexpr qint64 MaxBookFileSize = 64 * 1024 * 1024;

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
// otherwise Windows-1252 when the bytes are not valid UTF-8.
BookFileText DecodeBookFile(QByteArrayView bytes);

// The bytes of a book file for the markup (which already has its CR LF line ends).
QByteArray EncodeBookFile(QStringView markup);
