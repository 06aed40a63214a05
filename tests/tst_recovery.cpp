// The recovery copy: books read from a document, written to bytes and back, and into a fresh
// document; damaged and hostile copies; and the decoding of book files.

#include "panedocument.h"
#include "bookdocument.h"
#include "bookfile.h"
#include "bookrecovery.h"
#include "bookstyle.h"

#include <QFile>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtEndian>

#include <memory>
#include <optional>

namespace {

// A run as the pane holds it: text in a face and colour, each optional.
struct Run {
    QString text;
    // An unset face and an empty one are different here: the first leaves the font family out of
    // the format, the second sets an empty family name, and the two count as separate formats.
    std::optional<QString> face;
    // The alpha is part of the colour, so a half-transparent pasted colour such as qRgba(18, 52,
    // 86, 128) has to come back with its 128.
    std::optional<QRgb> color;
};

// No runs means an empty paragraph. Neighbouring runs of one format may stand here apart; Expected
// joins them.
struct Paragraph {
    TAlignment alignment = taLeftJustify;
    QList<Run> runs;
};

using Book = QList<Paragraph>;

// The row is not checked, so callers must stay inside the BookFont table.
QString Face(int row)
{
    return BookFont[row].DisplayFont.toString();
}

QRgb Color(int row)
{
    return ToQColor(BookColor[row].DisplayColor).rgba();
}

// The document the pane would hold: formats as its commands and paste set them.
std::unique_ptr<QTextDocument> DocumentOf(const Book &book, bool indexed)
{
    // With the index, ReadRecoveryBook takes its runs from the paragraph format index; the bare
    // QTextDocument makes it go through the fragments. The tests compare the two ways.
    auto document = indexed ? PaneLikeDocument() : std::make_unique<QTextDocument>();
    if (!indexed)
        document->setDefaultFont(QFont(BookFont[0].DisplayFont.toString(), 16));
    QTextCursor cursor(document.get());
    // One edit, so a long paragraph is laid out once, not once per run.
    cursor.beginEditBlock();
    for (qsizetype i = 0; i < book.size(); ++i) {
        // A new QTextDocument already holds one block, so the first paragraph only formats it;
        // inserting there too would leave an extra empty paragraph in front. The later blocks are
        // inserted with an empty character format, as otherwise an empty paragraph would take over
        // the last run's format and read back with a run of its own.
        QTextBlockFormat block;
        block.setAlignment(ToQtAlignment(book[i].alignment));
        if (i == 0)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block, QTextCharFormat());
        for (const Run &run : book[i].runs) {
            // A fresh format for each run keeps the face or colour of the run before from leaking
            // into one that sets neither.
            QTextCharFormat format;
            if (run.face)
                format.setFontFamilies({*run.face});
            if (run.color)
                format.setForeground(QColor::fromRgba(*run.color));
            cursor.insertText(run.text, format);
        }
    }
    cursor.endEditBlock();
    return document;
}

// What ReadRecoveryBook must give for the book, worked out from its description alone.
RecoveryBook Expected(const Book &book)
{
    RecoveryBook out;
    for (const Paragraph &paragraph : book) {
        RecoveryParagraph p{paragraph.alignment, 0, 0};
        for (const Run &run : paragraph.runs) {
            const RecoveryFormat format{run.face, run.color};
            // Formats are numbered by first use and shared by the whole book. In SmallBook the
            // face of "Ab" becomes 0, the colour of "\tc" becomes 1, and "d" in the last paragraph
            // uses 0 again.
            qsizetype index = out.formats.indexOf(format);
            if (index < 0) {
                index = out.formats.size();
                out.formats.append(format);
            }
            out.text += run.text;
            p.length += run.text.size();
            // Runs join only inside a paragraph. The check of p.runs stops the first run of a
            // paragraph from growing the last run of the paragraph before when both have the same
            // format.
            if (p.runs > 0 && out.runs.constLast().format == index) {
                out.runs.last().length += run.text.size();
            } else {
                out.runs.append({run.text.size(), index});
                ++p.runs;
            }
        }
        // The text holds no separators, so the paragraph lengths alone say where one paragraph
        // ends; their sum is the length of the text.
        out.paragraphs.append(p);
    }
    return out;
}

// Compares what a document can tell and leaves out the session fields (path, selection, scroll,
// file data), which tests have to check themselves.
void CompareContent(const RecoveryBook &actual, const RecoveryBook &expected)
{
    QCOMPARE(actual.text, expected.text);
    QCOMPARE(actual.paragraphs, expected.paragraphs);
    QCOMPARE(actual.runs, expected.runs);
    QCOMPARE(actual.formats, expected.formats);
}

// Little-endian pieces of a copy, put together by hand after the documented layout.
struct Bytes {
    QByteArray data;

    // Returns the object itself, as the other writers do, so that a copy can be written as one
    // chain in the order of its bytes.
    Bytes &u8(quint8 value)
    {
        data.append(char(value));
        return *this;
    }
    Bytes &u32(quint32 value)
    {
        // qToLittleEndian fixes the byte order whatever the host's is, so the handmade copies are
        // the same on each platform.
        char raw[4];
        qToLittleEndian(value, raw);
        data.append(raw, 4);
        return *this;
    }
    Bytes &u64(quint64 value)
    {
        char raw[8];
        qToLittleEndian(value, raw);
        data.append(raw, 8);
        return *this;
    }
    Bytes &str(QStringView text)
    {
        // The length counts UTF-16 units, not bytes or characters: "x" gives 01 00 00 00 78 00,
        // and U+1F600 has length 2.
        u32(quint32(text.size()));
        for (const QChar c : text)
            u8(quint8(c.unicode() & 0xFF)).u8(quint8(c.unicode() >> 8));
        return *this;
    }
};

// The session part of a copy with the selection at the start and nothing else set.
Bytes PlainSession()
{
    Bytes b;
    // In order: modified flag, anchor, caret, scroll, file size, flag for the file time, the time
    // in milliseconds, generation, path. A file size of -1 is written as 64 set bits. The whole
    // part takes 42 bytes.
    b.u8(0).u32(0).u32(0).u32(0).u64(quint64(-1)).u8(0).u64(0).u64(0).str(u"");
    return b;
}

QByteArray Header(quint32 version, quint64 total)
{
    Bytes b;
    // Eight bytes of magic, four of version, eight of total length and four of checksum make the
    // 24 bytes of the header. The checksum covers the 20 bytes before it, so a header can be
    // checked without its body.
    b.data = QByteArrayLiteral("TBKOPIE\n");
    b.u32(version).u64(total);
    return b.u32(RecoveryChecksum(b.data)).data;
}

// A whole copy around a body, with its length, checksums and end marker right.
QByteArray CopyOf(const QByteArray &body, quint32 version = 2)
{
    // The total counts the whole copy: 24 bytes of header, the body, then 12 for the closing
    // checksum (4) and the end marker (8). A body of 4 bytes gives 40.
    QByteArray bytes = Header(version, quint64(24 + body.size() + 12)) + body;
    Bytes b{bytes};
    // This checksum runs over header and body together, the header's own checksum included, but
    // not over the end marker.
    b.u32(RecoveryChecksum(bytes));
    return b.data + QByteArrayLiteral("\nTBENDE\n");
}

// A small book with two formats, an empty paragraph and a tab, and its copy.
RecoveryBook SmallBook()
{
    // Gives the text "Ab\tcd" with paragraph lengths 4, 0 and 1, and the runs (2, format 0), (2,
    // format 1) and (1, format 0). layoutAsDocumented spells out these numbers byte by byte, so a
    // change here needs one there.
    const auto document = DocumentOf({{taCenter, {{u"Ab"_qs, Face(3), {}}, {u"\tc"_qs, {}, Color(4)}}},
                                      {taLeftJustify, {}},
                                      {taRightJustify, {{u"d"_qs, Face(3), {}}}}},
                                     true);
    RecoveryBook book = ReadRecoveryBook(*document);
    book.filePath = u"/home/autor/Bücher/Turm.txt"_qs;
    book.modified = true;
    book.anchor = 1;
    // Positions count the paragraph separators as a document does: after "Ab\tc" comes 4, the
    // empty paragraph is 5, and 6 stands before the "d". The last valid position is 7.
    book.position = 6;
    book.scroll = 40;
    book.fileSize = 123;
    // The odd 123 milliseconds show whether the time keeps more than whole seconds.
    book.fileModified = QDateTime::fromMSecsSinceEpoch(1765800000123, Qt::UTC);
    book.generation = 7;
    return book;
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a slot ending in _data first, to
// fill the table for the slot of the same name without the ending.
class TestRecovery : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void indexedReadFollowsEdits();
    void sessionFieldsSurvive();
    void layoutAsDocumented();
    void seedsFromAnotherWriter_data();
    void seedsFromAnotherWriter();
    void encodeMakesAnyBookReadable();
    void everyTruncationIsTruncated();
    void everyByteFlipIsRejected();
    void newerVersion();
    void emptyParagraphKeepsItsFormat();
    void hostileCopies_data();
    void hostileCopies();
    void copyWithC1ControlsReads();
    void bookFile_data();
    void bookFile();
    void bookFileEncoding();
};

void TestRecovery::roundTrip_data()
{
    QTest::addColumn<Book>("book");
    QTest::addColumn<bool>("indexed");

    Book fonts;
    // One paragraph for each table row, so a font added to BookFont is tested without a change
    // here.
    for (int row = 0; row < int(BookFont.size()); ++row)
        fonts.append({taLeftJustify, {{u"Schrift "_qs + QString::number(row), Face(row), {}}}});
    Book colors;
    for (int row = 0; row < int(BookColor.size()); ++row)
        colors.append({taCenter, {{u"Farbe "_qs + QString::number(row), {}, Color(row)}}});
    Book both;
    // Takes rows 0 to 4 of the fonts and 0 to 9 of the colours, so the tables must have at least
    // that many. The alignment goes round through its three values, 0 to 2.
    for (int row = 0; row < 10; ++row)
        both.append({TAlignment(row % 3), {{u"Beides"_qs, Face(row % 5), Color(row)}}});
    QString longText;
    QList<Run> longRuns;
    // Makes one paragraph of 200 runs of 1000 characters. Odd runs have a colour and even ones
    // none, so neighbours never join; the formats repeat after 30 runs, so the format list stays
    // short while the run list is long.
    for (int i = 0; i < 200; ++i) {
        const QString piece = QString(999, QChar(u'a' + i % 26)) + u' ';
        longRuns.append({piece, i % 3 ? std::optional(Face(i % 5)) : std::nullopt,
                         i % 2 ? std::optional(Color(i % 10)) : std::nullopt});
    }

    // The pasted case holds a face given by name, a half-transparent colour and an empty face
    // name. In the "apart" case, a and c share format 0 with b between them, so three runs must
    // stay three.
    const QList<std::pair<const char *, Book>> books{
        {"empty book", {{taLeftJustify, {}}}},
        {"default format", {{taLeftJustify, {{u"Der alte Turm"_qs, {}, {}}}}}},
        {"each book font", fonts},
        {"each colour", colors},
        {"font and colour together", both},
        {"pasted face and colour", {{taRightJustify, {{u"fremd"_qs, u"Comic Neue"_qs, qRgba(18, 52, 86, 128)}}},
                                    {taLeftJustify, {{u"leer"_qs, u""_qs, {}}}}}},
        {"mixed runs in one paragraph",
         {{taCenter, {{u"Rot "_qs, Face(1), Color(4)}, {u"und "_qs, {}, {}}, {u"blau"_qs, Face(1), Color(8)}}}}},
        {"same format apart in a paragraph",
         {{taLeftJustify, {{u"a"_qs, {}, Color(4)}, {u"b"_qs, {}, {}}, {u"c"_qs, {}, Color(4)}}}}},
        {"empty paragraphs, the last one too",
         {{taLeftJustify, {{u"A"_qs, {}, {}}}}, {taCenter, {}}, {taRightJustify, {}}, {taLeftJustify, {{u"B"_qs, {}, {}}}},
          {taCenter, {}}}},
        {"tag-like text",
         {{taLeftJustify, {{u"<BR>"_qs, {}, {}}}},
          {taLeftJustify, {{u"<DIV ALIGN=\"CENTER\">x</DIV>"_qs, Face(2), {}}}},
          {taLeftJustify, {{u"<FONT FACE=\"3\">"_qs, {}, Color(2)}, {u"</FONT><BR>"_qs, {}, {}}}}}},
        {"tabs and any Unicode",
         {{taLeftJustify, {{u"\tTab\t"_qs, {}, {}}}},
          {taRightJustify, {{u"שלום עולם مرحبا"_qs, {}, {}}}},
          {taLeftJustify, {{u"e\u0301 a\u0308 \U0001F600 \U0001D518"_qs, Face(4), Color(9)}}},
          {taLeftJustify, {{u"\uFEFF\uFFFD\u00A0"_qs, {}, {}}}}}},
        {"long paragraph", {{taCenter, longRuns}, {taLeftJustify, {{u"danach"_qs, {}, {}}}}}},
    };
    // Each book goes through both ways of reading, once with the format index and once without.
    for (const auto &[name, book] : books) {
        QTest::addRow("%s", name) << book << true;
        QTest::addRow("%s, no index", name) << book << false;
    }
}

// Read, encoded, decoded, written into a fresh document and read again: the same book, and
// the same export.
void TestRecovery::roundTrip()
{
    QFETCH(Book, book);
    QFETCH(bool, indexed);
    const auto document = DocumentOf(book, indexed);
    const RecoveryBook read = ReadRecoveryBook(*document);
    // Checks the read against the description first; a fault there would otherwise pass unseen, as
    // the later steps only compare one read with another.
    CompareContent(read, Expected(book));

    const RecoveryRead decoded = DecodeRecoveryBook(EncodeRecoveryBook(read));
    QCOMPARE(decoded.status, RecoveryRead::Ok);
    // Compares the whole book this time, session fields included.
    QCOMPARE(decoded.book, read);

    // The plain pair shares one default font, so the exports compared below cannot differ because
    // of it.
    const auto fresh = indexed ? PaneLikeDocument() : std::make_unique<QTextDocument>();
    if (!indexed)
        fresh->setDefaultFont(document->defaultFont());
    // Puts two paragraphs in the way, so the write has to replace what is there and not just fill
    // an empty document. The same text then shows that undo brings it back.
    QTextCursor(fresh.get()).insertText(u"vorher\nda"_qs);
    WriteRecoveryBook(*fresh, decoded.book);
    CompareContent(ReadRecoveryBook(*fresh), read);
    QCOMPARE(BookMarkup(*fresh), BookMarkup(*document));
    // One edit block: one undo gives the document before back.
    fresh->undo();
    // A write split into several undo steps would leave part of the restored book here after a
    // single undo.
    QCOMPARE(fresh->toPlainText(), u"vorher\nda"_qs);
}

// The read that takes the runs from the paragraph format index gives what the read through
// the fragments gives, after edits that split, join and reformat paragraphs and their undo.
void TestRecovery::indexedReadFollowsEdits()
{
    const Book book{{taCenter, {{u"Rot und "_qs, Face(1), Color(4)}, {u"blau"_qs, {}, Color(8)}}},
                    {taLeftJustify, {{u"Ein Absatz in einem Format"_qs, Face(2), {}}}},
                    {taRightJustify, {}},
                    {taLeftJustify, {{u"Ende"_qs, {}, {}}}}};
    // The same edits run on both documents, so the plain one serves as the reference for the
    // indexed one.
    const auto indexed = DocumentOf(book, true);
    const auto plain = DocumentOf(book, false);
    // Holds a colour only. Merged into a selection it changes the colour and keeps the face, so
    // the formats it makes depend on what was there.
    QTextCharFormat green;
    green.setForeground(QColor::fromRgba(Color(6)));
    const auto edit = [&](QTextDocument &document, int step) {
        QTextCursor cursor(&document);
        // Found anew at each step, because the edits before move the second paragraph: it starts
        // at 13 at first and at 5 once step 1 has split the first paragraph after "Rot ".
        const int second = document.findBlockByNumber(1).position();
        switch (step) {
        case 0:
            // Selects "Absatz", characters 4 to 9 of "Ein Absatz in einem Format", which splits
            // the paragraph's single run into three.
            cursor.setPosition(second + 4);
            cursor.setPosition(second + 10, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(green);
            break;
        case 1:
            // Splits "Rot und blau" into "Rot " and "und blau", with the cut inside the first run.
            cursor.setPosition(4);
            cursor.insertBlock();
            break;
        case 2:
            // The character before the second paragraph is the separator, so deleting it joins the
            // two halves of step 1 again.
            cursor.setPosition(second - 1);
            cursor.deleteChar();
            break;
        case 3:
            // Covers the whole document, so each paragraph is reformatted in one edit, the empty
            // one among them.
            cursor.setPosition(0);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(green);
            break;
        default:
            document.undo();
            break;
        }
    };
    // Steps 0 to 3 are the four edits; steps 4 to 6 fall to the default branch and undo three
    // times. The reads are compared after each step, not just at the end.
    for (int step = 0; step < 7; ++step) {
        edit(*indexed, step);
        edit(*plain, step);
        // Without an index on this document both reads would take the same way, and their
        // agreement would prove nothing.
        QVERIFY(ParagraphFormatIndex::of(*indexed));
        const RecoveryBook fast = ReadRecoveryBook(*indexed);
        CompareContent(fast, ReadRecoveryBook(*plain));
        // A check that does not go through ReadRecoveryBook: the raw text marks paragraph ends
        // with U+2029, and without those marks it must be the book's text.
        QCOMPARE(fast.text, plain->toRawText().remove(QChar::ParagraphSeparator));
    }
}

void TestRecovery::sessionFieldsSurvive()
{
    const RecoveryBook book = SmallBook();
    RecoveryRead read = DecodeRecoveryBook(EncodeRecoveryBook(book));
    QCOMPARE(read.status, RecoveryRead::Ok);
    QCOMPARE(read.book, book);
    QCOMPARE(read.book.fileModified.toMSecsSinceEpoch(), 1765800000123);

    // The other end of the fields: no time, no size, no path, and a generation with all 64 bits
    // set, which would show any narrowing on the way.
    RecoveryBook none = book;
    none.fileModified = QDateTime();
    none.fileSize = -1;
    none.filePath.clear();
    none.generation = std::numeric_limits<quint64>::max();
    read = DecodeRecoveryBook(EncodeRecoveryBook(none));
    QCOMPARE(read.status, RecoveryRead::Ok);
    QCOMPARE(read.book, none);
    // The missing time must come back as no time, not as the zero that fills its place in the
    // copy.
    QVERIFY(!read.book.fileModified.isValid());

    // A file's time comes in local time; the copy keeps the instant.
    RecoveryBook local = book;
    local.fileModified = QDateTime::fromMSecsSinceEpoch(1765800000999, Qt::LocalTime);
    read = DecodeRecoveryBook(EncodeRecoveryBook(local));
    QCOMPARE(read.status, RecoveryRead::Ok);
    // QDateTime compares instants, so this holds whichever time zone the decoded value is given
    // in.
    QCOMPARE(read.book.fileModified, local.fileModified);
}

// A copy put together byte by byte after the layout in the format's description reads, and
// is what the encoder writes.
void TestRecovery::layoutAsDocumented()
{
    Bytes body;
    // The selection, scroll, file data and path of SmallBook, in the order PlainSession uses.
    body.u8(1).u32(1).u32(6).u32(40).u64(123).u8(1).u64(1765800000123).u64(7).str(u"/home/autor/Bücher/Turm.txt");
    // Two formats. Flag 1 is followed by a face name, flag 2 by a colour; flag 0, used in other
    // tests, is the default format with nothing after it.
    body.u32(2).u8(1).str(u"Daedric").u8(2).u32(Color(4));
    // Three paragraphs, each with alignment, length and number of runs: centred (2) with 4
    // characters in 2 runs, left (0) and empty, right (1) with 1 character in 1 run.
    body.u32(3).u8(2).u32(4).u32(2).u8(0).u32(0).u32(0).u8(1).u32(1).u32(1);
    // Three runs, each with length and format index. They carry no paragraph number; the run
    // counts above share them out in order.
    body.u32(3).u32(2).u32(0).u32(2).u32(1).u32(1).u32(0);
    // One string for the whole book, without separators; the paragraph lengths 4, 0 and 1 cut it
    // up.
    body.str(u"Ab\tcd");
    const QByteArray bytes = CopyOf(body.data);
    const RecoveryRead read = DecodeRecoveryBook(bytes);
    QCOMPARE(read.status, RecoveryRead::Ok);
    QCOMPARE(read.book, SmallBook());
    // Checks the other direction too, so a matching mistake in encoder and decoder cannot hide.
    QCOMPARE(EncodeRecoveryBook(SmallBook()), bytes);
}

void TestRecovery::seedsFromAnotherWriter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<RecoveryRead::Status>("status");
    QTest::newRow("empty") << u"empty"_qs << RecoveryRead::Ok;
    QTest::newRow("formats") << u"formats"_qs << RecoveryRead::Ok;
    QTest::newRow("tags and Unicode") << u"tags_unicode"_qs << RecoveryRead::Ok;
    QTest::newRow("cut") << u"cut"_qs << RecoveryRead::Truncated;
    QTest::newRow("newer") << u"newer"_qs << RecoveryRead::NewerVersion;
    QTest::newRow("version 1") << u"version1"_qs << RecoveryRead::Ok;
    QTest::newRow("an empty paragraph's own format") << u"empty_own_format"_qs << RecoveryRead::Ok;
}

// The fuzzer's seed copies, written by a script of their own after the documented layout.
void TestRecovery::seedsFromAnotherWriter()
{
    QFETCH(QString, name);
    QFETCH(RecoveryRead::Status, status);
    // BUCH_RECOVERY_SEEDS has to be defined by the build as a string literal naming the seeds'
    // folder, since it is joined to "/" at compile time.
    QFile file(QStringLiteral(BUCH_RECOVERY_SEEDS "/") + name);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray bytes = file.readAll();
    const RecoveryRead read = DecodeRecoveryBook(bytes);
    QCOMPARE(read.status, status);
    // A copy that was refused has no book to compare, so its status is the whole test.
    if (status != RecoveryRead::Ok)
        return;
    // An older version's copy is written anew in the current one.
    if (name == u"version1")
        QCOMPARE(DecodeRecoveryBook(EncodeRecoveryBook(read.book)).book, read.book);
    else
        QCOMPARE(EncodeRecoveryBook(read.book), bytes);
    // This seed describes the same book as SmallBook. CompareContent skips the session fields, so
    // path and time are compared on their own.
    if (name == u"formats") {
        CompareContent(read.book, SmallBook());
        QCOMPARE(read.book.filePath, SmallBook().filePath);
        QCOMPARE(read.book.fileModified, SmallBook().fileModified);
    }
}

// Whatever book it is given, the encoder writes a copy that reads back: the same text and
// formats put in order, with what the pane cannot hold as U+FFFD.
void TestRecovery::encodeMakesAnyBookReadable()
{
    RecoveryBook odd;
    // Three of the six units cannot be held: the paragraph separator, the control character 1 and
    // a high surrogate without its partner.
    odd.text = u"ab\u2029c\x01\xD800"_qs;
    // Formats 1 and 3 are the same colour, and the list is not in order of use.
    odd.formats = {{u"Unbenutzt"_qs, {}}, {{}, Color(4)}, {u"Tahoma"_qs, {}}, {{}, Color(4)}};
    // Alignment 7 does not exist. The run counts 3 and 2 share out the five runs below.
    odd.paragraphs = {{TAlignment(7), 3, 3}, {taCenter, 3, 2}};
    // In the first paragraph, the empty run of format 2 goes and the runs of formats 1 and 3 join,
    // as both are the same colour: lengths 1 and 2 become one run of 3.
    odd.runs = {{1, 1}, {0, 2}, {2, 3}, {2, 2}, {1, 0}};
    odd.position = 1000;
    odd.anchor = -4;

    const RecoveryRead read = DecodeRecoveryBook(EncodeRecoveryBook(odd));
    QCOMPARE(read.status, RecoveryRead::Ok);
    RecoveryBook canonical;
    // Each bad unit is replaced by one U+FFFD, so the text keeps its six units and the paragraph
    // lengths still fit.
    canonical.text = u"ab\uFFFDc\uFFFD\uFFFD"_qs;
    // Numbered anew by first use: the colour becomes 0, "Tahoma" 1, and the old format 0, used by
    // the last run, 2.
    canonical.formats = {{{}, Color(4)}, {u"Tahoma"_qs, {}}, {u"Unbenutzt"_qs, {}}};
    canonical.paragraphs = {{taLeftJustify, 3, 1}, {taCenter, 3, 2}};
    canonical.runs = {{3, 0}, {2, 1}, {1, 2}};
    // The caret at 1000 is pulled back to the end: six units and one separator make 7. The anchor
    // of -4 comes back as the default.
    canonical.position = 7;
    QCOMPARE(read.book, canonical);

    const RecoveryRead empty = DecodeRecoveryBook(EncodeRecoveryBook(RecoveryBook()));
    QCOMPARE(empty.status, RecoveryRead::Ok);
    // A copy without a paragraph is not valid, so a book that has none is written with one default
    // paragraph.
    QCOMPARE(empty.book.paragraphs, QList<RecoveryParagraph>{RecoveryParagraph()});
}

// A write cut anywhere, even inside the magic, is a cut write; nothing at all is no copy.
void TestRecovery::everyTruncationIsTruncated()
{
    const QByteArray bytes = EncodeRecoveryBook(SmallBook());
    QCOMPARE(DecodeRecoveryBook(QByteArrayView()).status, RecoveryRead::NotRecoveryCopy);
    // Starts at 1, because no bytes at all count as no copy; the lengths up to one byte short must
    // each be told apart from damage.
    for (qsizetype size = 1; size < bytes.size(); ++size)
        QVERIFY2(DecodeRecoveryBook(bytes.first(size)).status == RecoveryRead::Truncated, qPrintable(QString::number(size)));
    // One byte more than the header's total is damage, not a cut.
    QCOMPARE(DecodeRecoveryBook(bytes + '\0').status, RecoveryRead::Corrupt);
}

// The checksums cover every byte, so any changed byte is found: in the magic the bytes are
// no copy, anywhere else a damaged one.
void TestRecovery::everyByteFlipIsRejected()
{
    const QByteArray bytes = EncodeRecoveryBook(SmallBook());
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        // The lowest bit, the highest bit and the whole byte.
        for (const char flip : {'\x01', '\x80', '\xFF'}) {
            QByteArray damaged = bytes;
            damaged[at] = char(damaged[at] ^ flip);
            // The header's checksum has to be checked before its fields are believed. Version 2
            // with its lowest bit flipped is 3, which would otherwise read as NewerVersion, and a
            // raised total would read as Truncated.
            const RecoveryRead::Status expected = at < 8 ? RecoveryRead::NotRecoveryCopy : RecoveryRead::Corrupt;
            QVERIFY2(DecodeRecoveryBook(damaged).status == expected,
                     qPrintable(u"byte %1 ^ %2"_qs.arg(at).arg(int(uchar(flip)))));
        }
    }
}

void TestRecovery::newerVersion()
{
    // The body is no book at all, so the version must settle the matter before the body is read.
    QCOMPARE(DecodeRecoveryBook(CopyOf(QByteArrayLiteral("anything at all"), 3)).status, RecoveryRead::NewerVersion);
    // Only the header is needed to tell.
    QCOMPARE(DecodeRecoveryBook(Header(4, 100000)).status, RecoveryRead::NewerVersion);
    QCOMPARE(DecodeRecoveryBook(CopyOf(PlainSession().data, 0)).status, RecoveryRead::Corrupt);
}

// A font or colour chosen for an empty paragraph is what is typed into it, after a restore too.
void TestRecovery::emptyParagraphKeepsItsFormat()
{
    const auto document = PaneLikeDocument();
    QTextCursor cursor(document.get());
    QTextCharFormat red;
    red.setForeground(QColor::fromRgba(Color(4)));
    QTextCharFormat face;
    face.setFontFamilies({Face(3)});
    cursor.insertText(u"Rot"_qs, red);
    // The second argument is the new block's own character format. With no text in the block it is
    // the only place that holds the colour, and the copy keeps it as a run of length 0.
    cursor.insertBlock(QTextBlockFormat(), red);
    // A default paragraph between the red one and the one with a face shows whether either format
    // spills over.
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertBlock(QTextBlockFormat(), face);
    const RecoveryRead read = DecodeRecoveryBook(EncodeRecoveryBook(ReadRecoveryBook(*document)));
    QCOMPARE(read.status, RecoveryRead::Ok);
    for (const bool indexed : {true, false}) {
        const auto restored = indexed ? PaneLikeDocument() : std::make_unique<QTextDocument>();
        WriteRecoveryBook(*restored, read.book);
        QCOMPARE(restored->blockCount(), 4);
        const QTextBlock redEmpty = restored->findBlockByNumber(1);
        // A cursor in an empty block gives the block's own character format, the one typed text
        // takes on.
        QCOMPARE(QTextCursor(redEmpty).charFormat().foreground().color().rgba(), Color(4));
        // Asks for the property itself, since a missing colour and one set to the default could
        // look alike.
        QVERIFY(!QTextCursor(restored->findBlockByNumber(2)).charFormat().hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(QTextCursor(restored->findBlockByNumber(3)).charFormat().fontFamilies().toStringList(), QStringList{Face(3)});
        QCOMPARE(ReadRecoveryBook(*restored), read.book);
    }
}

// The pane held C1 controls before it dropped them; such a copy still reads, with U+FFFD in
// their place, and is written anew as the current writer makes it.
void TestRecovery::copyWithC1ControlsReads()
{
    // One default format, one centred paragraph of 3 units in 1 run, and the text a, U+0085, b.
    // The checksums are right, so the control character is the only oddity.
    const QByteArray bytes =
        CopyOf(PlainSession().data + Bytes().u32(1).u8(0).u32(1).u8(2).u32(3).u32(1).u32(1).u32(3).u32(0).str(u"a\u0085b").data);
    const RecoveryRead read = DecodeRecoveryBook(bytes);
    QCOMPARE(read.status, RecoveryRead::Ok);
    // The flag tells the caller that the text was changed on reading, which the U+FFFD alone could
    // not, as it may be in a book by itself.
    QVERIFY(read.heldControls);
    QCOMPARE(read.book.text, u"a\uFFFDb"_qs);
    const RecoveryRead again = DecodeRecoveryBook(EncodeRecoveryBook(read.book));
    QCOMPARE(again.status, RecoveryRead::Ok);
    QVERIFY(!again.heldControls);
    QCOMPARE(again.book.text, read.book.text);
}

void TestRecovery::hostileCopies_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<RecoveryRead::Status>("status");

    // Formats, paragraphs, runs and text after the plain session part.
    const auto copy = [](const Bytes &rest) { return CopyOf(PlainSession().data + rest.data); };
    // The chains below read in this order: number of formats and the formats; number of
    // paragraphs, each with alignment, length and runs; number of runs, each with length and
    // format; then the text.
    const auto ok = RecoveryRead::Ok;
    const auto corrupt = RecoveryRead::Corrupt;
    QTest::newRow("valid: one empty paragraph") << copy(Bytes().u32(0).u32(1).u8(0).u32(0).u32(0).u32(0).str(u"")) << ok;
    QTest::newRow("valid: one run") << copy(Bytes().u32(1).u8(0).u32(1).u8(2).u32(1).u32(1).u32(1).u32(1).u32(0).str(u"x")) << ok;
    // An empty paragraph's own format: a run without text, from version 2 on, never the default.
    const Bytes ownFormat = Bytes().u32(1).u8(2).u32(Color(4)).u32(1).u8(0).u32(0).u32(1).u32(1).u32(0).u32(0).str(u"");
    QTest::newRow("valid: an empty paragraph's own format") << copy(ownFormat) << ok;
    // The same bytes as the row before, with only the version changed, so the version alone
    // decides.
    QTest::newRow("an empty paragraph's own format in version 1") << CopyOf(PlainSession().data + ownFormat.data, 1) << corrupt;
    QTest::newRow("valid in version 1: one empty paragraph")
        << CopyOf(PlainSession().data + Bytes().u32(0).u32(1).u8(0).u32(0).u32(0).u32(0).str(u"").data, 1) << ok;
    // An empty paragraph without a run already means the default format. A run saying so again
    // would give one book two spellings.
    QTest::newRow("an empty paragraph's own format that is the default")
        << copy(Bytes().u32(1).u8(0).u32(1).u8(0).u32(0).u32(1).u32(1).u32(0).u32(0).str(u"")) << corrupt;
    QTest::newRow("two runs in an empty paragraph")
        << copy(Bytes().u32(2).u8(2).u32(Color(4)).u8(2).u32(Color(5)).u32(1).u8(0).u32(0).u32(2).u32(2).u32(0).u32(0).u32(0).u32(1).str(u""))
        << corrupt;
    QTest::newRow("not this format") << QByteArrayLiteral("<DIV ALIGN=\"LEFT\">Buch</DIV><BR>\r\n") << RecoveryRead::NotRecoveryCopy;
    // Four bytes of body make a copy of 40, while the smallest valid one, with a single empty
    // paragraph, has 103: 24, 42 of session, 25 of content and 12.
    QTest::newRow("shorter than a copy can be") << CopyOf(QByteArray(4, '\0')) << corrupt;
    QTest::newRow("no paragraph") << copy(Bytes().u32(0).u32(0).u32(0).str(u"")) << corrupt;
    // The count claims over four thousand million formats with only a few bytes behind it.
    QTest::newRow("huge format count") << copy(Bytes().u32(0xFFFFFFFF).u32(1).u8(0).u32(0).u32(0).u32(0).str(u"")) << corrupt;
    QTest::newRow("huge paragraph count") << copy(Bytes().u32(0).u32(0xFFFFFFFF).u8(0).u32(0).u32(0).u32(0).str(u"")) << corrupt;
    // Paragraph and run agree on the huge length, so comparing those two finds nothing; the single
    // character of text gives it away.
    QTest::newRow("huge paragraph length")
        << copy(Bytes().u32(1).u8(0).u32(1).u8(0).u32(0xFFFFFFFF).u32(1).u32(1).u32(0xFFFFFFFF).u32(0).str(u"x")) << corrupt;
    QTest::newRow("huge text length") << copy(Bytes().u32(0).u32(1).u8(0).u32(0).u32(0).u32(0).u32(0xFFFFFFFF)) << corrupt;
    // The length 0x7FFFFFFF counts units, so in bytes it is 4294967294, more than a signed 32-bit
    // number can hold.
    QTest::newRow("huge face length") << copy(Bytes().u32(1).u8(1).u32(0x7FFFFFFF)) << corrupt;
    QTest::newRow("alignment 3") << copy(Bytes().u32(0).u32(1).u8(3).u32(0).u32(0).u32(0).str(u"")) << corrupt;
    QTest::newRow("unknown format flag") << copy(Bytes().u32(1).u8(4).u32(1).u8(0).u32(1).u32(1).u32(1).u32(1).u32(0).str(u"x")) << corrupt;
    // One format in the list leaves 0 as the only valid index; the run names 1.
    QTest::newRow("format index out of range")
        << copy(Bytes().u32(1).u8(0).u32(1).u8(0).u32(1).u32(1).u32(1).u32(1).u32(1).str(u"x")) << corrupt;
    QTest::newRow("runs short of the paragraph")
        << copy(Bytes().u32(1).u8(0).u32(1).u8(0).u32(2).u32(1).u32(1).u32(1).u32(0).str(u"xy")) << corrupt;
    QTest::newRow("paragraphs short of the text")
        << copy(Bytes().u32(1).u8(0).u32(1).u8(0).u32(1).u32(1).u32(1).u32(1).u32(0).str(u"xy")) << corrupt;
    // The paragraph claims one run and the list holds two, so one run would belong to no
    // paragraph.
    QTest::newRow("run count not the paragraphs' sum")
        << copy(Bytes().u32(1).u8(0).u32(1).u8(0).u32(1).u32(1).u32(2).u32(1).u32(0).u32(1).u32(0).str(u"x")) << corrupt;
    // A run of length 0 stands only for the format of an empty paragraph; this paragraph has text.
    QTest::newRow("empty run") << copy(Bytes().u32(1).u8(0).u32(1).u8(0).u32(1).u32(2).u32(2).u32(0).u32(0).u32(1).u32(0).str(u"x"))
                               << corrupt;
    QTest::newRow("neighbouring runs alike")
        << copy(Bytes().u32(1).u8(0).u32(1).u8(0).u32(2).u32(2).u32(2).u32(1).u32(0).u32(1).u32(0).str(u"xy")) << corrupt;
    // The paragraph has length 1 but no run, so its character would have no format.
    QTest::newRow("text in an empty paragraph's place")
        << copy(Bytes().u32(1).u8(0).u32(1).u8(0).u32(1).u32(0).u32(0).str(u"x")) << corrupt;
    QTest::newRow("format never used") << copy(Bytes().u32(1).u8(0).u32(1).u8(0).u32(0).u32(0).u32(0).str(u"")) << corrupt;
    // The first run uses format 1 and the second format 0; in order of first use the numbers would
    // be the other way round.
    QTest::newRow("formats out of first-use order")
        << copy(Bytes().u32(2).u8(0).u8(2).u32(0).u32(1).u8(0).u32(2).u32(2).u32(2).u32(1).u32(1).u32(1).u32(0).str(u"xy"))
        << corrupt;
    QTest::newRow("same format twice")
        << copy(Bytes().u32(2).u8(0).u8(0).u32(1).u8(0).u32(2).u32(2).u32(2).u32(1).u32(0).u32(1).u32(1).str(u"xy")) << corrupt;
    // Characters that may not stand in a copy's text. The tab is not among them, as SmallBook
    // holds one, and C1 controls are replaced, not refused.
    const std::pair<const char *, char16_t> unholdable[]{
        {"NUL", u'\0'},
        {"line feed", u'\n'},
        {"carriage return", u'\r'},
        {"DEL", u'\x7F'},
        {"line separator", u'\u2028'},
        {"paragraph separator", u'\u2029'},
        {"object mark", u'\uFFFC'},
        {"frame mark", u'\uFDD0'},
        {"lone low surrogate", u'\xDC00'},
    };
    for (const auto &[name, c] : unholdable) {
        // Standing between a and b, the lone surrogate has no partner on either side.
        const QString text = u"a"_qs + QChar(c) + QChar(u'b');
        QTest::addRow("%s in the text", name)
            << copy(Bytes().u32(1).u8(0).u32(1).u8(0).u32(3).u32(1).u32(1).u32(3).u32(0).str(text)) << corrupt;
    }
    // The lengths 1 and 1 add up to the two units of the text, but the paragraph border falls
    // inside the pair and would leave half of it in each.
    QTest::newRow("surrogate pair split by paragraphs")
        << copy(Bytes().u32(1).u8(0).u32(2).u8(0).u32(1).u32(1).u8(0).u32(1).u32(1).u32(2).u32(1).u32(0).u32(1).u32(0).str(u"\U0001F600"))
        << corrupt;
    QTest::newRow("surrogate pair in one paragraph")
        << copy(Bytes().u32(1).u8(0).u32(1).u8(0).u32(2).u32(1).u32(1).u32(2).u32(0).str(u"\U0001F600")) << ok;
    Bytes badSession;
    badSession.u8(2).u32(0).u32(0).u32(0).u64(quint64(-1)).u8(0).u64(0).u64(0).str(u"");
    QTest::newRow("modified neither 0 nor 1")
        << CopyOf(badSession.data + Bytes().u32(0).u32(1).u8(0).u32(0).u32(0).u32(0).str(u"").data) << corrupt;
    Bytes farCaret;
    // The two empty paragraphs used below have the positions 0 and 1 only, so a caret at 2 is one
    // too far.
    farCaret.u8(0).u32(0).u32(2).u32(0).u64(quint64(-1)).u8(0).u64(0).u64(0).str(u"");
    QTest::newRow("caret past the end")
        << CopyOf(farCaret.data + Bytes().u32(0).u32(2).u8(0).u32(0).u32(0).u8(0).u32(0).u32(0).u32(0).str(u"").data) << corrupt;
    Bytes timeWithoutFlag;
    // The flag says there is no file time, yet 5 stands in its place, which has to be 0.
    timeWithoutFlag.u8(0).u32(0).u32(0).u32(0).u64(quint64(-1)).u8(0).u64(5).u64(0).str(u"");
    QTest::newRow("file time without its flag")
        << CopyOf(timeWithoutFlag.data + Bytes().u32(0).u32(1).u8(0).u32(0).u32(0).u32(0).str(u"").data) << corrupt;
    // The extra byte lies inside the body, so total and checksums fit; it shows only when
    // something is left after the text has been read.
    QTest::newRow("bytes after the text") << copy(Bytes().u32(0).u32(1).u8(0).u32(0).u32(0).u32(0).str(u"").u8(0)) << corrupt;
}

// Copies whose checksums are right but whose content is not: rejected, never read past their end.
void TestRecovery::hostileCopies()
{
    QFETCH(QByteArray, bytes);
    QFETCH(RecoveryRead::Status, status);
    const RecoveryRead read = DecodeRecoveryBook(bytes);
    QCOMPARE(read.status, status);
    // Compares books and not bytes, because the rows in version 1 are written anew in the current
    // version.
    if (status == RecoveryRead::Ok)
        QCOMPARE(DecodeRecoveryBook(EncodeRecoveryBook(read.book)).book, read.book);
}

void TestRecovery::bookFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<BookFileText::Error>("error");
    QTest::addColumn<BookFileText::Encoding>("encoding");
    QTest::addColumn<QString>("text");

    const qint64 limit = MaxBookFileSize;
    const QString umlauts = u"<BR>Größe: äöü ÄÖÜ ß €\r\n"_qs;
    const auto none = BookFileText::None;
    QTest::newRow("empty file") << QByteArray() << limit << none << BookFileText::Utf8 << QString();
    QTest::newRow("UTF-8") << umlauts.toUtf8() << limit << none << BookFileText::Utf8 << umlauts;
    QTest::newRow("UTF-8, astral") << u"\U0001F600"_qs.toUtf8() << limit << none << BookFileText::Utf8 << u"\U0001F600"_qs;
    QTest::newRow("UTF-8 with byte order mark") << QByteArray("\xEF\xBB\xBF") + umlauts.toUtf8() << limit << none
                                                << BookFileText::Utf8Bom << umlauts;
    QTest::newRow("byte order mark alone") << QByteArray("\xEF\xBB\xBF") << limit << none << BookFileText::Utf8Bom << QString();
    QByteArray little("\xFF\xFE");
    QByteArray big("\xFE\xFF");
    for (const QChar c : umlauts) {
        // Low byte first here and high byte first in the line below, each after its own byte order
        // mark.
        little.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        big.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    QTest::newRow("UTF-16 little-endian") << little << limit << none << BookFileText::Utf16LittleEndian << umlauts;
    QTest::newRow("UTF-16 big-endian") << big << limit << none << BookFileText::Utf16BigEndian << umlauts;
    // The missing byte belongs to the closing line feed. The half unit left becomes one U+FFFD,
    // and the file still counts as text.
    QTest::newRow("UTF-16 cut in a unit") << little.chopped(1) << limit << none << BookFileText::Utf16LittleEndian
                                          << umlauts.chopped(1) + QChar::ReplacementCharacter;
    // The size is given because the literal holds NULs and would otherwise end at the first. The
    // encoding is still reported when the content is refused.
    QTest::newRow("UTF-16 with NUL") << QByteArray("\xFF\xFEx\0\0\0", 6) << limit << BookFileText::NotText
                                     << BookFileText::Utf16LittleEndian << QString();
    // The literal is split after \xDF, because the "e" would otherwise be read as another digit of
    // the escape.
    QTest::newRow("Windows-1252 umlauts, euro, quotes")
        << QByteArray("Gr\xF6\xDF" "e \xE4\xF6\xFC \x80 \x93zitiert\x94 \x85") << limit << none << BookFileText::Windows1252
        << u"Größe äöü € “zitiert” …"_qs;
    // Leaves out 80, 85, 93 and 94, which the row above has, and the five bytes without a
    // character, which come next.
    QTest::newRow("Windows-1252: the rest of its high table")
        << QByteArray("\x82\x83\x84\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F\xA0\xFF")
        << limit << none << BookFileText::Windows1252
        << u"‚ƒ„†‡ˆ‰Š‹ŒŽ‘’•–—˜™š›œžŸ\u00A0ÿ"_qs;
    // E4 opens a UTF-8 sequence of three bytes and only one follows, so the file falls back to
    // Windows-1252, where these bytes have no character.
    for (const char undefined : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
        QTest::addRow("Windows-1252 undefined byte %02X", int(uchar(undefined)))
            << QByteArray("ab\xE4") + undefined << limit << BookFileText::NotText << BookFileText::Windows1252 << QString();
    }
    // C0 AF would be a slash in a form longer than needed, which UTF-8 forbids.
    QTest::newRow("overlong UTF-8 is Windows-1252") << QByteArray("\xC0\xAF") << limit << none << BookFileText::Windows1252
                                                   << u"À¯"_qs;
    QTest::newRow("UTF-8 surrogate is Windows-1252") << QByteArray("\xED\xA0\x80") << limit << none
                                                    << BookFileText::Windows1252 << u"í\u00A0€"_qs;
    QTest::newRow("UTF-8 cut short is Windows-1252") << QByteArray("a\xC3") << limit << none << BookFileText::Windows1252
                                                    << u"aÃ"_qs;
    // Not valid UTF-8, as it would be U+110000, and not Windows-1252 either, where 90 has no
    // character.
    QTest::newRow("past U+10FFFF is Windows-1252") << QByteArray("\xF4\x90\x80\x80") << limit << BookFileText::NotText
                                                  << BookFileText::Windows1252 << QString();
    // A NUL is valid UTF-8, so the encoding is Utf8, but a file holding one is not taken as text.
    QTest::newRow("NUL byte") << QByteArray("<BR>\0<BR>", 9) << limit << BookFileText::NotText << BookFileText::Utf8
                              << QString();
    // The limit itself is still allowed: 16 bytes pass and 17 do not.
    QTest::newRow("at the limit") << QByteArray(16, 'a') << qint64(16) << none << BookFileText::Utf8 << QString(16, u'a');
    QTest::newRow("over the limit") << QByteArray(17, 'a') << qint64(16) << BookFileText::TooLarge << BookFileText::Utf8
                                    << QString();
}

void TestRecovery::bookFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, limit);
    QFETCH(BookFileText::Error, error);
    QFETCH(BookFileText::Encoding, encoding);
    QFETCH(QString, text);
    const BookFileText decoded = DecodeBookFile(bytes, limit);
    QCOMPARE(decoded.error, error);
    // A file over the limit is judged by its size alone; the encoding and text in its row are only
    // there to fill the columns.
    if (error == BookFileText::TooLarge)
        return;
    QCOMPARE(decoded.encoding, encoding);
    QCOMPARE(decoded.text, text);
}

// A saved book reads back as it was written: UTF-8, no byte order mark, line ends kept.
void TestRecovery::bookFileEncoding()
{
    const QString markup = u"<DIV ALIGN=\"CENTER\"><FONT COLOR=\"FF0000\" FACE=\"1\">Größe \U0001F600</FONT></DIV><BR>\r\n<BR>\r\n"_qs;
    const QByteArray bytes = EncodeBookFile(markup);
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(bytes, markup.toUtf8());
    // Called without a limit, so this also covers the default one.
    const BookFileText read = DecodeBookFile(bytes);
    QCOMPARE(read.error, BookFileText::None);
    QCOMPARE(read.encoding, BookFileText::Utf8);
    QCOMPARE(read.text, markup);
}

// The class with Q_OBJECT is defined in this source file, so moc's output has to be included after
// it; without that the test would not link.
QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
