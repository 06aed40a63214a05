/*
 * Checks how a document's paragraphs become book markup, and which text a paragraph may hold. The
 * lookups in the font, colour and alignment tables are tested first, then the line built from
 * their codes, then the joining of lines, and last the walk over a whole document. Most walk tests
 * build their expected markup with FormatBookLine and JoinBookMarkup, so they rely on the tests
 * that compare those two with literal strings; when several fail, look at the line and join tests
 * first. The remaining tests cover alignment and colour conversion, the cleaning of text and the
 * recognition of tags. Documents are local to their test, so no state passes from one test to the
 * next.
 */
#include "bookdocument.h"
#include "bookmarkup.h"
#include "bookstyle.h"
#include "markuptags.h"
#include "panetext.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

// Qt Test finds the tests as private slots. A slot ending in _data runs before the slot of the
// same name without the suffix and fills its table; the test then runs once per row. The two names
// must stay matched, and the types in addColumn must be those QFETCH asks for, or the test stops
// at run time.
class TestBook : public QObject
{
    Q_OBJECT

private slots:
    void findBookFont_data();
    void findBookFont();
    void findBookColor_data();
    void findBookColor();
    void findBookAlignment_data();
    void findBookAlignment();
    void tablesAreConsistent();
    void formatBookLine_data();
    void formatBookLine();
    void joinBookMarkup();
    void walk_data();
    void walk();
    void walkReadsFirstPositionOfMixedParagraph();
    void walkWorkedExample();
    void walkLongParagraphWhole();
    void conversions_data();
    void conversions();
    void holdableText_data();
    void holdableText();
    void firstUnholdable_data();
    void firstUnholdable();
    void holdsTagText_data();
    void holdsTagText();
};

using Row = std::optional<int>;

// The hits are generated from BookFont itself, so a font added to the table is tested without a
// change here. Two rows with the same display font would fail, because one name cannot give two
// row numbers.
void TestBook::findBookFont_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Row>("row");
    for (int row = 0; row < int(BookFont.size()); ++row)
        QTest::addRow("%s", qPrintable(BookFont[row].DisplayFont.toString())) << BookFont[row].DisplayFont.toString() << Row(row);
    // The match is exact: a difference in case or one trailing blank is a miss. A miss is an empty
    // optional, which stays distinct from row 0, a valid hit.
    QTest::newRow("lower case") << QStringLiteral("times new roman") << Row();
    QTest::newRow("trailing blank") << QStringLiteral("Times New Roman ") << Row();
    QTest::newRow("other font") << QStringLiteral("Arial") << Row();
    QTest::newRow("empty") << QString() << Row();
}

void TestBook::findBookFont()
{
    QFETCH(QString, name);
    QFETCH(Row, row);
    QCOMPARE(FindBookFont(name), row);
}

void TestBook::findBookColor_data()
{
    QTest::addColumn<TColor>("color");
    QTest::addColumn<Row>("row");
    for (int row = 0; row < int(BookColor.size()); ++row)
        QTest::addRow("%s", qPrintable(BookColor[row].Caption.toString())) << BookColor[row].DisplayColor << Row(row);
    // The default text colour has no row of its own. FormatBookLine still has to write a code for
    // it, and formatBookLine_data expects 000000.
    QTest::newRow("clWindowText") << clWindowText << Row();
    // The search compares screen colours, not codes. Code 00FF00 belongs to the row at index 6,
    // the seventh, yet looking up the colour with those same RGB values finds nothing.
    QTest::newRow("clLime, whose code row 7 writes") << clLime << Row();
    // The whole value is compared. The low three bytes here equal clRed, but the set high byte
    // makes it a miss.
    QTest::newRow("red with high byte") << TColor(0x010000FF) << Row();
}

void TestBook::findBookColor()
{
    QFETCH(TColor, color);
    QFETCH(Row, row);
    QCOMPARE(FindBookColor(color), row);
}

void TestBook::findBookAlignment_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("keyword");
    QTest::newRow("left") << int(taLeftJustify) << QStringLiteral("LEFT");
    QTest::newRow("centre") << int(taCenter) << QStringLiteral("CENTER");
    QTest::newRow("right") << int(taRightJustify) << QStringLiteral("RIGHT");
    // Values outside the three alignments fall back to RIGHT, not to LEFT as one might expect.
    QTest::newRow("255") << 255 << QStringLiteral("RIGHT");
    QTest::newRow("-1") << -1 << QStringLiteral("RIGHT");
}

void TestBook::findBookAlignment()
{
    QFETCH(int, alignment);
    QFETCH(QString, keyword);
    // The result indexes the table without a check, so FindBookAlignment must give a valid row for
    // whatever number it gets. That is why it returns a plain row and not an optional like the
    // other two lookups.
    QCOMPARE(BookAlignment[FindBookAlignment(alignment)].Keyword.toString(), keyword);
}

void TestBook::tablesAreConsistent()
{
    // The face code is the row number counted from one, so moving or inserting a font row without
    // renumbering fails here.
    for (int row = 0; row < int(BookFont.size()); ++row)
        QCOMPARE(BookFont[row].FaceCode.toString(), QString::number(row + 1));
    for (int row = 0; row < int(BookAlignment.size()); ++row)
        QCOMPARE(FindBookAlignment(BookAlignment[row].Alignment), row);
    // The two codes the game expects that do not follow from the screen colour.
    QCOMPARE(BookColor[2].ColorCode.toString(), QStringLiteral("CCCCCC"));
    QCOMPARE(BookColor[6].ColorCode.toString(), QStringLiteral("00FF00"));
    for (const BookColorRow &row : BookColor) {
        // Silver and green are left out because their codes differ from their screen colours; the
        // two comparisons above the loop pin those codes instead.
        if (row.DisplayColor == clSilver || row.DisplayColor == clGreen)
            continue;
        const TColor c = row.DisplayColor;
        // A TColor keeps red in its lowest byte and blue in its third, while the code is written
        // red first. For clRed, 0x0000FF, the three parts are ff, 00 and 00, giving FF0000 after
        // toUpper.
        const QString rgb = QStringLiteral("%1%2%3")
                                .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
                                .arg(c >> 8 & 0xFF, 2, 16, QLatin1Char('0'))
                                .arg(c >> 16 & 0xFF, 2, 16, QLatin1Char('0'))
                                .toUpper();
        QCOMPARE(row.ColorCode.toString(), rgb);
    }
}

void TestBook::formatBookLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("font");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<TColor>("color");
    QTest::addColumn<QString>("line");

    // An empty paragraph becomes a bare break, and its font, alignment and colour are dropped.
    QTest::newRow("empty, any attributes") << QString() << QStringLiteral("Arial Black") << int(taCenter) << clRed
                                           << QStringLiteral("<BR>");
    QTest::newRow("one blank, start attributes")
        << QStringLiteral(" ") << QStringLiteral("Times New Roman") << int(taLeftJustify) << clWindowText
        << QStringLiteral("<DIV ALIGN=\"LEFT\"><FONT COLOR=\"000000\" FACE=\"1\"> </FONT></DIV><BR>");
    // A font or colour missing from the tables does not fail; the line gets FACE 1 and colour
    // 000000.
    QTest::newRow("unknown font and colour")
        << QStringLiteral("x") << QStringLiteral("Comic Sans") << int(taRightJustify) << clLime
        << QStringLiteral("<DIV ALIGN=\"RIGHT\"><FONT COLOR=\"000000\" FACE=\"1\">x</FONT></DIV><BR>");
    // The text goes into the line as it stands, so tags the author typed reach the markup as tags.
    // Escaping them would break books that rely on this, such as the IMG line in
    // walkWorkedExample.
    QTest::newRow("markup in the text, unescaped")
        << QStringLiteral("<DIV ALIGN=\"LEFT\">&amp; \"q\"</DIV><BR>") << QStringLiteral("Daedric") << int(taCenter)
        << clSilver
        << QStringLiteral("<DIV ALIGN=\"CENTER\"><FONT COLOR=\"CCCCCC\" FACE=\"4\"><DIV ALIGN=\"LEFT\">&amp; \"q\"</DIV><BR></FONT></DIV><BR>");
    QTest::newRow("blanks and tabs kept")
        << QStringLiteral("\t a  b ") << QStringLiteral("Tahoma") << 255 << clGreen
        << QStringLiteral("<DIV ALIGN=\"RIGHT\"><FONT COLOR=\"00FF00\" FACE=\"3\">\t a  b </FONT></DIV><BR>");
    QTest::newRow("umlaut") << QStringLiteral("König") << QStringLiteral("Courier New") << int(taLeftJustify) << clFuchsia
                            << QStringLiteral("<DIV ALIGN=\"LEFT\"><FONT COLOR=\"FF00FF\" FACE=\"5\">König</FONT></DIV><BR>");
}

void TestBook::formatBookLine()
{
    QFETCH(QString, text);
    QFETCH(QString, font);
    QFETCH(int, alignment);
    QFETCH(TColor, color);
    QFETCH(QString, line);
    QCOMPARE(FormatBookLine(text, font, alignment, color), line);
    if (!text.isEmpty()) {
        // The fixed parts, the six-digit colour and the one-digit face come to 61 characters, and
        // the keyword adds 4, 6 or 5 for LEFT, CENTER or RIGHT. A two-digit face code would upset
        // these sums.
        const int extra = alignment == taLeftJustify ? 65 : alignment == taCenter ? 67 : 66;
        QCOMPARE(line.size() - text.size(), extra);
    }
}

void TestBook::joinBookMarkup()
{
    // No lines give an empty string, not a lone CR LF. Otherwise CR LF ends each line, the last
    // one included, so it is a terminator and not a separator.
    QCOMPARE(JoinBookMarkup({}), QString());
    QCOMPARE(JoinBookMarkup({QStringLiteral("a"), QStringLiteral("<BR>"), QStringLiteral("c")}),
             QStringLiteral("a\r\n<BR>\r\nc\r\n"));
}

// Builds a document with plain text; "\n" ends a paragraph.
static void setText(QTextDocument &doc, const QString &text)
{
    // Text inserted without a family of its own takes this default, the font whose face code is 1.
    doc.setDefaultFont(QFont(QStringLiteral("Times New Roman"), 16));
    QTextCursor(&doc).insertText(text);
}

// The expected line for a paragraph with no formatting of its own: left, colour 000000, face 1.
static QString leftLine(const QString &text)
{
    return FormatBookLine(text, u"Times New Roman", taLeftJustify, clWindowText);
}

void TestBook::walk_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty book") << QString() << QStringList();
    QTest::newRow("one paragraph, no break") << QStringLiteral("A") << QStringList{leftLine(u"A"_qs)};
    // The break opens a second, empty paragraph, and a last paragraph that is empty is not
    // written. The book therefore gives the same markup with or without the final break.
    QTest::newRow("A and a break") << QStringLiteral("A\n") << QStringList{leftLine(u"A"_qs)};
    QTest::newRow("A and two breaks") << QStringLiteral("A\n\n") << QStringList{leftLine(u"A"_qs), u"<BR>"_qs};
    // Three breaks make four empty paragraphs. Only the last is left out, so three lines remain;
    // dropping all the empty ones at the end would lose blank lines the author wanted.
    QTest::newRow("three breaks only") << QStringLiteral("\n\n\n") << QStringList{u"<BR>"_qs, u"<BR>"_qs, u"<BR>"_qs};
    QTest::newRow("middle empty") << QStringLiteral("a\n\nc")
                                  << QStringList{leftLine(u"a"_qs), u"<BR>"_qs, leftLine(u"c"_qs)};
    // Blanks count as text, so this paragraph gets a full line and not a bare break.
    QTest::newRow("blanks only") << QStringLiteral("   ") << QStringList{leftLine(u"   "_qs)};
}

void TestBook::walk()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QTextDocument doc;
    setText(doc, text);
    QCOMPARE(BookMarkup(doc), JoinBookMarkup(lines));
}

void TestBook::walkReadsFirstPositionOfMixedParagraph()
{
    QTextDocument doc;
    setText(doc, QString());
    QTextCursor cursor(&doc);
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    red.setFontFamilies({QStringLiteral("Daedric")});
    QTextCharFormat yellow;
    yellow.setForeground(QColor(255, 255, 0));
    yellow.setFontFamilies({QStringLiteral("Tahoma")});
    // A line has room for one font and one colour, and the paragraph's first character decides
    // both. The second paragraph swaps the two formats, so a walk that read the last character, or
    // kept the first paragraph's format, would fail.
    cursor.insertText(QStringLiteral("Rot "), red);
    cursor.insertText(QStringLiteral("und gelb"), yellow);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("Gelb "), yellow);
    cursor.insertText(QStringLiteral("und rot"), red);
    QCOMPARE(BookMarkup(doc), JoinBookMarkup({FormatBookLine(u"Rot und gelb", u"Daedric", taLeftJustify, clRed),
                                              FormatBookLine(u"Gelb und rot", u"Tahoma", taLeftJustify, clYellow)}));
}

void TestBook::walkWorkedExample()
{
    QTextDocument doc;
    setText(doc, QString());
    QTextCursor cursor(&doc);
    const auto paragraph = [&](const QString &text, Qt::Alignment alignment, const QString &family, const QColor &color) {
        QTextBlockFormat block;
        block.setAlignment(alignment);
        // A new block inherits the format of the one before it. Setting the block format afresh
        // keeps the heading's centring from running on into the following paragraphs.
        cursor.setBlockFormat(block);
        QTextCharFormat format;
        if (!family.isEmpty())
            format.setFontFamilies({family});
        if (color.isValid())
            format.setForeground(color);
        // With an empty text nothing is inserted and the block stays empty, which gives the bare
        // break in the second line.
        cursor.insertText(text, format);
    };
    paragraph(QStringLiteral("Das Buch der Schatten"), Qt::AlignHCenter, QStringLiteral("Arial Black"), QColor(255, 0, 0));
    cursor.insertBlock();
    paragraph(QString(), Qt::AlignLeft, QString(), QColor());
    cursor.insertBlock();
    paragraph(QStringLiteral("Es war einmal ein König."), Qt::AlignLeft, QString(), QColor());
    cursor.insertBlock();
    paragraph(QStringLiteral("<IMG SRC=\"test.dds\" WIDTH=\"128\" HEIGHT=\"128\">"), Qt::AlignRight,
              QStringLiteral("Courier New"), QColor(0xC0, 0xC0, 0xC0));

    const QString expected = QStringLiteral(
        "<DIV ALIGN=\"CENTER\"><FONT COLOR=\"FF0000\" FACE=\"2\">Das Buch der Schatten</FONT></DIV><BR>\r\n"
        "<BR>\r\n"
        "<DIV ALIGN=\"LEFT\"><FONT COLOR=\"000000\" FACE=\"1\">Es war einmal ein König.</FONT></DIV><BR>\r\n"
        "<DIV ALIGN=\"RIGHT\"><FONT COLOR=\"CCCCCC\" FACE=\"5\"><IMG SRC=\"test.dds\" WIDTH=\"128\" HEIGHT=\"128\"></FONT></DIV><BR>\r\n");
    const QString markup = BookMarkup(doc);
    QCOMPARE(markup, expected);
    // The four lines with their CR LF are 90, 6, 91 and 113 characters long. The first is 21 of
    // text, 67 around it and 2 for the line end.
    QCOMPARE(markup.size(), 300);
}

void TestBook::walkLongParagraphWhole()
{
    QTextDocument doc;
    const QString longText(10000, u'x');
    setText(doc, longText + u"\nnext"_qs);
    QTextCursor cursor(&doc);
    // Going to the end and then back to the start of the block selects just "next", so the red
    // does not touch the long paragraph.
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    cursor.mergeCharFormat(red);
    QCOMPARE(BookMarkup(doc), JoinBookMarkup({leftLine(longText), FormatBookLine(u"next", u"Times New Roman", taLeftJustify, clRed)}));
}

void TestBook::conversions_data()
{
    QTest::addColumn<int>("qtAlignment");
    QTest::addColumn<int>("alignment");
    QTest::newRow("unset") << 0 << int(taLeftJustify);
    QTest::newRow("left") << int(Qt::AlignLeft) << int(taLeftJustify);
    // The markup has no keyword for justified text, so it is treated as left, as is an unset
    // alignment.
    QTest::newRow("justify") << int(Qt::AlignJustify) << int(taLeftJustify);
    QTest::newRow("centre") << int(Qt::AlignHCenter) << int(taCenter);
    QTest::newRow("right") << int(Qt::AlignRight) << int(taRightJustify);
    QTest::newRow("absolute right") << int(Qt::AlignRight | Qt::AlignAbsolute) << int(taRightJustify);
}

void TestBook::conversions()
{
    QFETCH(int, qtAlignment);
    QFETCH(int, alignment);
    QCOMPARE(int(ToTAlignment(Qt::Alignment(qtAlignment))), alignment);
    for (const BookColorRow &row : BookColor)
        QCOMPARE(ToTColor(ToQColor(row.DisplayColor)), row.DisplayColor);
    // The round trip above would also pass if both directions swapped red and blue. This colour
    // has three different bytes and pins the order: red 0x12 must land in the lowest byte.
    QCOMPARE(ToTColor(QColor(0x12, 0x34, 0x56)), TColor(0x00563412));
}

void TestBook::holdableText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("keepLineEnds");
    // Null when the cleaner leaves the text as it is.
    QTest::addColumn<QString>("expected");
    // Each entry gives the position in the text before cleaning, then the character, with
    // "replaced" in between when it was exchanged and not removed.
    QTest::addColumn<QStringList>("changes");
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const QString pair = QString(high) + low;
    QTest::newRow("tab, line ends, pairs, no-break space and separators are held")
        << u"a\tb\r\nc\u00A0\u2028\u2029"_qs + pair << true << QString() << QStringList();
    // The no-break space, U+00A0, comes directly after the last C1 control, U+009F, and must
    // survive; this guards the upper end of the removed range.
    QTest::newRow("C0 controls, DEL and C1 controls removed")
        << u"\u0000a\u001Fb\u007F\u0080c\u0085\u009F\u00A0"_qs << true << u"abc\u00A0"_qs
        << QStringList{u"0 U+0000"_qs, u"2 U+001F"_qs, u"4 U+007F"_qs, u"5 U+0080"_qs, u"7 U+0085"_qs, u"8 U+009F"_qs};
    QTest::newRow("object and frame marks removed")
        << u"a\uFFFCb\uFDD0\uFDD1"_qs << true << u"ab"_qs
        << QStringList{u"1 U+FFFC"_qs, u"3 U+FDD0"_qs, u"4 U+FDD1"_qs};
    QTest::newRow("line ends removed where they end no paragraph")
        << u"a\r\nb\tc"_qs << false << u"ab\tc"_qs << QStringList{u"1 U+000D"_qs, u"2 U+000A"_qs};
    // Halves without a partner become U+FFFD, one for one. A low half followed by a high half is
    // no pair, so positions 2 and 3 are replaced separately.
    QTest::newRow("lone and reversed halves replaced")
        << QString(low) + u'a' + low + high + u'b' + high << true << u"\uFFFDa\uFFFD\uFFFDb\uFFFD"_qs
        << QStringList{u"0 replaced U+DE00"_qs, u"2 replaced U+DE00"_qs, u"3 replaced U+D83D"_qs, u"5 replaced U+D83D"_qs};
    // Removing the control between them must not make a new character of two halves.
    QTest::newRow("halves apart stay apart")
        << QString(high) + u'\u0001' + low << true << u"\uFFFD\uFFFD"_qs
        << QStringList{u"0 replaced U+D83D"_qs, u"1 U+0001"_qs, u"2 replaced U+DE00"_qs};
}

void TestBook::holdableText()
{
    QFETCH(QString, text);
    QFETCH(bool, keepLineEnds);
    QFETCH(QString, expected);
    QFETCH(QStringList, changes);
    QStringList reported;
    const std::optional<QString> cleaned =
        HoldableText(text, keepLineEnds ? LineEnds::Kept : LineEnds::Dropped, [&](const PaneTextChange &change) {
            reported.append(QStringLiteral("%1 %2U+%3")
                                .arg(change.at)
                                .arg(change.replaced ? u"replaced "_qs : QString())
                                .arg(QString::number(change.character, 16).toUpper().rightJustified(4, u'0')));
        });
    // An empty optional means nothing had to change, which the table expresses as a null string.
    // Text that was cleaned must come back as a value.
    QCOMPARE(cleaned.has_value(), !expected.isNull());
    if (cleaned)
        QCOMPARE(*cleaned, expected);
    QCOMPARE(reported, changes);
    // The single-character checks must agree with the cleaner: a position counts as unholdable or
    // as a lone half exactly when a change was reported there. The blank after the number keeps
    // position 1 from matching an entry for position 10.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool unholdable = IsUnholdable(text[i].unicode(), keepLineEnds ? LineEnds::Kept : LineEnds::Dropped);
        QCOMPARE(unholdable || IsLoneSurrogate(text, i),
                 std::any_of(changes.cbegin(), changes.cend(),
                             [i](const QString &change) { return change.startsWith(QString::number(i) + u' '); }));
    }
}

void TestBook::firstUnholdable_data()
{
    QTest::addColumn<QString>("paragraph");
    QTest::addColumn<int>("first");
    // When everything can be held the result is the text's length in UTF-16 units: the character
    // beyond U+FFFF counts as two, which makes seven.
    QTest::newRow("held whole") << u"a\tb\u00A0\U0001F600c"_qs << 7;
    QTest::newRow("C1 control") << u"ab\u009F"_qs << 2;
    // Zero here is the length, but for a text whose first character is unholdable it is a
    // position. A caller has to compare the result with the size to tell them apart.
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("line end") << u"ab\nc"_qs << 2;
    // Stricter than HoldableText with line ends kept, which lets U+2028 and U+2029 through.
    QTest::newRow("line separator") << u"ab\u2028"_qs << 2;
    QTest::newRow("paragraph separator") << u"\u2029"_qs << 0;
    QTest::newRow("DEL") << u"a\u007F"_qs << 1;
    QTest::newRow("object mark") << u"a\uFFFC"_qs << 1;
    QTest::newRow("high half at the end") << u"ab"_qs + QChar(0xD83D) << 2;
    QTest::newRow("low half first") << QString(QChar(0xDE00)) + u"a"_qs << 0;
}

// One paragraph's text as the pane and the recovery copy hold it: no line end of any kind.
void TestBook::firstUnholdable()
{
    QFETCH(QString, paragraph);
    QFETCH(int, first);
    QCOMPARE(FirstUnholdable(paragraph), qsizetype(first));
}

void TestBook::holdsTagText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("holds");
    QTest::newRow("plain text") << u"a < b > c"_qs << false;
    QTest::newRow("line break") << u"eins<br>zwei"_qs << true;
    QTest::newRow("closing tag with a blank") << u"</DIV >"_qs << true;
    // The closing bracket is not needed: a known name followed by a blank is enough, in any mix of
    // upper and lower case.
    QTest::newRow("tag cut before its end") << u"<Font color"_qs << true;
    QTest::newRow("self-closing") << u"<bR/>"_qs << true;
    // The name must end where the known one does, so a longer name that merely begins with "br"
    // does not count.
    QTest::newRow("longer name") << u"<bra>"_qs << false;
    QTest::newRow("other tag") << u"<b>fett</b>"_qs << false;
    // The reader reads on after the name; nothing follows it here.
    QTest::newRow("name at the end") << u"a<br"_qs << false;
    // Only some characters end a tag name, and the no-break space is not one of them, although it
    // looks like a blank.
    QTest::newRow("no-break space after the name") << u"<br\u00A0>"_qs << false;
}

// Text that the reader would take for one of its tags, found by the reader's own rule.
void TestBook::holdsTagText()
{
    QFETCH(QString, text);
    QFETCH(bool, holds);
    QCOMPARE(HoldsTagText(text), holds);
}

QTEST_GUILESS_MAIN(TestBook)
#include "tst_book.moc"
