// Arbitrary paragraph texts and attributes through the line format, the joined markup and
// the export walk over a document built from them.

#include "bookcheck.h"
#include "fuzzsupport.h"
#include "bookdocument.h"
#include "bookmarkup.h"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextListFormat>
#include <QTextTableFormat>
#include <QUrl>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

namespace {

using fuzzsupport::Fail;
using fuzzsupport::Quiet;

// Any UTF-16 code units, lone surrogates and separators included, biased towards the ones
// that mean something to a text document.
QString ConsumeText(FuzzedDataProvider &data, std::size_t maxUnits)
{
    static constexpr char16_t Special[] = {
        0x0000, 0x0009, 0x000A, 0x000D, 0x001F, 0x007F, 0x00A0, 0x0300, 0x05D0, 0x0627, 0x200E, 0x200F,
        0x202E, 0x2028, 0x2029, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFDD0, 0xFDD1, 0xFEFF, 0xFFFC, 0xFFFF,
        u'<', u'>', u'"', u'&', u'\\', u'a', u' ',
    };
    QString text;
    const std::size_t units = data.ConsumeIntegralInRange<std::size_t>(0, maxUnits);
    for (std::size_t i = 0; i < units && data.remaining_bytes() > 0; ++i) {
        const std::uint8_t kind = data.ConsumeIntegral<std::uint8_t>();
        if (kind < 64)
            text += QChar(Special[kind % std::size(Special)]);
        else if (kind < 160)
            text += QChar(char16_t(0x20 + kind % 0x5F));
        else
            text += QChar(data.ConsumeIntegral<char16_t>());
    }
    return text;
}

QString ConsumeFace(FuzzedDataProvider &data)
{
    switch (data.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return BookFont[data.ConsumeIntegralInRange<std::size_t>(0, BookFont.size() - 1)].DisplayFont.toString();
    case 1:
        return QString();
    case 2:
        return QStringLiteral("Times New Roman ");
    default:
        return ConsumeText(data, 12);
    }
}

TColor ConsumeColor(FuzzedDataProvider &data)
{
    switch (data.ConsumeIntegralInRange(0, 2)) {
    case 0:
        return BookColor[data.ConsumeIntegralInRange<std::size_t>(0, BookColor.size() - 1)].DisplayColor;
    case 1:
        return clWindowText;
    default:
        return data.ConsumeIntegral<TColor>();
    }
}

void CheckLines(FuzzedDataProvider &data)
{
    QStringList lines;
    const int count = data.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < count; ++i) {
        const QString text = ConsumeText(data, 64);
        const QString face = ConsumeFace(data);
        const int alignment = data.ConsumeBool() ? data.ConsumeIntegralInRange(0, 2) : data.ConsumeIntegral<int>();
        const TColor color = ConsumeColor(data);
        const QString line = FormatBookLine(text, face, alignment, color);
        const QString expected = bookcheck::ExpectedLine(text, face, alignment, color);
        if (line != expected)
            Fail(QStringLiteral("line\n  %1\nnot\n  %2").arg(bookcheck::Shorten(line), bookcheck::Shorten(expected)));
        QString appended = QStringLiteral("prefix");
        AppendBookLine(appended, text, face, alignment, color);
        if (appended != QStringLiteral("prefix") + line)
            Fail(QStringLiteral("appended line differs from the formatted one"));
        lines.append(line);
    }
    const QString joined = JoinBookMarkup(lines);
    QString expected;
    for (const QString &line : lines)
        expected += line + QStringLiteral("\r\n");
    if (joined != expected)
        Fail(QStringLiteral("joined markup differs"));
}

QTextCharFormat ConsumeCharFormat(FuzzedDataProvider &data)
{
    QTextCharFormat format;
    switch (data.ConsumeIntegralInRange(0, 3)) {
    case 0:
        break;
    case 1:
        format.setFontFamilies({ConsumeFace(data)});
        break;
    case 2:
        format.setFontFamilies(QStringList{ConsumeFace(data), ConsumeFace(data)});
        break;
    default:
        format.setProperty(QTextFormat::FontFamilies, QStringList());
        break;
    }
    switch (data.ConsumeIntegralInRange(0, 4)) {
    case 0:
        break;
    case 1:
        format.setForeground(ToQColor(ConsumeColor(data)));
        break;
    case 2:
        format.setForeground(QBrush(Qt::NoBrush));
        break;
    case 3:
        format.setForeground(QBrush(QColor::fromRgba(data.ConsumeIntegral<QRgb>())));
        break;
    default:
        format.setForeground(QBrush(QLinearGradient(0, 0, 1, 1)));
        break;
    }
    return format;
}

Qt::Alignment ConsumeAlignment(FuzzedDataProvider &data)
{
    static constexpr Qt::Alignment Choices[] = {
        {}, Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify, Qt::AlignRight | Qt::AlignAbsolute,
        Qt::AlignLeading, Qt::AlignTrailing, Qt::AlignCenter, Qt::AlignLeft | Qt::AlignRight,
    };
    if (data.ConsumeBool())
        return Qt::Alignment(data.ConsumeIntegral<int>());
    return data.PickValueInArray(Choices);
}

void CheckDocument(FuzzedDataProvider &data)
{
    QTextDocument document;
    // Laid out, an image is looked for on disk at every change unless the document holds it.
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("bild.png")), QImage(1, 1, QImage::Format_RGB32));
    if (data.ConsumeBool())
        document.setDefaultFont(QFont(QStringLiteral("Times New Roman"), 16));
    else
        document.setDefaultFont(QFont(ConsumeFace(data)));
    QTextCursor cursor(&document);
    // The pane keeps an index of each paragraph's first format that must follow every edit.
    // It lays the document out, which costs a hundred times the rest: one input in eight.
    const bool indexed = data.ConsumeIntegralInRange(0, 7) == 0;
    if (indexed)
        new ParagraphFormatIndex(&document);
    int tables = 0;
    while (data.remaining_bytes() > 0) {
        switch (data.ConsumeIntegralInRange(0, 9)) {
        case 0:
            cursor.insertBlock();
            break;
        case 1: {
            QTextBlockFormat block;
            block.setAlignment(ConsumeAlignment(data));
            cursor.setBlockFormat(block);
            break;
        }
        case 2:
            cursor.setCharFormat(ConsumeCharFormat(data));
            break;
        case 3: {
            // A character format for the whole paragraph so far, so its first position changes too.
            QTextCursor paragraph = cursor;
            paragraph.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
            paragraph.mergeCharFormat(ConsumeCharFormat(data));
            break;
        }
        case 4: {
            // Objects and frames are things the export itself must survive, even where the
            // pane never holds them.
            const int which = data.ConsumeIntegralInRange(0, 2);
            if (which == 0) {
                QTextImageFormat image;
                image.setName(QStringLiteral("bild.png"));
                cursor.insertImage(image);
            } else if (which == 1) {
                // A table relaid out at every edit costs seconds; a few unindexed ones show
                // all the walk must survive.
                if (!indexed && ++tables <= 2)
                    cursor.insertTable(data.ConsumeIntegralInRange(1, 3), data.ConsumeIntegralInRange(1, 3));
            } else {
                cursor.insertList(QTextListFormat::ListDisc);
            }
            break;
        }
        case 5:
            cursor.setPosition(data.ConsumeIntegralInRange(0, document.characterCount() - 1));
            break;
        case 6: {
            // Edits over a stretch that may cross paragraphs: delete it or retype it.
            QTextCursor stretch(&document);
            stretch.setPosition(data.ConsumeIntegralInRange(0, document.characterCount() - 1));
            stretch.setPosition(data.ConsumeIntegralInRange(0, document.characterCount() - 1), QTextCursor::KeepAnchor);
            if (data.ConsumeBool())
                stretch.removeSelectedText();
            else
                stretch.mergeCharFormat(ConsumeCharFormat(data));
            break;
        }
        case 7:
            if (data.ConsumeBool())
                document.undo();
            else
                document.redo();
            break;
        default:
            cursor.insertText(ConsumeText(data, 40), ConsumeCharFormat(data));
            break;
        }
    }
    const QString markup = BookMarkup(document);
    if (const QString error = bookcheck::MarkupMismatch(document, markup); !error.isEmpty())
        Fail(error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The paragraph index lays the document out, and layouts need fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(Quiet);
    static int argc = 1;
    static char name[] = "fuzz_markup";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    CheckLines(data);
    CheckDocument(data);
    // Qt trims its font cache on a timer; with no event loop it would only grow.
    QCoreApplication::processEvents();
    return 0;
}
