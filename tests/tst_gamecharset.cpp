// What the game can show: the marks over the pane, the note at export and save, the replacement
// by look-alikes, and text composed as it comes in from a file.

#include "gamecharset.h"
#include "gamemarks.h"
#include "sessiontexts.h"
#include "windowfixture.h"
#include "windowsession.h"
#include "findbar.h"

#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// An empty document yields one empty string, not an empty list, because a QTextDocument holds at
// least one block. The block texts carry no separators, so expected lists are written without line
// ends.
QStringList Paragraphs(const QTextDocument &document)
{
    QStringList out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        out.append(block.text());
    return out;
}

// The text goes in by way of the clipboard and Ctrl+V, at the caret or over the selection, so a
// caller that wants to replace the book selects it all first. The clipboard takes ownership of the
// data, which is why nothing deletes it here.
void Paste(TForm1 &window, const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(window.RichEdit1, Qt::Key_V, Qt::ControlModifier);
}

// Finds the button even while it is hidden, so callers check isVisible() as well. Null comes back
// if no button bears this accessible name.
QPushButton *OfferButton(TForm1 &window)
{
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->accessibleName() == u"Nicht darstellbare Zeichen ersetzen")
            return button;
    }
    return nullptr;
}

// A hidden note counts as no note: its label may still hold an earlier text, which must not pass
// for a new one.
QString NoteText(TForm1 &window)
{
    return window.Session->Note->isVisible() ? window.Session->Note->text() : QString();
}

// The markup of the export, as the clipboard holds it.
QString Exported(TForm1 &window)
{
    // This overwrites what Paste() left on the clipboard. Tests that go on typing in the pane call
    // Bearbeiten1Click() first.
    window.Exportieren1->trigger();
    return ClipboardText();
}

// Five unshowable characters of four kinds: the arrow stands in both lines, the other three once
// each. The arrow and U+1E9E have look-alikes; the Omega and the face have none.
const QString UnshowableText = QStringLiteral("Pfeil \u2192 Omega \u03A9 Gesicht \U0001F600\nzweite \u1E9E und \u2192");

} // namespace

// The tests that need a window each open their own, so no book carries over from one to the next.
// The clipboard is shared by the whole application, so each test pastes its own text before
// relying on it.
class TestGameCharset : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the two slots by the _data suffix and runs windows1252() once for each row
    // added, so they have to be renamed together.
    void windows1252_data();
    void windows1252();
    void lookAlikesAreShown();
    void noteNamesWhichAndWhere();
    void exportNamesAndKeepsText();
    void cleanExportTakesOfferAway();
    void replaceIsOneUndoStep();
    void marksStayOutOfTheBook();
    void saveNames();
    void openingComposesAndSays();
    void findBarStepsToNext();
};

void TestGameCharset::windows1252_data()
{
    QTest::addColumn<uint>("codePoint");
    QTest::addColumn<bool>("shown");
    // These are Unicode code points, not bytes: byte 0x80 of Windows-1252 is the euro sign, so
    // U+20AC stands in this list and U+0080 in the next.
    for (const uint c : {0x41u, 0x09u, 0xA0u, 0xE4u, 0xFFu, 0x20ACu, 0x201Eu, 0x201Cu, 0x2026u, 0x2013u, 0x2014u, 0x2122u,
                         0x0152u, 0x0178u, 0x02DCu, 0x203Au})
        QTest::addRow("U+%04X shown", c) << c << true;
    // The five bytes Windows-1252 leaves undefined read as these; C1 never reaches the pane.
    for (const uint c : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du, 0x80u, 0x2192u, 0x03A9u, 0x1E9Eu, 0x2212u, 0x0308u,
                         0x1F600u, 0xFFFDu, 0x0100u})
        QTest::addRow("U+%04X not shown", c) << c << false;
}

void TestGameCharset::windows1252()
{
    QFETCH(uint, codePoint);
    QFETCH(bool, shown);
    QCOMPARE(GameCanShow(codePoint), shown);
}

// Every look-alike is something the game shows, for something it does not.
void TestGameCharset::lookAlikesAreShown()
{
    int entries = 0;
    // Walks the whole Unicode range rather than a sample, so a new look-alike is checked without
    // touching this test.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // An empty optional means there is no look-alike. An empty string is a look-alike too: it
        // removes the character, as the replacement test shows with U+200B.
        const std::optional<QStringView> to = GameLookAlike(c);
        if (!to)
            continue;
        ++entries;
        QVERIFY2(!GameCanShow(c), qPrintable(QString::number(c, 16)));
        // Split into code points because a replacement may be longer than one character, such as
        // "->" for the arrow. An empty one passes with nothing to check.
        const QList<uint> replacement = to->toUcs4();
        for (const uint r : replacement)
            QVERIFY2(GameCanShow(r), qPrintable(QString::number(c, 16)));
    }
    // Without this, a lookup that found nothing at all would pass the loop unnoticed.
    QVERIFY(entries > 20);
    QCOMPARE(GameLookAlike(0x2192)->toString(), u"->"_qs);
    QCOMPARE(GameLookAlike(0x202F)->toString(), u"\u00A0"_qs);
    QCOMPARE(GameLookAlike(0x1E9E)->toString(), u"SS"_qs);
    QVERIFY(!GameLookAlike(0x03A9));
    QVERIFY(!GameLookAlike(0x0410));
    QVERIFY(!GameLookAlike(0x1F600));
}

void TestGameCharset::noteNamesWhichAndWhere()
{
    const Unshowable found = UnshowableIn(u"a\u2192b\r\nc\r\n\U0001F600 \u2192\r\n\u0301"_qs);
    QCOMPARE(found.count, 4);
    QCOMPARE(found.kinds.size(), 3);
    QCOMPARE(found.kinds[0].codePoint, char32_t(0x2192));
    QCOMPARE(found.kinds[0].firstLine, 1);
    QCOMPARE(found.kinds[0].count, 2);
    QCOMPARE(found.kinds[1].codePoint, char32_t(0x1F600));
    QCOMPARE(found.kinds[1].firstLine, 3);
    QCOMPARE(found.kinds[2].firstLine, 4);
    const QString note = UnshowableNote(found);
    QVERIFY2(note.contains(u"4 Zeichen"), qPrintable(note));
    QVERIFY2(note.contains(u"„\u2192“ (U+2192) in Zeile 1"), qPrintable(note));
    QVERIFY2(note.contains(u"„\U0001F600“ (U+1F600) in Zeile 3"), qPrintable(note));
    // A combining mark stands on a dotted circle, not on the quote.
    QVERIFY2(note.contains(u"„\u25CC\u0301“ (U+0301) in Zeile 4"), qPrintable(note));
    // An empty note stands for text the game shows whole.
    QVERIFY(UnshowableNote(UnshowableIn(u"\u20AC \u201Eja\u201C \u00E4"_qs)).isEmpty());
}

void TestGameCharset::exportNamesAndKeepsText()
{
    const auto window = OpenWindow();
    Paste(*window, UnshowableText);
    const QString markup = Exported(*window);
    // The export is what the pane holds, unshowable characters and all.
    QVERIFY2(markup.contains(u"Pfeil \u2192 Omega \u03A9 Gesicht \U0001F600"), qPrintable(markup));
    QVERIFY(markup.contains(u"zweite \u1E9E und \u2192"));
    const QString note = NoteText(*window);
    // Occurrences are counted, not kinds: the arrow twice, and the Omega, the face and U+1E9E once
    // each.
    QVERIFY2(note.contains(u"5 Zeichen"), qPrintable(note));
    QVERIFY2(note.contains(u"(U+2192) in Zeile 1"), qPrintable(note));
    QVERIFY2(note.contains(u"(U+1E9E) in Zeile 2"), qPrintable(note));
    QPushButton *offer = OfferButton(*window);
    // QVERIFY leaves the test on failure, so the next line does not dereference null.
    QVERIFY(offer);
    QVERIFY(offer->isVisible());
    QCOMPARE(offer->text(), u"Ersetzen"_qs);
}

void TestGameCharset::cleanExportTakesOfferAway()
{
    const auto window = OpenWindow();
    Paste(*window, u"\u2192"_qs);
    Exported(*window);
    // The offer has to be up first, otherwise its absence at the end would prove nothing.
    QVERIFY(OfferButton(*window)->isVisible());
    window->Bearbeiten1Click();
    // Selects everything so that the paste replaces the arrow instead of adding to it.
    QTest::keyClick(window->RichEdit1, Qt::Key_A, Qt::ControlModifier);
    Paste(*window, u"\u201EGut\u201C \u2013 \u20AC"_qs);
    Exported(*window);
    QVERIFY(!window->MessageLine1->isVisible());
}

void TestGameCharset::replaceIsOneUndoStep()
{
    const auto window = OpenWindow();
    QTextDocument &book = *window->RichEdit1->document();
    // Adds a third paragraph with five more characters that have look-alikes, which makes ten
    // unshowable in all. Eight get replaced: two arrows, U+1E9E and these five. The Omega and the
    // face remain.
    Paste(*window, UnshowableText + u"\n\u2011\u202F\u2009\u2212\u200B|"_qs);
    const QStringList before = Paragraphs(book);
    // Run for its effect: the export brings up the offer that is clicked next.
    Exported(*window);
    QTest::mouseClick(OfferButton(*window), Qt::LeftButton);
    // U+202F becomes a no-break space and U+2009 a plain one, while U+200B vanishes, so five
    // characters turn into four before the bar.
    QCOMPARE(Paragraphs(book), (QStringList{u"Pfeil -> Omega \u03A9 Gesicht \U0001F600"_qs, u"zweite SS und ->"_qs,
                                            u"-\u00A0 -|"_qs}));
    const QString note = NoteText(*window);
    QVERIFY2(note.startsWith(u"8 Zeichen ersetzt."), qPrintable(note));
    QVERIFY2(note.contains(u"„\u03A9“ (U+03A9) in Zeile 1"), qPrintable(note));
    QVERIFY2(note.contains(u"(U+1F600) in Zeile 1"), qPrintable(note));
    // The offer goes although two unshowable characters are left, since neither has a look-alike.
    QVERIFY(!OfferButton(*window)->isVisible());
    // What is left is what the next export names.
    QVERIFY(Exported(*window).contains(u"Pfeil -> Omega"));
    QVERIFY2(NoteText(*window).contains(u"2 Zeichen"), qPrintable(NoteText(*window)));
    window->Bearbeiten1Click();
    // One undo takes the whole replacement back, and the paste stays.
    QTest::keyClick(window->RichEdit1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Paragraphs(book), before);
}

void TestGameCharset::marksStayOutOfTheBook()
{
    const auto window = OpenWindow();
    QTextDocument &book = *window->RichEdit1->document();
    GameMarks *marks = window->UnshowableMarks;
    Paste(*window, u"ganz normal \u00E4\u00F6\u00FC \u20AC"_qs);
    QVERIFY(!marks->mayHoldUnshowable());
    // Lands behind the first text, where the caret was left, so the book is still one paragraph.
    Paste(*window, u" \u2192 \U0001F600"_qs);
    QVERIFY(marks->mayHoldUnshowable());
    // Taken after the last paste and before the marks are awaited, so any step that painting added
    // would show up in the comparison below.
    const int steps = book.availableUndoSteps();
    const QString markup = Exported(*window);
    window->Bearbeiten1Click();
    window->RichEdit1->viewport()->update();
    // update() only schedules a repaint, so the event loop has to run until both marks, arrow and
    // face, are painted. On a timeout the message gives the number reached.
    const bool painted = QTest::qWaitFor([&] { return marks->paintedMarks() == 2; }, 30000);
    QVERIFY2(painted, qPrintable(QString::number(marks->paintedMarks())));
    // Painting added no format, text or undo step: the export is the same.
    QCOMPARE(book.availableUndoSteps(), steps);
    QCOMPARE(Exported(*window), markup);
    QVERIFY(markup.contains(u">ganz normal \u00E4\u00F6\u00FC \u20AC \u2192 \U0001F600</FONT>"));
    // A new book the game shows whole has nothing to look for.
    book.setModified(false);
    window->Session->newBook();
    QVERIFY(!marks->mayHoldUnshowable());
}

void TestGameCharset::saveNames()
{
    const auto window = OpenWindow();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"buch.txt"_qs);
    Paste(*window, u"Weg \u2192 Ziel"_qs);
    QVERIFY(window->Session->saveFile(path));
    QVERIFY2(NoteText(*window).contains(u"„\u2192“ (U+2192) in Zeile 1"), qPrintable(NoteText(*window)));
    QVERIFY(OfferButton(*window)->isVisible());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Saving names the arrow but writes it unchanged, as UTF-8.
    QVERIFY(QString::fromUtf8(file.readAll()).contains(u">Weg \u2192 Ziel</FONT>"));
}

void TestGameCharset::openingComposesAndSays()
{
    const auto window = OpenWindow();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"zerlegt.txt"_qs);
    {
        // The inner block closes the file, which flushes its buffer, before openFile() reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Both umlauts are written as a letter plus U+0308. The expected paragraphs hold them
        // composed, without the U+0085, and the final CR LF starts no third paragraph.
        file.write(u"<FONT COLOR=\"CCCCCC\">Ko\u0308nig</FONT>\r\nA\u0308rger\u0085\r\n"_qs.toUtf8());
    }
    QVERIFY(window->Session->openFile(path));
    QCOMPARE(Paragraphs(*window->RichEdit1->document()), (QStringList{u"K\u00F6nig"_qs, u"\u00C4rger"_qs}));
    QVERIFY2(NoteText(*window).contains(ComposedNote), qPrintable(NoteText(*window)));
    // A composed file says nothing about it.
    const QString composedPath = folder.filePath(u"ganz.txt"_qs);
    QVERIFY(window->Session->saveFile(composedPath));
    // Hidden so that the note from the first opening cannot be read as one from the second.
    window->MessageLine1->hide();
    QVERIFY(window->Session->openFile(composedPath));
    QCOMPARE(Paragraphs(*window->RichEdit1->document()), (QStringList{u"K\u00F6nig"_qs, u"\u00C4rger"_qs}));
    QVERIFY(!NoteText(*window).contains(ComposedNote));
}

void TestGameCharset::findBarStepsToNext()
{
    const auto window = OpenWindow();
    QTextEdit *pane = window->RichEdit1;
    Paste(*window, u"a\U0001F600b\n\u00E4\u20AC c\u2192"_qs);
    // A new cursor stands at position 0. The paste left the caret at the end, from where the first
    // step would not start with the face.
    QTextCursor start(pane->document());
    pane->setTextCursor(start);
    window->Suchen1->trigger();
    QPushButton *next = nullptr;
    for (QPushButton *button : window->FindBar1->findChildren<QPushButton *>()) {
        if (button->accessibleName() == u"Nächstes Zeichen, das das Spiel nicht zeigen kann")
            next = button;
    }
    QVERIFY(next);
    QTest::mouseClick(next, Qt::LeftButton);
    // The selection covers both UTF-16 units of the face, not half of the pair.
    QCOMPARE(pane->textCursor().selectedText(), u"\U0001F600"_qs);
    QVERIFY2(window->FindBar1->note().contains(u"(U+1F600)"), qPrintable(window->FindBar1->note()));
    QTest::mouseClick(next, Qt::LeftButton);
    // The step passes over the umlaut and the euro sign, which lie between but can be shown.
    QCOMPARE(pane->textCursor().selectedText(), u"\u2192"_qs);
    // No unshowable character follows the arrow, so the search goes round to the face and the note
    // says so.
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(pane->textCursor().selectedText(), u"\U0001F600"_qs);
    QVERIFY2(window->FindBar1->note().contains(u"weiter vom Anfang"), qPrintable(window->FindBar1->note()));
    // With nothing left, the bar says so and the selection stays.
    QTest::keyClick(pane, Qt::Key_A, Qt::ControlModifier);
    Paste(*window, u"\u00C4rger \u201Eja\u201C"_qs);
    QTest::mouseClick(next, Qt::LeftButton);
    QVERIFY(!pane->textCursor().hasSelection());
    QCOMPARE(window->FindBar1->note(), u"Das Spiel kann alles im Buch zeigen."_qs);
}

BUCH_TEST_MAIN(TestGameCharset)
#include "tst_gamecharset.moc"
