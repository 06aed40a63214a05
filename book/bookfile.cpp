#include "bookfile.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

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
        uchar low = 0x80;
        uchar high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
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
    if (StartsWith(bytes, {0xFF, 0xFE}) || StartsWith(bytes, {0xFE, 0xFF})) {
        const bool bigEndian = uchar(bytes[0]) == 0xFE;
        result.encoding = bigEndian ? BookFileText::Utf16BigEndian : BookFileText::Utf16LittleEndian;
        result.text = FromUtf16(bytes.sliced(2), bigEndian);
        if (result.text.contains(QChar(0)))
            result = BookFileText{BookFileText::NotText, result.encoding, {}};
        return result;
    }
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
    if (IsUtf8(bytes)) {
        result.text = QString::fromUtf8(bytes);
        return result;
    }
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
