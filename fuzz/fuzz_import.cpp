// The markup reader with its two laws as the oracle. Any text, imported into a document set
// up like the edit pane and exported, settles after one pass; a book whose texts hold none
// of the markup's own tags comes back byte for byte, with nothing to report.

#include "bookcheck.h"
#include "fuzzsupport.h"
#include "panedocument.h"
#include "bookdocument.h"
#include "bookimport.h"
#include "importreport.h"
#include "bookmarkup.h"
#include "gamecharset.h"
#include "panetext.h"

#include <QFont>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using fuzzsupport::Fail;
using fuzzsupport::Quiet;

// BUCH_FUZZ_TRACE=1 prints texts whole, with control characters and surrogates as escapes.
QString Shown(const QString &text)
{
    if (!qEnvironmentVariableIsSet("BUCH_FUZZ_TRACE"))
        return bookcheck::Shorten(text);
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Markup pieces and any UTF-16 code units, lone surrogates and separators included.
QString ConsumeText(FuzzedDataProvider &data, std::size_t maxPieces)
{
    static constexpr const char16_t *Pieces[] = {
        u"<BR>", u"<br/>", u"<Br />", u"<BR CLEAR=ALL>", u"</BR>", u"<DIV ALIGN=\"", u"<DIV ALIGN=\"CENTER\">",
        u"<div align=right>", u"<DIV ALIGN='LEFT'>", u"<DIV ALIGN=JUSTIFY>", u"<DIV>", u"</DIV>", u"<FONT COLOR=\"",
        u"<FONT COLOR=\"CCCCCC\" FACE=\"5\">", u"<font color=#00ff00 face=2>", u"<FONT FACE=\"9\" SIZE=\"3\">",
        u"<FONT COLOR=\"123456\">", u"</FONT>", u"<FONT ", u"<BR ", u"<DIV ", u"</", u"<", u">", u"\"", u"'", u"=",
        u"/", u" ", u"\t", u"\r\n", u"\r", u"\n", u"\u2028", u"\u2029", u"&amp;", u"&lt;",
        u"<IMG SRC=\"test.dds\" WIDTH=\"128\" HEIGHT=\"128\">", u"<I>", u"<P>", u"a", u"Z", u"\u00e4", u"\u05d0",
    };
    static constexpr char16_t Units[] = {0x0000, 0x0001, 0x001F, 0x007F, 0x0085, 0xD800, 0xDBFF, 0xDC00, 0xDFFF,
                                         0xD83D, 0xDE00, 0xFDD0, 0xFDD1, 0xFEFF, 0xFFFC, 0xFFFD, 0xFFFF};
    QString text;
    const std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, maxPieces);
    for (std::size_t i = 0; i < count && data.remaining_bytes() > 0; ++i) {
        const std::uint8_t kind = data.ConsumeIntegral<std::uint8_t>();
        if (kind < 128)
            text += QStringView(Pieces[kind % std::size(Pieces)]);
        else if (kind < 160)
            text += QChar(Units[kind % std::size(Units)]);
        else if (kind < 224)
            text += QChar(char16_t(0x20 + kind % 0x5F));
        else
            text += QChar(data.ConsumeIntegral<char16_t>());
    }
    return text;
}

// Imports into an empty pane-like document and exports it, checking the document on the way.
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

// What a pane's paragraph may hold: no line end, control character, object or frame mark,
// no lone surrogate.
QString Holdable(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || (c.unicode() < 0x20 && c != u'\t') || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)
            || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter || c.unicode() == 0xFDD0
            || c.unicode() == 0xFDD1)
            text[i] = u'?';
    }
    // Composed, as the pane holds all text.
    if (std::optional<QString> composed = ComposedText(text))
        text = std::move(*composed);
    return text;
}

// Windows-1252, written out apart from the editor's table: Latin-1's printable range and the
// 27 characters the code page puts at 0x80 to 0x9F.
bool EncodesToWindows1252(char32_t c)
{
    static constexpr char16_t High[] = {u'€', u'‚', u'ƒ', u'„', u'…', u'†', u'‡', u'ˆ', u'‰', u'Š', u'‹', u'Œ', u'Ž', u'‘',
                                        u'’', u'“', u'”', u'•', u'–', u'—', u'˜', u'™', u'š', u'›', u'œ', u'ž', u'Ÿ'};
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return true;
    return std::find(std::cbegin(High), std::cend(High), c) != std::cend(High);
}

// After "Ersetzen", each character of the export encodes to Windows-1252 or is named as left.
void CheckLookAlikes(const QString &markup)
{
    const auto document = ImportedDocument(markup);
    const LookAlikeReplacement replaced = ReplaceWithLookAlikes(*document);
    if (const QString error = bookcheck::PaneContentMismatch(*document); !error.isEmpty())
        Fail(QStringLiteral("after replacing: ") + error);
    const QString exported = BookMarkup(*document);
    if (const QString error = bookcheck::MarkupMismatch(*document, exported); !error.isEmpty())
        Fail(QStringLiteral("export after replacing: ") + error);
    qsizetype unencodable = 0;
    for (qsizetype i = 0; i < exported.size(); ++i) {
        const TextCharacter c = CharacterAt(exported, i);
        i += c.length - 1;
        if (EncodesToWindows1252(c.codePoint))
            continue;
        ++unencodable;
        const bool listed = std::any_of(replaced.left.kinds.cbegin(), replaced.left.kinds.cend(),
                                        [&](const UnshowableKind &kind) { return kind.codePoint == c.codePoint; });
        if (!listed)
            Fail(QStringLiteral("U+%1 is in the export after replacing, yet not listed as left: %2")
                     .arg(uint(c.codePoint), 4, 16, QLatin1Char('0'))
                     .arg(Shown(exported)));
        if (GameLookAlike(c.codePoint))
            Fail(QStringLiteral("U+%1 has a look-alike and was left").arg(uint(c.codePoint), 4, 16, QLatin1Char('0')));
    }
    if (unencodable != replaced.left.count)
        Fail(QStringLiteral("%1 characters left, %2 counted").arg(unencodable).arg(replaced.left.count));
}

// The text with every character past Latin-1 put on one of those "Ersetzen" and composing care
// about, so they come often.
QString WithCharactersOfInterest(const QString &text)
{
    static constexpr const char16_t *Interesting[] = {
        u"\u2192", u"\u2011", u"\u202F", u"\u2009", u"\u1E9E", u"\u2212", u"\u200B", u"\uFB01", u"\u03A9",
        u"\U0001F600", u"o\u0308", u"\u0308", u"\u0301\u0323", u"\u20AC", u"\u201E", u"\u0081", u"\u009D", u"\uFEFF",
    };
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x100)
            out += c;
        else
            out += QStringView(Interesting[c.unicode() % std::size(Interesting)]);
    }
    return out;
}

// Law (b): any text settles after one import.
void CheckStable(FuzzedDataProvider &data)
{
    const QString input = ConsumeText(data, 64);
    const QString once = ImportAndExport(input);
    const QString twice = ImportAndExport(once);
    CheckLookAlikes(input);
    CheckLookAlikes(WithCharactersOfInterest(input));
    if (once != twice)
        Fail(QStringLiteral("not stable\ninput %1\nonce  %2\ntwice %3")
                 .arg(Shown(input), Shown(once), Shown(twice)));
}

// Law (a): a book whose texts hold no BR, DIV or FONT tag comes back byte for byte.
void CheckRoundTrip(FuzzedDataProvider &data)
{
    static const QRegularExpression OwnTag(QStringLiteral("</?(br|div|font)"), QRegularExpression::CaseInsensitiveOption);
    const auto document = PaneLikeDocument();
    QTextCursor cursor(document.get());
    const int paragraphs = data.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < paragraphs && data.remaining_bytes() > 0; ++i) {
        QTextBlockFormat block;
        block.setAlignment(ToQtAlignment(BookAlignment[data.ConsumeIntegralInRange<std::size_t>(0, 2)].Alignment));
        QTextCharFormat format;
        format.setFontFamilies({BookFont[data.ConsumeIntegralInRange<std::size_t>(0, BookFont.size() - 1)].DisplayFont.toString()});
        const int color = data.ConsumeIntegralInRange(-1, int(BookColor.size()) - 1);
        if (color >= 0)
            format.setForeground(ToQColor(BookColor[color].DisplayColor));
        QString text = Holdable(ConsumeText(data, 16));
        text.replace(OwnTag, QStringLiteral("<x"));
        if (i > 0)
            cursor.insertBlock(block, format);
        else
            cursor.setBlockFormat(block);
        cursor.insertText(text, format);
    }
    const QString markup = BookMarkup(*document);
    const BookImport import = ReadBookMarkup(markup);
    if (import.findingCount() != 0)
        Fail(QStringLiteral("export of a book reported: %1\n%2")
                 .arg(ImportFindingText(import.findings.value(0)), bookcheck::Shorten(markup)));
    const QString again = ImportAndExport(markup);
    if (again != markup)
        Fail(QStringLiteral("round trip\n  %1\nbecame\n  %2").arg(Shown(markup), Shown(again)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The paragraph index lays the document out, and layouts need fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(Quiet);
    static int argc = 1;
    static char name[] = "fuzz_import";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    if (data.ConsumeBool())
        CheckStable(data);
    else
        CheckRoundTrip(data);
    // Qt trims its font cache on a timer; with no event loop it would only grow.
    QCoreApplication::processEvents();
    return 0;
}
