// Reading book markup back: the reader's rules, the round trip of generated books, the
// stability of any text, and the Importieren command through the real window.

#include "panedocument.h"
#include "bookdocument.h"
#include "bookimport.h"
#include "importreport.h"
#include "bookmarkup.h"
#include "panetext.h"
#include "windowfixture.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// A paragraph as "L", "C" or "R", "~" when it has no paragraph end, then each run as
// "|colour code/face code:text" ("auto" for the automatic colour).
QStringList Described(const BookImport &import)
{
    QStringList out;
    for (const ImportParagraph &paragraph : import.paragraphs) {
        // An alignment other than centred or right is written as "L", so a run in the automatic
        // colour and first face inside a centred, unended paragraph reads "C~|auto/1:a".
        QString line = paragraph.alignment == taCenter ? u"C"_qs : paragraph.alignment == taRightJustify ? u"R"_qs : u"L"_qs;
        if (!paragraph.ended)
            line += u'~';
        for (const ImportRun &run : paragraph.runs) {
            line += u'|';
            // run.color is optional and holds a row of BookColor when set, while run.font is used
            // as a row of BookFont without a check. The codes come from the tables, so the
            // expected strings below use the spelling the tables have, whatever case the markup
            // used.
            line += run.color ? BookColor[*run.color].ColorCode.toString() : u"auto"_qs;
            line += u'/' + BookFont[run.font].FaceCode.toString() + u':' + run.text;
        }
        out.append(line);
    }
    return out;
}

// Control characters and surrogates made visible, for failure messages.
QString Visible(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.isSurrogate() || c == u'\u2028')
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Gives each finding as "kind@line", joined by spaces in the order the reader reported them, so a
// comparison checks kind, line, number and order at once.
QString FindingsOf(const BookImport &import)
{
    // Indexed directly by finding.kind, so the names must stand in the order of the enumeration's
    // values. A kind added there needs its name here at the same place, or later names shift and
    // the last index runs past the array.
    static const char *const Names[] = {"NoMarkup",   "UnknownAlignment", "AlignmentAsLeft", "UnknownColor",
                                        "UnknownFace", "IgnoredAttribute", "MixedFormat",     "MixedAlignment",
                                        "MalformedTag", "StrayClosingTag", "RemovedCharacters", "ReplacedSurrogates"};
    QStringList out;
    for (const ImportFinding &finding : import.findings)
        out.append(QStringLiteral("%1@%2").arg(QLatin1String(Names[finding.kind])).arg(finding.line));
    return out.join(u' ');
}

// Goes through the reader and the exporter without a window. Comparing its result with its input
// tests both directions together.
QString ImportAndExport(const QString &markup)
{
    return BookMarkup(*ImportedDocument(markup));
}

// One paragraph in a single format throughout, which is what the markup can carry without a
// MixedFormat finding. The rows index BookAlignment, BookFont and BookColor unchecked, so callers
// must keep them within 0 to 2, 0 to 4 and -1 to 9.
struct BookParagraph {
    QString text;
    int alignment; // row
    int font;      // row
    int color;     // row, -1 automatic
};

// Builds the book with a cursor in a document from PaneLikeDocument and exports that, so the
// markup comes from the real exporter and not from strings put together by the test.
QString ExportOf(const QList<BookParagraph> &book)
{
    const auto document = PaneLikeDocument();
    QTextCursor cursor(document.get());
    for (qsizetype i = 0; i < book.size(); ++i) {
        const BookParagraph &p = book[i];
        QTextBlockFormat block;
        block.setAlignment(ToQtAlignment(BookAlignment[p.alignment].Alignment));
        QTextCharFormat format;
        format.setFontFamilies({BookFont[p.font].DisplayFont.toString()});
        // With row -1 no foreground is set at all. That absence is what makes the colour
        // automatic, and setting black instead would be a different format.
        if (p.color >= 0)
            format.setForeground(ToQColor(BookColor[p.color].DisplayColor));
        // A new document already holds one empty block. The first paragraph therefore formats that
        // block, and inserting one for it as well would leave an extra empty paragraph at the top
        // of the export.
        if (i > 0)
            cursor.insertBlock(block, format);
        else
            cursor.setBlockFormat(block);
        // The format is passed again here because setBlockFormat in the first paragraph sets no
        // character format. An empty text inserts nothing, and the paragraph then consists of its
        // block alone.
        cursor.insertText(p.text, format);
    }
    return BookMarkup(*document);
}

// Mixes markup characters, umlauts, right-to-left letters, invisible characters and whole tags, so
// that text which looks like markup has to survive the round trip as text.
QString RandomText(QRandomGenerator &random, int maxLength)
{
    static constexpr char16_t Pieces[] = {u'a', u'Z', u' ', u'\t', u'<', u'>', u'&', u'"', u'\'', u'/', u'=', u'#',
                                          u'ä', u'ö', u'ü', u'ß', u'Ö', 0x05D0, 0x0627, 0x200F, 0x00A0, 0x0301,
                                          0xFEFF, 0xFFFD, 0x20AC};
    QString text;
    // Counts pieces, not characters: bounded excludes its upper limit, hence the + 1, and one
    // piece may be a whole image tag. The text can therefore be longer than maxLength, or empty.
    const int length = random.bounded(maxLength + 1);
    for (int i = 0; i < length; ++i) {
        // Cases 0 to 2 come up once in eight each, and the other five values take a single
        // character from Pieces.
        switch (random.bounded(8)) {
        case 0:
            text += QStringLiteral("&amp;");
            break;
        case 1:
            text += TForm1::ImageTag;
            break;
        // Braces are needed because the case declares a variable that later labels would otherwise
        // jump past.
        case 2: {
            // Any character outside the planes' control and reserved areas, pairs included.
            const char32_t c = 0x20 + random.bounded(0x10FFFF - 0x20);
            // These are characters that a book's text could not bring back unchanged: control
            // characters and U+FFFC are removed on import, surrogates are replaced, and U+2028 and
            // U+2029 end a paragraph. The break leaves the switch, so this turn adds nothing and
            // the text gets one piece shorter.
            if ((c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c == 0xFFFC || c == 0xFDD0 || c == 0xFDD1
                || c == 0x2028 || c == 0x2029)
                break;
            // fromUcs4 writes a code point above U+FFFF as a surrogate pair, so valid pairs get
            // tested as well.
            text += QString::fromUcs4(&c, 1);
            break;
        }
        default:
            text += QChar(Pieces[random.bounded(int(std::size(Pieces)))]);
        }
    }
    return text;
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to fill the rows
// for the test of the same name. The tests before menuItem work on strings and documents, and
// those from menuItem on each open a window of their own, so no pane content carries over. The
// clipboard is shared between them, so each test sets it before it imports.
class TestImport : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    void everyAttributeCombinationRoundTrips();
    void generatedBooksRoundTrip_data();
    void generatedBooksRoundTrip();
    void anyTextIsStableAfterOnePass();
    void reportListsTwentyAndCounts();
    void reportCountsCharacters_data();
    void reportCountsCharacters();
    void reportCutsLongExcerpts_data();
    void reportCutsLongExcerpts();

    void menuItem();
    void workedExampleRoundTripThroughWindow();
    void importIntoMiddleOfParagraph();
    void joinedParagraphsReported_data();
    void joinedParagraphsReported();
    void importReplacesSelectionAndUndoesInOneStep();
    void reportForUnknownCodes();
    void clipboardWithoutText_data();
    void clipboardWithoutText();
    void plainTextImportsAsParagraphs();
};

// Each row gives the markup, the paragraphs in the notation of Described and the findings in the
// notation of FindingsOf. Where a rule is about what gets reported, the order and repetition of
// the findings is part of the expectation.
void TestImport::rules_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QStringList>("paragraphs");
    QTest::addColumn<QString>("findings");

    const auto row = [](const char *name, const QString &markup, const QStringList &paragraphs, const char *findings) {
        QTest::newRow(name) << markup << paragraphs << QString::fromUtf8(findings);
    };
    // No text gives no paragraph at all, not one empty paragraph, and does not count as missing
    // markup.
    row("empty", u""_qs, {}, "");
    row("one exported line", u"<DIV ALIGN=\"CENTER\"><FONT COLOR=\"FF0000\" FACE=\"2\">Titel</FONT></DIV><BR>\r\n"_qs,
        {u"C|FF0000/2:Titel"_qs}, "");
    // An empty paragraph has no runs, so it carries an alignment but neither colour nor face.
    row("empty paragraph", u"<BR>\r\n"_qs, {u"L"_qs}, "");
    row("br in any case and self-closing", u"a<br>b<Br/>c<bR />d"_qs,
        {u"L|auto/1:a"_qs, u"L|auto/1:b"_qs, u"L|auto/1:c"_qs, u"L~|auto/1:d"_qs}, "");
    // After "c<BR>" come two line ends. The first belongs to the BR, and the second ends a
    // paragraph of its own, which is the empty "L" before d.
    row("one line end belongs to the br", u"a<BR>\nb<BR>\rc<BR>\r\n\r\nd"_qs,
        {u"L|auto/1:a"_qs, u"L|auto/1:b"_qs, u"L|auto/1:c"_qs, u"L"_qs, u"L~|auto/1:d"_qs}, "");
    row("other line ends end a paragraph", u"<BR>a\nb\rc\r\nd\u2028e\u2029f"_qs,
        {u"L"_qs, u"L|auto/1:a"_qs, u"L|auto/1:b"_qs, u"L|auto/1:c"_qs, u"L|auto/1:d"_qs, u"L|auto/1:e"_qs,
         u"L~|auto/1:f"_qs},
        "");
    // The closing tags after the last line end hold no text and so start no paragraph, yet they
    // are still reported, one finding for each tag.
    row("nothing after the last end", u"a<BR>\r\n</FONT></DIV>"_qs, {u"L|auto/1:a"_qs}, "StrayClosingTag@2 StrayClosingTag@2");
    row("align values, cases and quotes",
        u"<DIV ALIGN=center>a<BR></DIV><div align='Right'>b<BR></div><DIV ALIGN=\"left\">c<BR></DIV>"_qs,
        {u"C|auto/1:a"_qs, u"R|auto/1:b"_qs, u"L|auto/1:c"_qs}, "");
    row("justify reads as left, reported once", u"<DIV ALIGN=JUSTIFY>a<BR>b<BR>\n</DIV><DIV ALIGN=justify>c</DIV>"_qs,
        {u"L|auto/1:a"_qs, u"L|auto/1:b"_qs, u"L~|auto/1:c"_qs}, "AlignmentAsLeft@1");
    // Unlike justified text, a missing or unknown value is reported for each DIV, and both read as
    // left.
    row("missing and unknown align", u"<DIV>a<BR>\n</DIV><DIV ALIGN=\"MIDDLE\">b</DIV>"_qs,
        {u"L|auto/1:a"_qs, u"L~|auto/1:b"_qs}, "UnknownAlignment@1 UnknownAlignment@2");
    // Closing the inner DIV brings back the alignment of the outer one for b, and with both closed
    // c falls back to left.
    row("innermost div holds", u"<DIV ALIGN=RIGHT><DIV ALIGN=CENTER>a<BR></DIV>b<BR></DIV>c"_qs,
        {u"C|auto/1:a"_qs, u"R|auto/1:b"_qs, u"L~|auto/1:c"_qs}, "");
    row("paragraph takes the div it begins in",
        u"<DIV ALIGN=\"RIGHT\">\r\n<BR>x</DIV><DIV ALIGN=CENTER>y<BR>"_qs,
        {u"R"_qs, u"R|auto/1:xy"_qs}, "MixedAlignment@2");
    // The line ends here follow lines that hold nothing but tags, or close the line with the
    // title. Counting each as a paragraph end would surround the title with empty paragraphs.
    row("lines of tags alone end no paragraph",
        u"<DIV ALIGN=\"CENTER\">\r\n<FONT COLOR=\"FF0000\" FACE=\"2\">Titel</FONT>\r\n</DIV>\r\n"
        u"<DIV ALIGN=RIGHT>\n<FONT FACE=3>\n</FONT>\r</DIV>\u2028"_qs,
        {u"C|FF0000/2:Titel"_qs}, "");
    // The line end does not directly follow the BR, as tags stand between them. It still must not
    // make an empty paragraph before b or before c.
    row("tags after a br end no paragraph", u"a<BR></FONT></DIV>\r\n<FONT FACE=4>b<BR><FONT FACE=3>\r\nc"_qs,
        {u"L|auto/1:a"_qs, u"L|auto/4:b"_qs, u"L~|auto/3:c"_qs}, "StrayClosingTag@1 StrayClosingTag@1");
    // The first line end closes the line of the DIV and is swallowed, the second stands on a line
    // without tags and gives the empty "R". A FONT without attributes changes nothing and is not
    // reported.
    row("a blank line after a line of tags is an empty paragraph", u"<DIV ALIGN=RIGHT>\r\n\r\n<FONT>\r\na"_qs,
        {u"R"_qs, u"R~|auto/1:a"_qs}, "");
    // The unfinished FONT on the first line turns into text, so that line is no longer made of
    // tags alone and its end counts.
    row("a line of tags with text kept as text is a paragraph", u"<FONT FACE=2><FONT a\r\nb"_qs,
        {u"L|auto/2:<FONT a"_qs, u"L~|auto/2:b"_qs}, "MalformedTag@1");
    // Case and a leading # do not matter, as #00ff00 is found as 00FF00. A code that is not in the
    // table gives the automatic colour and one finding per tag.
    row("colour codes as the table writes them",
        u"<FONT COLOR=\"CCCCCC\">a</FONT><BR><FONT COLOR=#00ff00>b</FONT><BR><FONT COLOR='c0c0c0'>c</FONT><BR>"
        u"<FONT COLOR=008000>d</FONT><BR>"_qs,
        {u"L|CCCCCC/1:a"_qs, u"L|00FF00/1:b"_qs, u"L|auto/1:c"_qs, u"L|auto/1:d"_qs},
        "UnknownColor@1 UnknownColor@1");
    // An unknown face falls back to the first one, not to the enclosing font: c stands inside the
    // open FACE=3 and still reads as face 1. An empty value counts as unknown too.
    row("face codes", u"<FONT FACE=\"5\">a<BR></FONT><FONT FACE=3>b<BR><FONT FACE=\"6\">c<BR><FONT FACE=\"\">d"_qs,
        {u"L|auto/5:a"_qs, u"L|auto/3:b"_qs, u"L|auto/1:c"_qs, u"L~|auto/1:d"_qs}, "UnknownFace@1 UnknownFace@1");
    // b changes the face and keeps 0000FF, c changes the colour and keeps face 4, and d returns to
    // both values of the outer tag. The paragraph changes format four times but gets a single
    // MixedFormat.
    row("nested fonts override only what they name",
        u"<FONT COLOR=\"0000FF\" FACE=\"4\">a<FONT FACE=\"2\">b</FONT><FONT COLOR=\"FFFFFF\">c</FONT>d</FONT>e<BR>"_qs,
        {u"L|0000FF/4:a|0000FF/2:b|FFFFFF/4:c|0000FF/4:d|auto/1:e"_qs}, "MixedFormat@1");
    row("other attributes ignored once per kind",
        u"<FONT SIZE=3 COLOR=\"FF0000\" FACE=\"1\">a</FONT><BR>\n<FONT size=\"5\" FACE=1 style=x>b</FONT><BR CLEAR=ALL>"
        u"<DIV ALIGN=LEFT ID=7>c</DIV>"_qs,
        {u"L|FF0000/1:a"_qs, u"L|auto/1:b"_qs, u"L~|auto/1:c"_qs},
        "IgnoredAttribute@1 IgnoredAttribute@2 IgnoredAttribute@2 IgnoredAttribute@2");
    row("other tags and entities stay as written",
        u"<DIV ALIGN=\"RIGHT\"><FONT COLOR=\"CCCCCC\" FACE=\"5\"><IMG SRC=\"test.dds\" WIDTH=\"128\" HEIGHT=\"128\"> "
        u"<I>&amp;&lt;</I><P>  x\t &nbsp;</FONT></DIV><BR>"_qs,
        {u"R|CCCCCC/5:<IMG SRC=\"test.dds\" WIDTH=\"128\" HEIGHT=\"128\"> <I>&amp;&lt;</I><P>  x\t &nbsp;"_qs}, "");
    row("names that only begin like ours", u"<BRX>a<DIVA><FONTS>b<BR"_qs, {u"L~|auto/1:<BRX>a<DIVA><FONTS>b<BR"_qs}, "NoMarkup@0");
    row("closing tags without opener", u"</FONT>a</DIV></BR><BR>"_qs, {u"L|auto/1:a"_qs},
        "StrayClosingTag@1 StrayClosingTag@1 StrayClosingTag@1");
    row("open tags close at the end", u"<DIV ALIGN=CENTER><FONT COLOR=FF00FF FACE=2>a"_qs, {u"C~|FF00FF/2:a"_qs}, "");
    // The tag must close on its own line. As it does not, it stays text, its colour has no effect,
    // and the text counts as having no markup, which is reported ahead of the malformed tag.
    row("unclosed tag is text", u"a<FONT COLOR=\"FF0000\"\r\nb<BR"_qs, {u"L|auto/1:a<FONT COLOR=\"FF0000\""_qs, u"L~|auto/1:b<BR"_qs},
        "NoMarkup@0 MalformedTag@1");
    // The quote never closes, so the FONT becomes text, but the BR after it is still read as a tag
    // and ends the paragraph.
    row("unclosed quote is text", u"<FONT COLOR=\"FF0000>a<BR>b"_qs,
        {u"L|auto/1:<FONT COLOR=\"FF0000>a"_qs, u"L~|auto/1:b"_qs}, "MalformedTag@1");
    // The > inside the quoted value does not end the tag. Otherwise b'> would show up as text in
    // front of c.
    row("quoted greater-than", u"<FONT COLOR=\"FF0000\" X='a>b'>c</FONT><BR>"_qs, {u"L|FF0000/1:c"_qs}, "IgnoredAttribute@1");
    row("a less-than inside a tag makes it text", u"<FONT a<BR>b"_qs, {u"L|auto/1:<FONT a"_qs, u"L~|auto/1:b"_qs},
        "MalformedTag@1");
    row("umlauts and any unicode", u"<FONT FACE=\"3\">Grüße, 𝄞 ‏שלום</FONT><BR>"_qs, {u"L|auto/3:Grüße, 𝄞 ‏שלום"_qs}, "");
    {
        const QChar high(0xD83D);
        const QChar low(0xDE00);
        row("control characters removed, surrogates replaced",
            u"a\u0000b\u0001<BR>\r\n\u007F\uFFFCc"_qs + high + u"<BR>\r\nd\tе"_qs + low + high + low,
            {u"L|auto/1:ab"_qs, u"L|auto/1:c\uFFFD"_qs, u"L~|auto/1:d\tе\uFFFD\U0001F600"_qs},
            "RemovedCharacters@1 RemovedCharacters@2 ReplacedSurrogates@2 ReplacedSurrogates@3");
    }
    // With the NUL taken out first the text reads <BR>x, so the tag is recognised. Reading tags
    // first would have left "<BR>" behind as text, and a second import would have changed it.
    row("characters removed before tags are read", u"<\u0000BR>x"_qs, {u"L"_qs, u"L~|auto/1:x"_qs}, "RemovedCharacters@1");
    // Taking these tags out would join the text around them into a tag.
    row("tags inside a malformed tag stay text", u"<BR </DIV>>x<FONT a=\"<DIV ALIGN=LEFT>\r\n"_qs,
        {u"L|auto/1:<BR </DIV>>x<FONT a=\""_qs}, "MalformedTag@1 MalformedTag@1 MalformedTag@1");
    // Dropping the </DIV> after the first < would join the rest into <BR>, a tag nobody wrote. The
    // last <BR> is a tag of its own in spite of the "<BR" before it, and ends the paragraph.
    row("tags right after a tag start stay text", u"<</DIV>BR>a<BR<FONT FACE=2>x<BR<BR>"_qs,
        {u"L|auto/1:<</DIV>BR>a<BR<FONT FACE=2>x<BR"_qs}, "MalformedTag@1 MalformedTag@1");
    // Two line ends in a row give an empty paragraph, while the one at the end of the text opens
    // no further paragraph.
    row("plain text", u"eins\nzwei\n\ndrei\n"_qs, {u"L|auto/1:eins"_qs, u"L|auto/1:zwei"_qs, u"L"_qs, u"L|auto/1:drei"_qs},
        "NoMarkup@0");
}

void TestImport::rules()
{
    QFETCH(QString, markup);
    QFETCH(QStringList, paragraphs);
    QFETCH(QString, findings);
    const BookImport import = ReadBookMarkup(markup);
    QCOMPARE(Described(import), paragraphs);
    QCOMPARE(FindingsOf(import), findings);
}

// Law: a book's export, imported and exported again, is the same markup.
void TestImport::everyAttributeCombinationRoundTrips()
{
    QList<BookParagraph> book;
    for (int alignment = 0; alignment < 3; ++alignment) {
        for (int font = 0; font < 5; ++font) {
            // Starts at -1 so that the automatic colour is combined with each face and alignment
            // too.
            for (int color = -1; color < 10; ++color)
                book.append({QStringLiteral("Absatz %1-%2-%3 äöü").arg(alignment).arg(font).arg(color), alignment, font, color});
        }
    }
    const QString markup = ExportOf(book);
    // Equality alone would also hold if the exporter dropped the colours on both passes, so two
    // colour codes are looked for in the first export.
    QVERIFY(markup.contains(u"COLOR=\"CCCCCC\""));
    QVERIFY(markup.contains(u"COLOR=\"00FF00\""));
    // Each of the 165 paragraphs must end in exactly one line end, and none of the texts contains
    // one.
    QCOMPARE(markup.count(u"\r\n"), 3 * 5 * 11);
    QCOMPARE(ImportAndExport(markup), markup);
    // The reader must also take the exporter's own output without a complaint, which comparing the
    // markup would not show.
    QCOMPARE(ReadBookMarkup(markup).findings.size(), 0);
}

void TestImport::generatedBooksRoundTrip_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("maxText");
    for (quint32 seed = 1; seed <= 30; ++seed)
        QTest::addRow("seed %u", seed) << seed << 40;
    // This row reaches 200,000 pieces per paragraph, and the test then makes just three paragraphs
    // to keep the run short.
    QTest::newRow("long paragraphs") << 99u << 200'000;
}

void TestImport::generatedBooksRoundTrip()
{
    QFETCH(quint32, seed);
    QFETCH(int, maxText);
    // The generator depends on the seed alone, so a row that fails does so again with the same
    // book.
    QRandomGenerator random(seed);
    QList<BookParagraph> book;
    const int paragraphs = maxText > 1000 ? 3 : random.bounded(1, 40);
    for (int i = 0; i < paragraphs; ++i) {
        // Empty paragraphs often, trailing ones too.
        QString text = random.bounded(4) == 0 ? QString() : RandomText(random, maxText);
        // Composed, as the pane holds all text.
        if (std::optional<QString> composed = ComposedText(text))
            text = std::move(*composed);
        // bounded leaves out its upper limit: the colour runs from -1 to 9, the alignment from 0
        // to 2 and the face from 0 to 4.
        book.append({text, random.bounded(3), random.bounded(5), random.bounded(-1, 10)});
    }
    const QString markup = ExportOf(book);
    const QString again = ImportAndExport(markup);
    // Both texts are cut to 600 characters for the message, since the long row would otherwise
    // print whole books.
    if (again != markup)
        QFAIL(qPrintable(QStringLiteral("seed %1:\n%2\nbecame\n%3").arg(seed).arg(markup.left(600), again.left(600))));
    QCOMPARE(ReadBookMarkup(markup).findings.size(), 0);
}

// Law: whatever the text, one import settles it: importing the export again changes nothing.
void TestImport::anyTextIsStableAfterOnePass()
{
    // Besides whole tags the list holds halves of tags, single quotes and brackets, so that chance
    // puts together tags which are unfinished, nested or broken by a line end.
    static const QStringList Pieces{u"<BR>"_qs, u"<br/>"_qs, u"<DIV ALIGN=\""_qs, u"<DIV ALIGN=RIGHT>"_qs, u"</DIV>"_qs,
                                    u"<FONT COLOR=\"FF0000\" FACE=\"2\">"_qs, u"<FONT FACE='9' SIZE=2>"_qs, u"</FONT>"_qs,
                                    u"<FONT "_qs, u"<BR "_qs, u"\""_qs, u"'"_qs, u"<"_qs, u">"_qs, u"/"_qs, u"\r\n"_qs,
                                    u"\r"_qs, u"\n"_qs, u"\u2028"_qs, u"\u0000"_qs, QString(QChar(0xD800)), u"\uFFFC"_qs, u"&amp;"_qs,
                                    u" "_qs, u"x"_qs, u"ö"_qs, u"="_qs};
    // A fixed seed gives the same 20,000 inputs on each run.
    QRandomGenerator random(7);
    for (int round = 0; round < 20000; ++round) {
        // Found by fuzzing: a tag kept as text, and a tag inside it that reaches past its end.
        QString input = round == 0 ? u"<<DIV ALIGN=\"\u433c<FONT COLOR=\">><font color=#00ff00 face=2>a<FONT FACE=\"9\" SIZE=\"3\"><<DIV ALIGN=\"\u433c><FONT COLOR=\">\rZe<br/>"_qs : QString();
        // Round 0 uses the fixed input as it stands and adds no pieces. The later rounds start
        // empty and take up to 29.
        const int count = round == 0 ? 0 : random.bounded(30);
        for (int i = 0; i < count; ++i)
            input += Pieces[random.bounded(int(Pieces.size()))];
        // The first pass may change the input, for example by dropping stray tags, so the two
        // exports are compared with each other and not with the input.
        const QString once = ImportAndExport(input);
        const QString twice = ImportAndExport(once);
        if (once != twice)
            QFAIL(qPrintable(QStringLiteral("input %1\nonce  %2\ntwice %3").arg(Visible(input), Visible(once), Visible(twice))));
    }
}

void TestImport::reportListsTwentyAndCounts()
{
    QString markup;
    for (int i = 0; i < 25; ++i)
        markup += u"<FONT COLOR=\"123456\">x</FONT><BR>\r\n"_qs;
    const BookImport import = ReadBookMarkup(markup);
    // findingCount covers all 25 findings, although the report lists 20 and sums up the other five
    // in one line.
    QCOMPARE(import.findingCount(), 25);
    const QString report = ImportReportText(import);
    QVERIFY(report.contains(u"Zeile 20: unbekannter Farbcode „123456“"));
    QVERIFY(!report.contains(u"Zeile 21:"));
    QVERIFY(report.contains(u"… und 5 weitere."));
    // Cuts off the heading. The last blank line in the rest stands before the closing sentence, so
    // the comparison at the end can take the same list without that sentence.
    const QString findings = report.sliced(report.indexOf(u"Zeile 1:"_qs));
    QVERIFY(report.startsWith(u"Der Import hat nicht alles genau so übernommen, wie es im Text steht:\n\nZeile 1:"_qs));
    QVERIFY(findings.endsWith(u"… und 5 weitere.\n\nDas Buch enthält den Import; Rückgängig (Strg+Z) nimmt ihn zurück."_qs));
    // An opened file cannot be undone: its report has no closing line.
    QCOMPARE(ImportReportText(import, ImportReportOf::Opening),
             u"Das Öffnen hat nicht alles genau so übernommen, wie es im Text steht:\n\n"_qs
                 + findings.first(findings.lastIndexOf(u"\n\n"_qs)));
}

// Removed and replaced characters are counted in words that fit the count.
void TestImport::reportCountsCharacters_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("line");
    QTest::newRow("one control character") << u"a\u0001b<BR>"_qs << u"Zeile 1: ein Steuerzeichen (U+0001) entfernt."_qs;
    // The first character is the first in the text, not the lowest: U+0002 stands before the two
    // U+0001.
    QTest::newRow("three control characters")
        << u"a\u0002b\u0001\u0001<BR>"_qs << u"Zeile 1: 3 Steuerzeichen entfernt, das erste U+0002."_qs;
    QTest::newRow("one lone surrogate") << u"a"_qs + QChar(0xD800) + u"<BR>"_qs
                                        << u"Zeile 1: ein ungültiges Zeichen durch U+FFFD ersetzt."_qs;
    // A low half before the a and a high half before the tag do not form a pair, so both are
    // replaced and counted on one line.
    QTest::newRow("two lone surrogates") << QChar(0xDC00) + u"a"_qs + QChar(0xD800) + u"<BR>"_qs
                                         << u"Zeile 1: 2 ungültige Zeichen durch U+FFFD ersetzt."_qs;
}

void TestImport::reportCountsCharacters()
{
    QFETCH(QString, markup);
    QFETCH(QString, line);
    // Splitting the report and looking for a whole line makes sure that nothing follows the
    // expected wording.
    const QStringList lines = ImportReportText(ReadBookMarkup(markup)).split(u'\n');
    QVERIFY2(lines.contains(line), qPrintable(lines.join(u'\n')));
}

// An excerpt of the text cut short ends with an ellipsis, and never inside a character.
void TestImport::reportCutsLongExcerpts_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("line");
    const QString malformed = u"Zeile 1: unvollständiges Tag als Text übernommen: "_qs;
    // "<FONT " has six characters, and with 34 x the tag is exactly as long as the longest
    // excerpt, 40. The rows work from this limit.
    const QString forty = u"<FONT "_qs + QString(34, u'x');
    // The excerpt stops at the line end and nothing of the line is left out, so there is no
    // ellipsis even though more text follows.
    QTest::newRow("tag to its line end") << forty + u"\r\nb<BR>"_qs << malformed + forty;
    QTest::newRow("tag to the text's end") << forty << malformed + forty;
    QTest::newRow("tag longer than the excerpt") << forty + u"yz"_qs << malformed + forty + u"…"_qs;
    // 39 characters are followed by a pair, so a cut at 40 would keep one half of it. The excerpt
    // ends before the pair instead.
    QTest::newRow("pair at the cut") << forty.chopped(1) + u"\U0001F600z"_qs << malformed + forty.chopped(1) + u"…"_qs;
    // A quoted value has the same limit: of 41 digits 40 are shown, followed by the ellipsis
    // inside the quotation marks.
    QTest::newRow("unknown colour") << u"<FONT COLOR=\""_qs + QString(41, u'1') + u"\">a</FONT>"_qs
                                    << u"Zeile 1: unbekannter Farbcode „"_qs + QString(40, u'1') + u"…“, automatische Farbe verwendet."_qs;
}

void TestImport::reportCutsLongExcerpts()
{
    QFETCH(QString, markup);
    QFETCH(QString, line);
    const QStringList lines = ImportReportText(ReadBookMarkup(markup)).split(u'\n');
    QVERIFY2(lines.contains(line), qPrintable(lines.join(u'\n')));
}

namespace {

// Replaces what is on the clipboard, so an export a test still needs has to be read before this is
// called.
void Import(TForm1 &window, const QString &text)
{
    QApplication::clipboard()->setText(text);
    // Ctrl+I while the edit pane has the focus, as the author presses it.
    QTest::keyClick(window.RichEdit1, Qt::Key_I, Qt::ControlModifier);
}

// Exporting overwrites the clipboard and leaves the window showing the export. A test that goes on
// typing or moving the caret triggers Bearbeiten1 first.
QString Exported(TForm1 &window)
{
    window.Exportieren1->trigger();
    return ClipboardText();
}

// The import's report, closed as the author closes it, with the window back in front; empty
// when there was none.
QString CloseReport(TForm1 &window)
{
    if (!window.ImportMessage)
        return QString();
    // The text has to be read before closing, because ImportMessage becomes null once the message
    // is gone. That may take until the event loop runs, hence the wait below.
    const QString text = window.ImportMessage->text();
    window.ImportMessage->close();
    if (!QTest::qWaitFor([&] { return !window.ImportMessage; }))
        return QString();
    window.activateWindow();
    // Without an active window the result is empty even though there was a report, and a caller
    // expecting findings then fails.
    return QTest::qWaitForWindowActive(&window) ? text : QString();
}

// Includes empty blocks, so a book whose markup ends with a BR shows an empty string at the end,
// written as {} in the expected lists.
QStringList PaneParagraphs(TForm1 &window)
{
    QStringList out;
    for (QTextBlock block = window.RichEdit1->document()->begin(); block.isValid(); block = block.next())
        out.append(block.text());
    return out;
}

// Writes the line through FormatBookLine, which the expected exports share, so they need no markup
// typed out by hand. It adds no line end, and a colour below 0 stands for the automatic one.
QString Line(QStringView text, int alignment, int font, int color)
{
    return FormatBookLine(text, BookFont[font].DisplayFont, BookAlignment[alignment].Alignment,
                          color < 0 ? clWindowText : BookColor[color].DisplayColor);
}

// Four paragraphs: a centred title, an empty one, a plain sentence and a right-aligned image tag.
// Together they cover an empty paragraph, the automatic colour and text that looks like a tag.
const QString WorkedExample = Line(u"Das Buch der Schatten", 1, 1, 4) + u"\r\n<BR>\r\n"_qs
                              + Line(u"Es war einmal ein König.", 0, 0, -1) + u"\r\n"_qs
                              + Line(TForm1::ImageTag, 2, 4, 2) + u"\r\n"_qs;

} // namespace

void TestImport::menuItem()
{
    const auto window = OpenWindow();
    // The file items come first, then a separator; another stands before "Beenden".
    const QList<QAction *> items = window->Datei1->actions().mid(7);
    QCOMPARE(items.size(), 5);
    QVERIFY(items[3]->isSeparator());
    QCOMPARE(items.mid(0, 3), (QList<QAction *>{window->Exportieren1, window->Bearbeiten1, window->Importieren1}));
    QCOMPARE(items[4], window->Beenden1);
    QCOMPARE(window->Importieren1->text(), u"&Importieren"_qs);
    QCOMPARE(window->Importieren1->shortcut().toString(QKeySequence::NativeText), u"Strg+I"_qs);
    // The command is reached through the menu and its shortcut and has no button in the tool bar.
    QVERIFY(!window->ToolBar1->actions().contains(window->Importieren1));
}

void TestImport::workedExampleRoundTripThroughWindow()
{
    QCOMPARE(WorkedExample.toUtf8().size(), 301); // the ö is two bytes here
    const auto window = OpenWindow();
    // Starts in the export view, so that the checks after the import show it switching back to the
    // edit pane.
    window->Exportieren1->trigger();
    QVERIFY(window->Memo1->isVisible());
    Import(*window, WorkedExample);

    QVERIFY(!window->ImportMessage);
    QVERIFY(!window->Memo1->isVisible());
    QVERIFY(window->ToolButton16->isChecked());
    QVERIFY(window->RichEdit1->hasFocus());
    const QTextCursor caret = window->RichEdit1->textCursor();
    // characterCount includes the closing paragraph separator, so the last caret position is one
    // less.
    QCOMPARE(caret.position(), window->RichEdit1->document()->characterCount() - 1);
    // The markup has four paragraphs, and the end of the last one opens a fifth, empty line where
    // the caret stands.
    QCOMPARE(window->StatusPanel->text(), u"Zeile: 5, Spalte: 1"_qs);
    QCOMPARE(PaneParagraphs(*window),
             (QStringList{u"Das Buch der Schatten"_qs, {}, u"Es war einmal ein König."_qs, TForm1::ImageTag.toString(), {}}));
    // The pane ends with an empty fifth paragraph that must not add a <BR> to the export, whereas
    // the empty second one must keep its own.
    QCOMPARE(Exported(*window), WorkedExample);

    // Exported, emptied, imported: the same book again.
    window->Bearbeiten1->trigger();
    QTest::keyClick(window->RichEdit1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->RichEdit1, Qt::Key_Delete);
    // An emptied document still counts its one paragraph separator.
    QCOMPARE(window->RichEdit1->document()->characterCount(), 1);
    // Pressed directly instead of through Import, because the clipboard still holds the export
    // made above, and that export is what should come back.
    QTest::keyClick(window->RichEdit1, Qt::Key_I, Qt::ControlModifier);
    QCOMPARE(Exported(*window), WorkedExample);
    // The first paragraph shows as the markup says.
    QTextCursor first(window->RichEdit1->document());
    // A cursor's charFormat describes the character before it, so it has to move past the first
    // letter.
    first.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(FaceName(first.charFormat(), {}), u"Arial Black"_qs);
    QCOMPARE(TextColor(first.charFormat()), clRed);
    QCOMPARE(first.blockFormat().alignment(), Qt::AlignHCenter);
}

void TestImport::importIntoMiddleOfParagraph()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"abcd"_qs);
    Click(*window, window->ToolButton3);
    QTextCursor cursor = window->RichEdit1->textCursor();
    // The caret stands between "ab" and "cd" in a centred paragraph, which Line writes as
    // alignment row 1 below.
    cursor.setPosition(2);
    window->RichEdit1->setTextCursor(cursor);

    Import(*window, Line(u"X", 2, 1, 4) + u"\r\n"_qs + Line(u"Y", 0, 2, 8) + u"\r\n"_qs);
    QCOMPARE(PaneParagraphs(*window), (QStringList{u"abX"_qs, u"Y"_qs, u"cd"_qs}));
    // "abX" and its separator take four positions, "Y" and its separator two, so 6 is the start of
    // "cd", right after the imported text.
    QCOMPARE(window->RichEdit1->textCursor().position(), 6);
    // Text before the caret keeps its paragraph, text after it ends up in the paragraph the
    // import ends in.
    QCOMPARE(Exported(*window), Line(u"abX", 1, 0, -1) + u"\r\n"_qs + Line(u"Y", 0, 2, 8) + u"\r\n"_qs
                                    + Line(u"cd", 1, 0, -1) + u"\r\n"_qs);
    // What the joined paragraph cannot keep is reported.
    QString report = CloseReport(*window);
    QVERIFY2(report.contains(u"Zeile 1: Ausrichtung wechselt im Absatz"_qs)
                 && report.contains(u"Zeile 1: Farbe oder Schrift wechselt im Absatz"_qs),
             qPrintable(report));

    // Without a paragraph end the import joins both halves.
    window->Bearbeiten1->trigger();
    cursor.setPosition(1);
    window->RichEdit1->setTextCursor(cursor);
    Import(*window, u"<FONT COLOR=\"0000FF\" FACE=\"3\">Z</FONT>"_qs);
    QCOMPARE(PaneParagraphs(*window), (QStringList{u"aZbX"_qs, u"Y"_qs, u"cd"_qs}));
    QCOMPARE(window->RichEdit1->textCursor().position(), 2);
    report = CloseReport(*window);
    // Markup without a paragraph end brings no alignment of its own into the centred paragraph, so
    // just the change of face and colour is reported.
    QVERIFY2(!report.contains(u"Ausrichtung"_qs) && report.contains(u"Zeile 1: Farbe oder Schrift wechselt im Absatz"_qs),
             qPrintable(report));

    // Text the markup writes in the paragraph's own face and colour joins it without a word:
    // black from the markup is the typed text's automatic colour there.
    window->Bearbeiten1->trigger();
    // Position 8 lies between c and d: "aZbX" takes 0 to 3, Y stands at 5, c at 7, with the
    // separators at 4 and 6.
    cursor.setPosition(8);
    window->RichEdit1->setTextCursor(cursor);
    Import(*window, u"<FONT COLOR=\"000000\" FACE=\"1\">W</FONT>"_qs);
    QCOMPARE(PaneParagraphs(*window), (QStringList{u"aZbX"_qs, u"Y"_qs, u"cWd"_qs}));
    QVERIFY(!window->ImportMessage);
}

void TestImport::joinedParagraphsReported_data()
{
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QStringList>("findings");
    const QString blueX = u"<DIV ALIGN=\"RIGHT\"><FONT COLOR=\"0000FF\" FACE=\"3\">X</FONT></DIV>"_qs;
    const QString blueY = u"<FONT COLOR=\"0000FF\" FACE=\"3\">Y</FONT>"_qs;
    const QString mixed = u"Farbe oder Schrift wechselt im Absatz; der Export schreibt nur die des Absatzanfangs."_qs;
    const QString aligned = u"Ausrichtung wechselt im Absatz; es gilt die des Absatzanfangs."_qs;
    // The imported piece is now what the paragraph begins with, so the export would write the red
    // text after it in blue. The DIV around it does not count, as no paragraph end comes with it.
    QTest::newRow("piece at the start") << 0 << blueX << QStringList{u"Zeile 1: "_qs + mixed};
    QTest::newRow("piece at the end") << 4 << blueX << QStringList{u"Zeile 1: "_qs + mixed};
    QTest::newRow("piece in the paragraph's own format at the start")
        << 0 << u"<FONT COLOR=\"FF0000\" FACE=\"1\">X</FONT>"_qs << QStringList{};
    // The BR keeps X and BBBB in separate paragraphs, each with one format, so nothing is lost.
    QTest::newRow("paragraph at the start") << 0 << blueX + u"<BR>\r\n"_qs << QStringList{};
    QTest::newRow("paragraph and piece at the start")
        << 0 << blueX + u"<BR>\r\n"_qs + blueY << QStringList{u"Zeile 2: "_qs + mixed};
    // X joins the end of the centred red paragraph and differs in both alignment and format. Y has
    // no text after it to join and is not reported.
    QTest::newRow("paragraph and piece at the end")
        << 4 << blueX + u"<BR>\r\n"_qs + blueY << QStringList{u"Zeile 1: "_qs + aligned, u"Zeile 1: "_qs + mixed};
}

// Markup that joins the author's paragraph at either end is reported where the export would
// write the paragraph otherwise than the pane shows it.
void TestImport::joinedParagraphsReported()
{
    QFETCH(int, caret);
    QFETCH(QString, markup);
    QFETCH(QStringList, findings);
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"BBBB"_qs);
    // Typing comes first, and Rot1 then colours the text already there. The row with FF0000 relies
    // on this to match the paragraph's format.
    window->Rot1->trigger();
    Click(*window, window->ToolButton3);
    QTextCursor cursor = window->RichEdit1->textCursor();
    cursor.setPosition(caret);
    window->RichEdit1->setTextCursor(cursor);
    Import(*window, markup);
    const QStringList lines = CloseReport(*window).split(u'\n');
    // Keeps the numbered findings and leaves out the heading and the closing sentence.
    const QStringList listed = lines.filter(QRegularExpression(u"^Zeile \\d+: "_qs));
    QCOMPARE(listed, findings);
    // Splitting an empty report gives one empty string, so more than one line means a message
    // appeared. This catches a report that opens without listing a finding.
    QCOMPARE(lines.size() > 1, !findings.isEmpty());
}

void TestImport::importReplacesSelectionAndUndoesInOneStep()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Hallo Welt\nzwei"_qs);
    const QString before = Exported(*window);
    window->Bearbeiten1->trigger();
    QTextCursor cursor = window->RichEdit1->textCursor();
    cursor.setPosition(6);
    // Selects from 6 to 13: "Welt", the paragraph separator and "zw". The import thus replaces
    // text across two paragraphs.
    cursor.setPosition(13, QTextCursor::KeepAnchor);
    window->RichEdit1->setTextCursor(cursor);

    Import(*window, Line(u"Buch", 0, 3, 6) + u"\r\n"_qs + Line(u"Ende", 2, 0, 0) + u"\r\n"_qs);
    QCOMPARE(PaneParagraphs(*window), (QStringList{u"Hallo Buch"_qs, u"Ende"_qs, u"ei"_qs}));
    // A single undo must take back both the removed selection and the inserted paragraphs.
    QTest::keyClick(window->RichEdit1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(PaneParagraphs(*window), (QStringList{u"Hallo Welt"_qs, u"zwei"_qs}));
    // Compares the export as well, because equal text would not show a lost alignment, face or
    // colour.
    QCOMPARE(Exported(*window), before);
    window->Bearbeiten1->trigger();
    QTest::keyClick(window->RichEdit1, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(PaneParagraphs(*window), (QStringList{u"Hallo Buch"_qs, u"Ende"_qs, u"ei"_qs}));
}

void TestImport::reportForUnknownCodes()
{
    const auto window = OpenWindow();
    // The second line has a valid tag with an attribute that is ignored, so the report has to give
    // the right line for each finding.
    Import(*window, u"<DIV ALIGN=\"RIGHT\"><FONT COLOR=\"123456\" FACE=\"9\">a</FONT></DIV><BR>\r\n"
                    u"<FONT SIZE=\"3\">b</FONT><BR>\r\n"_qs);
    QVERIFY(window->ImportMessage);
    QTRY_VERIFY(window->ImportMessage->isVisible());
    const QString text = window->ImportMessage->text();
    QVERIFY2(text.contains(u"Zeile 1: unbekannter Farbcode „123456“"), qPrintable(text));
    QVERIFY2(text.contains(u"Zeile 1: unbekannter Schriftcode „9“"), qPrintable(text));
    QVERIFY2(text.contains(u"Zeile 2: FONT SIZE ignoriert"), qPrintable(text));
    // The book already holds the import.
    QCOMPARE(PaneParagraphs(*window), (QStringList{u"a"_qs, u"b"_qs, {}}));
    QTest::keyClick(window->ImportMessage, Qt::Key_Return);
    QTRY_VERIFY(!window->ImportMessage);
    // No window manager here hands the keyboard back once the message closes.
    window->activateWindow();
    // The next import sends a key, and the shortcut needs an active window to respond.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    Import(*window, u"<FONT COLOR=\"ABCDEF\">c</FONT>"_qs);
    QVERIFY(window->ImportMessage);
    QTest::keyClick(window->ImportMessage, Qt::Key_Escape);
    QTRY_VERIFY(!window->ImportMessage);
    // The caret was left in the empty paragraph after b, so c fills that paragraph instead of
    // adding one.
    QCOMPARE(PaneParagraphs(*window), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
}

void TestImport::clipboardWithoutText_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("empty clipboard") << 0;
    QTest::newRow("empty text") << 1;
    QTest::newRow("only an image") << 2;
}

void TestImport::clipboardWithoutText()
{
    QFETCH(int, kind);
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"abc"_qs);
    // Taken before the attempt, so that an import without text can be shown to leave neither text
    // nor an empty undo step behind.
    const int undoSteps = window->RichEdit1->document()->availableUndoSteps();
    auto *data = new QMimeData;
    if (kind == 1)
        data->setText(QString());
    else if (kind == 2)
        data->setImageData(QImage(4, 4, QImage::Format_RGB32));
    // The clipboard takes ownership of data, so the test must not delete it. For kind 0 it is set
    // without any format.
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(window->RichEdit1, Qt::Key_I, Qt::ControlModifier);
    QVERIFY(window->ImportMessage);
    QVERIFY(window->ImportMessage->text().contains(u"keinen Text"));
    QCOMPARE(PaneParagraphs(*window), QStringList{u"abc"_qs});
    QCOMPARE(window->RichEdit1->document()->availableUndoSteps(), undoSteps);
    QTest::keyClick(window->ImportMessage, Qt::Key_Return);
    QTRY_VERIFY(!window->ImportMessage);
}

void TestImport::plainTextImportsAsParagraphs()
{
    const auto window = OpenWindow();
    Import(*window, u"eins\r\nzwei & <b>drei</b>"_qs);
    QCOMPARE(PaneParagraphs(*window), (QStringList{u"eins"_qs, u"zwei & <b>drei</b>"_qs}));
    QVERIFY(window->ImportMessage);
    // The text is imported all the same, and the message just tells the author that it was read as
    // plain text.
    QVERIFY(window->ImportMessage->text().contains(u"Kein Buch-Markup gefunden"));
    QTest::keyClick(window->ImportMessage, Qt::Key_Return);
    QTRY_VERIFY(!window->ImportMessage);
}

// The class is declared in a .cpp file, so the output of moc for it has to be included here, after
// the class is complete.
BUCH_TEST_MAIN(TestImport)
#include "tst_import.moc"
