// Any bytes as a book file, the way opening one reads them: decoding either refuses with a
// reason and no text or gives text without NUL characters; UTF-8 reads as itself; the text
// settles after one import, checked against the document on the way; and its export saved as
// a book file opens as the same text (lone surrogates as "?").

#include "bookcheck.h"
#include "bookdocument.h"
#include "bookfile.h"
#include "fuzzsupport.h"
#include "panedocument.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>

namespace {

using fuzzsupport::Fail;
using fuzzsupport::Quiet;

QString ImportAndExport(const QString &markup)
{
    const auto document = ImportedDocument(markup);
    if (const QString error = bookcheck::PaneContentMismatch(*document); !error.isEmpty())
        Fail(QStringLiteral("imported document: ") + error);
    const QString exported = BookMarkup(*document);
    if (const QString error = bookcheck::MarkupMismatch(*document, exported); !error.isEmpty())
        Fail(QStringLiteral("export of the import: ") + error);
    return exported;
}

// UTF-16 files may hold lone surrogates, which the decoder keeps and UTF-8 cannot: they are
// written as "?".
QString Writable(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = u'?';
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(Quiet);
    static int argc = 1;
    static char name[] = "fuzz_bookfile";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const BookFileText decoded = DecodeBookFile(bytes);
    if (decoded.error != BookFileText::None) {
        if (!decoded.text.isEmpty())
            Fail(QStringLiteral("a refused file has text"));
        return 0;
    }
    if (decoded.text.contains(QChar(u'\0')))
        Fail(QStringLiteral("a NUL character was read"));
    if (decoded.encoding == BookFileText::Utf8 && decoded.text != QString::fromUtf8(bytes))
        Fail(QStringLiteral("UTF-8 does not read as itself"));
    // Saved and opened again, as the editor would: the export of the import.
    const QString once = ImportAndExport(decoded.text);
    const BookFileText again = DecodeBookFile(EncodeBookFile(once));
    if (again.error != BookFileText::None || again.text != Writable(once)) {
        const QString expected = Writable(once);
        qsizetype at = 0;
        while (at < expected.size() && at < again.text.size() && expected[at] == again.text[at])
            ++at;
        Fail(QStringLiteral("the saved book reads differently at %1 (U+%2 for U+%3)")
                 .arg(at)
                 .arg(at < again.text.size() ? again.text[at].unicode() : 0, 4, 16, QLatin1Char('0'))
                 .arg(at < expected.size() ? expected[at].unicode() : 0, 4, 16, QLatin1Char('0')));
    }
    if (ImportAndExport(once) != once)
        Fail(QStringLiteral("the import does not settle: ") + bookcheck::Shorten(decoded.text));
    QCoreApplication::processEvents();
    return 0;
}
