// The recovery-copy reader on any bytes. Each input is read as it is, and again as the body
// of a copy whose length, checksums and end marker are made right, so the fuzzer reaches
// the reader's checks of the content instead of stopping at the checksum. A copy that reads
// is the one the writer makes of its book, byte for byte, and the book comes back whole from
// a document it was written into.

#include "fuzzsupport.h"
#include "panedocument.h"
#include "bookrecovery.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace {

using fuzzsupport::Fail;
using fuzzsupport::Quiet;

constexpr char Magic[] = "TBKOPIE\n";
constexpr qsizetype HeaderSize = 24;
constexpr qsizetype TrailerSize = 12;

QByteArray LittleEndian32(quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    return QByteArray(raw, 4);
}

// The input's body, or the input itself when it is no copy, in a copy with its frame right.
QByteArray Framed(QByteArrayView input)
{
    QByteArrayView body = input;
    if (input.startsWith(QByteArrayView(Magic, 8)) && input.size() >= HeaderSize + TrailerSize)
        body = input.sliced(HeaderSize, input.size() - HeaderSize - TrailerSize);
    QByteArray copy(Magic, 8);
    copy += LittleEndian32(2);
    char total[8];
    qToLittleEndian(quint64(HeaderSize + body.size() + TrailerSize), total);
    copy.append(total, 8);
    copy += LittleEndian32(RecoveryChecksum(copy));
    copy += body;
    copy += LittleEndian32(RecoveryChecksum(copy));
    return copy + QByteArrayLiteral("\nTBENDE\n");
}

bool SameContent(const RecoveryBook &a, const RecoveryBook &b)
{
    return a.text == b.text && a.paragraphs == b.paragraphs && a.runs == b.runs && a.formats == b.formats;
}

void Check(QByteArrayView bytes)
{
    const RecoveryRead read = DecodeRecoveryBook(bytes);
    if (read.status != RecoveryRead::Ok)
        return;
    // An older version's copy is written anew in the current one, with the same book.
    const QByteArray written = EncodeRecoveryBook(read.book);
    const bool current = qFromLittleEndian<quint32>(bytes.data() + 8) == 2 && !read.heldControls;
    if (current ? written != bytes : DecodeRecoveryBook(written).book != read.book)
        Fail(QStringLiteral("a copy that reads is not what the writer makes of its book"));
    for (const bool indexed : {true, false}) {
        const auto document = indexed ? PaneLikeDocument() : std::make_unique<QTextDocument>();
        WriteRecoveryBook(*document, read.book);
        if (!SameContent(ReadRecoveryBook(*document), read.book))
            Fail(QStringLiteral("the book written into a document reads back otherwise (%1)")
                     .arg(indexed ? QStringLiteral("indexed") : QStringLiteral("not indexed")));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The paragraph index lays the document out, and layouts need fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(Quiet);
    static int argc = 1;
    static char name[] = "fuzz_recovery";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    const QByteArrayView input(bytes, qsizetype(size));
    Check(input);
    Check(Framed(input));
    // Qt trims its font cache on a timer; with no event loop it would only grow.
    QCoreApplication::processEvents();
    return 0;
}
