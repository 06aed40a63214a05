#include "recoverycodec.h"

#include "panetext.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

// The recovery copy, version 2. Every integer is little-endian; a string is its length in
// UTF-16 code units (u32) followed by that many code units, little-endian.
//
//   offset size  field
//   0      8     magic "TBKOPIE\n"
//   8      4     u32 version, 2 (1 is read as well)
//   12     8     u64 length of the whole copy in bytes, header and end marker included
//   20     4     u32 CRC-32 of bytes 0 to 19
//                (these 24 bytes keep their layout in every later version, so an older
//                program tells a newer copy from a damaged one)
//   24     1     u8  modified, 0 or 1
//          4     i32 anchor          } document positions, each at most the text's length
//          4     i32 position        } plus the paragraph count less one
//          4     i32 scroll
//          8     i64 file size, -1 or more
//          1     u8  1 when a file time follows, else 0
//          8     i64 the file time in milliseconds since 1970 UTC, 0 when there is none
//          8     u64 generation
//          s     the file's path (a string)
//          4     u32 format count F, then F formats, each:
//                  u8 flags: 1 a face follows, 2 a colour follows, no other bits
//                  s  the face (a string), if flagged
//                  4  u32 the colour as 0xAARRGGBB, if flagged
//          4     u32 paragraph count P, at least 1, then P paragraphs, each:
//                  u8 alignment 0 left, 1 right, 2 centre; u32 length; u32 run count
//          4     u32 run count R, the sum of the paragraphs' counts, then R runs, each:
//                  u32 length, at least 1 (0 for an empty paragraph's own format);
//                  u32 format, below F
//          4     u32 text length T, the sum of the paragraphs' lengths, then T code units:
//                  the paragraphs' text one after the other, without separators
//          4     u32 CRC-32 of every byte before it
//          8     end marker "\nTBENDE\n"
//
// A copy is canonical, and anything else is Corrupt: a non-empty paragraph has runs whose
// lengths sum to its own; an empty one has none, or (from version 2) one run of length 0
// giving the format that is typed into it, never the default format; neighbouring runs of a paragraph differ in
// format; formats are distinct and listed in the order the runs first use them, each used;
// the text holds only what the edit pane may hold (no control character other than tab, no
// DEL, no line or paragraph separator, no object or frame mark, no lone surrogate).

namespace {

constexpr char Magic[] = "TBKOPIE\n";
constexpr char EndMarker[] = "\nTBENDE\n";
constexpr qsizetype MagicSize = 8;
constexpr qsizetype EndSize = 8;
constexpr quint32 Version = 2;
// Version 1 kept no format for an empty paragraph.
constexpr quint32 FirstVersion = 1;
constexpr qsizetype HeaderSize = 24;
constexpr qsizetype SessionSize = 1 + 4 + 4 + 4 + 8 + 1 + 8 + 8;
// Header, session, the five counts, checksum and end marker: the smallest copy.
constexpr qsizetype MinimumSize = HeaderSize + SessionSize + 5 * 4 + 4 + EndSize;
constexpr qsizetype ParagraphSize = 1 + 4 + 4;
constexpr qsizetype RunSize = 4 + 4;

constexpr quint8 HasFace = 1;
constexpr quint8 HasColor = 2;

// CRC-32 as in zip and PNG (reflected polynomial 0xEDB88320), eight bytes a step.
constexpr std::array<std::array<quint32, 256>, 8> CrcTables = [] {
    std::array<std::array<quint32, 256>, 8> tables{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (quint32 i = 0; i < 256; ++i) {
        for (std::size_t t = 1; t < 8; ++t)
            tables[t][i] = tables[0][tables[t - 1][i] & 0xFF] ^ (tables[t - 1][i] >> 8);
    }
    return tables;
}();

// The book as the copy holds it: formats numbered by first use, neighbouring runs of one
// format joined, empty runs dropped (but the last one of an empty paragraph, when its format is
// not the default), an empty book one empty paragraph, the selection
// inside the document, and what the pane cannot hold written as U+FFFD.
RecoveryBook Canonical(const RecoveryBook &book)
{
    RecoveryBook out = book;
    out.paragraphs.clear();
    out.runs.clear();
    out.formats.clear();
    RecoveryFormatTable table(out.formats);
    // Numbered once per format of the book, not once per run; a number out of range is the
    // default format.
    std::vector<qsizetype> numbers(size_t(book.formats.size()), -1);
    const auto numberOf = [&](qsizetype format) {
        if (format < 0 || format >= book.formats.size())
            return table.number(DefaultRecoveryFormat);
        qsizetype &number = numbers[size_t(format)];
        if (number < 0)
            number = table.number(book.formats[format]);
        return number;
    };
    // Reading past the text or the runs would only mean a faulty book; it is cut short.
    qsizetype run = 0;
    qsizetype at = 0;
    for (const RecoveryParagraph &paragraph : book.paragraphs) {
        RecoveryParagraph written{paragraph.alignment, 0, 0};
        if (written.alignment != taLeftJustify && written.alignment != taRightJustify && written.alignment != taCenter)
            written.alignment = taLeftJustify;
        std::optional<qsizetype> ownFormat;
        for (qsizetype i = 0; i < paragraph.runs && run < book.runs.size(); ++i, ++run) {
            const RecoveryRun &r = book.runs[run];
            const qsizetype length = qBound<qsizetype>(0, r.length, book.text.size() - at - written.length);
            if (length == 0) {
                ownFormat = r.format;
                continue;
            }
            AddRecoveryRun(out, written, length, numberOf(r.format));
            written.length += length;
        }
        if (written.length == 0 && ownFormat && *ownFormat >= 0 && *ownFormat < book.formats.size()
            && book.formats[*ownFormat] != DefaultRecoveryFormat)
            AddRecoveryRun(out, written, 0, numberOf(*ownFormat));
        out.paragraphs.append(written);
        at += written.length;
    }
    if (out.paragraphs.isEmpty())
        out.paragraphs.append(RecoveryParagraph());

    out.text.resize(at);
    // Each paragraph on its own: a surrogate pair cannot span two of them.
    qsizetype start = 0;
    for (const RecoveryParagraph &paragraph : std::as_const(out.paragraphs)) {
        qsizetype from = start;
        const qsizetype end = start + paragraph.length;
        for (qsizetype bad; (bad = from + FirstUnholdable(QStringView(out.text).sliced(from, end - from))) < end;) {
            out.text[bad] = QChar::ReplacementCharacter;
            from = bad + 1;
        }
        start = end;
    }

    const int last = int(qMin<qsizetype>(std::numeric_limits<int>::max(), at + out.paragraphs.size() - 1));
    out.anchor = qBound(0, out.anchor, last);
    out.position = qBound(0, out.position, last);
    out.fileSize = qMax<qint64>(-1, out.fileSize);
    return out;
}

class Writer
{
public:
    explicit Writer(qsizetype size)
        : m_bytes(size, Qt::Uninitialized)
        , m_at(reinterpret_cast<uchar *>(m_bytes.data()))
    {
    }

    template <typename T>
    void put(T value)
    {
        qToLittleEndian(value, m_at);
        m_at += sizeof(T);
    }

    void putRaw(const char *data, qsizetype size)
    {
        std::memcpy(m_at, data, size_t(size));
        m_at += size;
    }

    void putString(QStringView text)
    {
        put(quint32(text.size()));
        if (text.isEmpty())
            return;
        qToLittleEndian<quint16>(text.data(), text.size(), m_at);
        m_at += 2 * text.size();
    }

    qsizetype written() const { return m_at - reinterpret_cast<const uchar *>(m_bytes.constData()); }
    QByteArray &bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
    uchar *m_at;
};

// Reads forward through bytes whose length was checked; every read says whether the bytes held it.
class Reader
{
public:
    Reader(const uchar *at, const uchar *end)
        : m_at(at)
        , m_end(end)
    {
    }

    qsizetype left() const { return m_end - m_at; }

    template <typename T>
    bool get(T &value)
    {
        if (left() < qsizetype(sizeof(T)))
            return false;
        value = qFromLittleEndian<T>(m_at);
        m_at += sizeof(T);
        return true;
    }

    bool getString(QString &text)
    {
        quint32 size = 0;
        if (!get(size) || qsizetype(size) > left() / 2)
            return false;
        text.resize(qsizetype(size));
        qFromLittleEndian<quint16>(m_at, size, text.data());
        m_at += 2 * qsizetype(size);
        return true;
    }

    // A count of items of at least `itemSize` bytes each, checked against the bytes left.
    bool getCount(qsizetype &count, qsizetype itemSize)
    {
        quint32 value = 0;
        if (!get(value) || qsizetype(value) > left() / itemSize)
            return false;
        count = qsizetype(value);
        return true;
    }

private:
    const uchar *m_at;
    const uchar *m_end;
};

std::optional<RecoveryBook> ReadBody(Reader &in, quint32 version, bool &heldControls)
{
    const bool emptyKeepsFormat = version >= 2;
    RecoveryBook book;
    quint8 modified = 0;
    qint32 anchor = 0;
    qint32 position = 0;
    qint32 scroll = 0;
    qint64 fileSize = 0;
    quint8 hasTime = 0;
    qint64 time = 0;
    quint64 generation = 0;
    if (!in.get(modified) || !in.get(anchor) || !in.get(position) || !in.get(scroll) || !in.get(fileSize)
        || !in.get(hasTime) || !in.get(time) || !in.get(generation) || !in.getString(book.filePath))
        return std::nullopt;
    if (modified > 1 || fileSize < -1 || hasTime > 1 || (!hasTime && time != 0))
        return std::nullopt;
    book.modified = modified == 1;
    book.anchor = anchor;
    book.position = position;
    book.scroll = scroll;
    book.fileSize = fileSize;
    book.generation = generation;
    if (hasTime) {
        book.fileModified = QDateTime::fromMSecsSinceEpoch(time, Qt::UTC);
        if (!book.fileModified.isValid() || book.fileModified.toMSecsSinceEpoch() != time)
            return std::nullopt;
    }

    qsizetype formatCount = 0;
    if (!in.getCount(formatCount, 1))
        return std::nullopt;
    // A format takes one byte in the copy and forty in memory: a forged count reserves little.
    book.formats.reserve(qMin<qsizetype>(formatCount, 256));
    QHash<RecoveryFormat, qsizetype> distinct;
    for (qsizetype i = 0; i < formatCount; ++i) {
        quint8 flags = 0;
        if (!in.get(flags) || (flags & ~(HasFace | HasColor)))
            return std::nullopt;
        RecoveryFormat format;
        if (flags & HasFace) {
            QString face;
            if (!in.getString(face))
                return std::nullopt;
            format.face = std::move(face);
        }
        if (flags & HasColor) {
            quint32 color = 0;
            if (!in.get(color))
                return std::nullopt;
            format.color = color;
        }
        if (distinct.contains(format))
            return std::nullopt;
        distinct.insert(format, i);
        book.formats.append(std::move(format));
    }

    qsizetype paragraphCount = 0;
    if (!in.getCount(paragraphCount, ParagraphSize) || paragraphCount == 0)
        return std::nullopt;
    book.paragraphs.reserve(paragraphCount);
    qsizetype runTotal = 0;
    qsizetype textTotal = 0;
    for (qsizetype i = 0; i < paragraphCount; ++i) {
        quint8 alignment = 0;
        quint32 length = 0;
        quint32 runs = 0;
        if (!in.get(alignment) || !in.get(length) || !in.get(runs) || alignment > 2)
            return std::nullopt;
        if (length == 0 ? runs > (emptyKeepsFormat ? 1u : 0u) : runs == 0 || runs > length)
            return std::nullopt;
        // Each sum stays below the bytes left, long before it could overflow.
        runTotal += runs;
        textTotal += length;
        if (runTotal > in.left() / RunSize || textTotal > in.left() / 2)
            return std::nullopt;
        book.paragraphs.append({TAlignment(alignment), qsizetype(length), qsizetype(runs)});
    }

    qsizetype runCount = 0;
    if (!in.getCount(runCount, RunSize) || runCount != runTotal)
        return std::nullopt;
    book.runs.reserve(runCount);
    std::vector<bool> used(size_t(formatCount), false);
    qsizetype nextNew = 0;
    for (const RecoveryParagraph &paragraph : std::as_const(book.paragraphs)) {
        qsizetype sum = 0;
        qsizetype previous = -1;
        for (qsizetype i = 0; i < paragraph.runs; ++i) {
            quint32 length = 0;
            quint32 format = 0;
            if (!in.get(length) || !in.get(format) || qsizetype(format) >= formatCount || qsizetype(format) == previous)
                return std::nullopt;
            // Only an empty paragraph's own format has no text, and it is never the default.
            if (length == 0 && (paragraph.length != 0 || book.formats[format] == DefaultRecoveryFormat))
                return std::nullopt;
            // Formats are numbered by first use: an unused one must be the next number.
            if (!used[format]) {
                if (qsizetype(format) != nextNew)
                    return std::nullopt;
                used[format] = true;
                ++nextNew;
            }
            sum += length;
            if (sum > paragraph.length)
                return std::nullopt;
            previous = format;
            book.runs.append({qsizetype(length), qsizetype(format)});
        }
        if (sum != paragraph.length)
            return std::nullopt;
    }
    if (nextNew != formatCount)
        return std::nullopt;

    if (!in.getString(book.text) || book.text.size() != textTotal || in.left() != 0)
        return std::nullopt;
    // The pane held C1 controls before it dropped them: such a copy still reads, with U+FFFD
    // in their place, as a copy written now has.
    const auto isC1 = [](QChar c) { return c.unicode() >= 0x80 && c.unicode() <= 0x9F; };
    if (std::any_of(book.text.cbegin(), book.text.cend(), isC1)) {
        std::replace_if(book.text.begin(), book.text.end(), isC1, QChar(QChar::ReplacementCharacter));
        heldControls = true;
    }
    qsizetype start = 0;
    for (const RecoveryParagraph &paragraph : std::as_const(book.paragraphs)) {
        if (FirstUnholdable(QStringView(book.text).sliced(start, paragraph.length)) != paragraph.length)
            return std::nullopt;
        start += paragraph.length;
    }
    const qsizetype last = textTotal + paragraphCount - 1;
    if (anchor < 0 || anchor > last || position < 0 || position > last)
        return std::nullopt;
    return book;
}

} // namespace

quint32 RecoveryChecksum(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    qsizetype n = bytes.size();
    quint32 crc = 0xFFFFFFFFu;
    const auto &t = CrcTables;
    while (n >= 8) {
        const quint32 low = crc ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24]
              ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

QByteArray EncodeRecoveryBook(const RecoveryBook &given)
{
    const RecoveryBook book = Canonical(given);
    qsizetype size = HeaderSize + SessionSize + 4 + 2 * book.filePath.size() + 4;
    for (const RecoveryFormat &format : book.formats)
        size += 1 + (format.face ? 4 + 2 * format.face->size() : 0) + (format.color ? 4 : 0);
    size += 4 + ParagraphSize * book.paragraphs.size() + 4 + RunSize * book.runs.size() + 4 + 2 * book.text.size()
            + 4 + EndSize;

    Writer out(size);
    out.putRaw(Magic, MagicSize);
    out.put(Version);
    out.put(quint64(size));
    out.put(RecoveryChecksum(QByteArrayView(out.bytes().constData(), out.written())));

    out.put(quint8(book.modified));
    out.put(qint32(book.anchor));
    out.put(qint32(book.position));
    out.put(qint32(book.scroll));
    out.put(qint64(book.fileSize));
    const bool hasTime = book.fileModified.isValid();
    out.put(quint8(hasTime));
    out.put(qint64(hasTime ? book.fileModified.toMSecsSinceEpoch() : 0));
    out.put(quint64(book.generation));
    out.putString(book.filePath);

    out.put(quint32(book.formats.size()));
    for (const RecoveryFormat &format : book.formats) {
        out.put(quint8((format.face ? HasFace : 0) | (format.color ? HasColor : 0)));
        if (format.face)
            out.putString(*format.face);
        if (format.color)
            out.put(quint32(*format.color));
    }
    out.put(quint32(book.paragraphs.size()));
    for (const RecoveryParagraph &paragraph : book.paragraphs) {
        out.put(quint8(paragraph.alignment));
        out.put(quint32(paragraph.length));
        out.put(quint32(paragraph.runs));
    }
    out.put(quint32(book.runs.size()));
    for (const RecoveryRun &run : book.runs) {
        out.put(quint32(run.length));
        out.put(quint32(run.format));
    }
    out.putString(book.text);
    out.put(RecoveryChecksum(QByteArrayView(out.bytes().constData(), out.written())));
    out.putRaw(EndMarker, EndSize);
    return std::move(out.bytes());
}

RecoveryRead DecodeRecoveryBook(QByteArrayView bytes)
{
    RecoveryRead result;
    const qsizetype size = bytes.size();
    if (size < MagicSize) {
        // A write cut inside the magic still looks like the start of a copy.
        if (size > 0 && std::memcmp(bytes.data(), Magic, size_t(size)) == 0)
            result.status = RecoveryRead::Truncated;
        return result;
    }
    if (std::memcmp(bytes.data(), Magic, MagicSize) != 0)
        return result;
    if (size < HeaderSize) {
        result.status = RecoveryRead::Truncated;
        return result;
    }
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    result.status = RecoveryRead::Corrupt;
    if (qFromLittleEndian<quint32>(data + 20) != RecoveryChecksum(bytes.first(20)))
        return result;
    const quint32 version = qFromLittleEndian<quint32>(data + 8);
    if (version > Version) {
        result.status = RecoveryRead::NewerVersion;
        return result;
    }
    const quint64 total = qFromLittleEndian<quint64>(data + 12);
    if (version < FirstVersion || total < quint64(MinimumSize))
        return result;
    if (quint64(size) < total) {
        result.status = RecoveryRead::Truncated;
        return result;
    }
    if (quint64(size) > total)
        return result;
    if (std::memcmp(data + size - EndSize, EndMarker, EndSize) != 0)
        return result;
    const qsizetype checked = size - EndSize - 4;
    if (qFromLittleEndian<quint32>(data + checked) != RecoveryChecksum(bytes.first(checked)))
        return result;
    Reader in(data + HeaderSize, data + checked);
    std::optional<RecoveryBook> book = ReadBody(in, version, result.heldControls);
    if (!book)
        return result;
    result.status = RecoveryRead::Ok;
    result.book = std::move(*book);
    return result;
}
