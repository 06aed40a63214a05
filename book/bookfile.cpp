/*
 * Turns a book file's raw bytes into text and back, and reads a file whole within a size limit or
 * says why it could not. Decoding goes in a fixed order from the surest evidence to the weakest:
 * byte order marks, then NUL bytes, then strict UTF-8, and Windows-1252 last. Reading has one
 * version built on Unix system calls and one built on QFile; both judge type and size by path
 * before opening, then compare the bytes received with the size the open file reports. The two
 * halves share no state, and both hand failures back in their result.
 */
#include "bookfile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

// Zero can serve as the marker because no byte from 0x80 to 0x9F maps to U+0000 in Windows-1252.
constexpr char16_t Undefined = 0;

// Windows-1252 differs from Latin-1 only here; five of these bytes mean nothing in it.
constexpr std::array<char16_t, 32> Windows1252High{
    0x20AC, Undefined, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030,    0x0160, 0x2039, 0x0152, Undefined, 0x017D, Undefined,
    Undefined, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122,    0x0161, 0x203A, 0x0153, Undefined, 0x017E, 0x0178,
};

bool StartsWith(QByteArrayView bytes, std::initializer_list<uchar> prefix)
{
    if (bytes.size() < qsizetype(prefix.size()))
        return false;
    // Compared as unsigned bytes: where char is signed, 0xFF would read as -1 and never equal the
    // prefix's 255.
    return std::equal(prefix.begin(), prefix.end(), reinterpret_cast<const uchar *>(bytes.data()));
}

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing past
// U+10FFFF, no sequence cut short.
bool IsUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const uchar c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        // The range allowed for the second byte. Only a few lead bytes narrow it; later bytes
        // always use the full 0x80 to 0xBF.
        uchar low = 0x80;
        uchar high = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F
            // would encode a surrogate. The four-byte case below likewise bars overlong forms
            // after 0xF0 and values past U+10FFFF after 0xF4.
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The sequence needs more + 1 bytes. For E2 82 at the very end, 2 bytes are left and more
        // is 2, so it is cut short; this also keeps the reads below within the buffer.
        if (end - p <= more)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int k = 2; k <= more; ++k) {
            if (p[k] < 0x80 || p[k] > 0xBF)
                return false;
        }
        p += more + 1;
    }
    return true;
}

// The units in pairs after the byte order mark; a last odd byte is a character cut short.
QString FromUtf16(QByteArrayView bytes, bool bigEndian)
{
    // Five bytes give two units and a string of three, the last being U+FFFD.
    const qsizetype units = bytes.size() / 2;
    QString text(units + bytes.size() % 2, Qt::Uninitialized);
    if (units > 0 && bigEndian)
        qFromBigEndian<quint16>(bytes.data(), units, text.data());
    else if (units > 0)
        qFromLittleEndian<quint16>(bytes.data(), units, text.data());
    if (bytes.size() % 2)
        text[units] = QChar::ReplacementCharacter;
    return text;
}

// Each byte gives exactly one character: 0x80 becomes U+20AC through the table, while 0xE9 lies
// outside it and stays U+00E9. One undefined byte rejects the whole input.
std::optional<QString> FromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes) {
        const auto c = uchar(byte);
        if (c >= 0x80 && c < 0xA0) {
            const char16_t mapped = Windows1252High[c - 0x80];
            if (mapped == Undefined)
                return std::nullopt;
            *out++ = QChar(mapped);
        } else {
            *out++ = QChar(char16_t(c));
        }
    }
    return text;
}

} // namespace

BookFileText DecodeBookFile(QByteArrayView bytes, qint64 limit)
{
    BookFileText result;
    if (bytes.size() > limit) {
        result.error = BookFileText::TooLarge;
        return result;
    }
    // Must come before the NUL check, since UTF-16 stores every ASCII character with a zero byte.
    if (StartsWith(bytes, {0xFF, 0xFE}) || StartsWith(bytes, {0xFE, 0xFF})) {
        const bool bigEndian = uchar(bytes[0]) == 0xFE;
        result.encoding = bigEndian ? BookFileText::Utf16BigEndian : BookFileText::Utf16LittleEndian;
        result.text = FromUtf16(bytes.sliced(2), bigEndian);
        // Here NUL is looked for in the decoded characters. The partial text is dropped, but the
        // encoding found is kept.
        if (result.text.contains(QChar(0)))
            result = BookFileText{BookFileText::NotText, result.encoding, {}};
        return result;
    }
    // IsUtf8 accepts a zero byte as ASCII, so NUL has to be refused before it is asked.
    if (bytes.contains(char(0))) {
        result.error = BookFileText::NotText;
        return result;
    }
    if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        // The mark says UTF-8: a broken sequence after it reads as U+FFFD.
        result.encoding = BookFileText::Utf8Bom;
        result.text = QString::fromUtf8(bytes.sliced(3));
        return result;
    }
    // Plain ASCII and empty input end here, with the default encoding Utf8.
    if (IsUtf8(bytes)) {
        result.text = QString::fromUtf8(bytes);
        return result;
    }
    // Tried last because it accepts nearly any bytes and would turn valid UTF-8 into wrong
    // characters.
    result.encoding = BookFileText::Windows1252;
    if (std::optional<QString> text = FromWindows1252(bytes))
        result.text = std::move(*text);
    else
        result.error = BookFileText::NotText;
    return result;
}

QByteArray EncodeBookFile(QStringView markup)
{
    return markup.toUtf8();
}

#ifdef Q_OS_UNIX

namespace {

FileBytes::Status StatusOfType(mode_t mode)
{
    if (S_ISDIR(mode))
        return FileBytes::Folder;
    return S_ISREG(mode) ? FileBytes::Ok : FileBytes::NotRegular;
}

// Builds a result without bytes, so a refused read never hands over part of a file. An error of 0
// leaves the message empty.
FileBytes Refused(FileBytes::Status status, int error = 0)
{
    FileBytes result;
    result.status = status;
    if (error)
        result.error = QString::fromLocal8Bit(std::strerror(error));
    return result;
}

// A loop of links, or a path that runs through something that is no folder, counts as Missing just
// like an absent name.
FileBytes::Status StatusOfError(int error)
{
    switch (error) {
    case ENOENT:
    case ELOOP:
    case ENOTDIR:
        return FileBytes::Missing;
    case EACCES:
    case EPERM:
        return FileBytes::NoPermission;
    default:
        return FileBytes::Failed;
    }
}

} // namespace

FileBytes ReadFileBytes(const QString &path, qint64 limit)
{
    const QByteArray name = QFile::encodeName(path);
    // The type first, so that nothing opens a pipe (which would wait for a writer) ...
    struct stat before = {};
    if (::stat(name.constData(), &before) != 0)
        return Refused(StatusOfError(errno), errno);
    if (const FileBytes::Status type = StatusOfType(before.st_mode); type != FileBytes::Ok)
        return Refused(type);
    if (before.st_size > limit)
        return Refused(FileBytes::TooLarge);
    // ... and without waiting all the same, should the path have been swapped meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Refused(StatusOfError(errno), errno);
    struct stat opened = {};
    // Asks the descriptor, not the path, so type and size now belong to the very file that will be
    // read.
    if (::fstat(fd, &opened) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return Refused(FileBytes::Failed, error);
    }
    if (const FileBytes::Status type = StatusOfType(opened.st_mode); type != FileBytes::Ok) {
        ::close(fd);
        return Refused(type);
    }
    if (opened.st_size > limit) {
        ::close(fd);
        return Refused(FileBytes::TooLarge);
    }
    FileBytes result;
    // One byte over the limit tells a file that grew since it was looked at.
    result.bytes.resize(qsizetype(qMin<qint64>(opened.st_size, limit) + 1));
    qsizetype got = 0;
    for (;;) {
        // A full buffer must grow before the next read: a read of zero bytes returns 0 and would
        // pass for the end of the file. A 100-byte file starts with 101 bytes of room, so its end
        // is normally found without growing.
        if (got == result.bytes.size()) {
            if (got > limit)
                break;
            // Never more than limit + 1 in total. A file reporting size 0 starts with one byte of
            // room and, once that is filled, grows to 65538 if the limit allows.
            result.bytes.resize(qsizetype(qMin<qint64>(limit + 1, qint64(got) * 2 + 65536)));
        }
        const ssize_t read = ::read(fd, result.bytes.data() + got, size_t(result.bytes.size() - got));
        // A signal interrupted the call before it read anything, so it is simply repeated.
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0) {
            const int error = errno;
            ::close(fd);
            return Refused(FileBytes::Failed, error);
        }
        if (read == 0)
            break;
        got += read;
    }
    ::close(fd);
    result.bytes.resize(got);
    // Also catches a file that grew past the limit: the loop stops at limit + 1 bytes, while the
    // reported size was at most the limit.
    if (got != opened.st_size)
        return Refused(opened.st_size == 0 ? FileBytes::Generated : FileBytes::Changed);
    return result;
}

#else

// The version for other platforms, where QFileInfo judges the path and the opened QFile is checked
// once more for being sequential.
FileBytes ReadFileBytes(const QString &path, qint64 limit)
{
    FileBytes result;
    const QFileInfo info(path);
    if (!info.exists()) {
        result.status = FileBytes::Missing;
        return result;
    }
    if (info.isDir()) {
        result.status = FileBytes::Folder;
        return result;
    }
    if (!info.isFile()) {
        result.status = FileBytes::NotRegular;
        return result;
    }
    if (info.size() > limit) {
        result.status = FileBytes::TooLarge;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A denied open is reported as a plain open error; the permission bits tell.
        result.status = file.error() == QFileDevice::PermissionsError || !info.isReadable() ? FileBytes::NoPermission
                                                                                            : FileBytes::Failed;
        result.error = file.errorString();
        return result;
    }
    // Not a disk file after all (a device name like CON or NUL passes the checks above).
    if (file.isSequential()) {
        result.status = FileBytes::NotRegular;
        return result;
    }
    // Taken from the open file, as the length the read is measured against.
    const qint64 size = file.size();
    result.bytes = file.read(limit + 1);
    // Checked before the length, since a failed read also comes up short and would otherwise be
    // reported as Changed.
    if (file.error() != QFileDevice::NoError) {
        result.status = FileBytes::Failed;
        result.error = file.errorString();
        result.bytes.clear();
    } else if (result.bytes.size() != size) {
        result.status = size == 0 ? FileBytes::Generated : FileBytes::Changed;
        result.bytes.clear();
    }
    return result;
}

#endif
