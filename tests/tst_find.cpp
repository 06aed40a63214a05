// Find and replace through the window's bar, and the size panel.
#include "bookdocument.h"
#include "booksearch.h"
#include "booksize.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

// Drives the real window with key presses, clicks and direct bar calls, then compares the book's
// text, the pane's selection, the bar's note and the undo state with expected values. Slots ending
// in _data fill a table, and the slot of the same name runs once per row and fetches its columns.
// Most slots open their own window, so no state passes from one to the next; the few with huge or
// random texts call the search functions on a bare QTextDocument instead. Positions are UTF-16
// offsets that count each paragraph end as one, so an index into the plain text is also a cursor
// position. The helpers below the class set the book, the selection and the bar to a known start.
class TestFind : public QObject
{
    Q_OBJECT

private slots:
    void menuAndKeys();
    void barFitsEveryWindowWidth_data();
    void barFitsEveryWindowWidth();
    void findAsYouType_data();
    void findAsYouType();
    void longerTermKeepsTheMatchItExtends();
    void wrapAndDirection();
    void closedBarStillAnswers();
    void undoInFieldsAfterReplacing();
    void replaceOne();
    void replaceAll_data();
    void replaceAll();
    void replaceKeepsFormats();
    void replacementWithLineEndRefused_data();
    void replacementWithLineEndRefused();
    void replacementFollowsCharacterRules();
    void highlightsOnlyOnScreen();
    void counts_data();
    void counts();
    void countsFollowTypingPasteImportUndo();
    void countsStayExactUnderEdits();
    void hostileTermsInTheBar_data();
    void hostileTermsInTheBar();
    void hostileTermsInTheBook_data();
    void hostileTermsInTheBook();
    void replaceAllMillionMatches();
    void barWorksOnTheShownBook_data();
    void barWorksOnTheShownBook();
    void canonicallyEquivalentText_data();
    void canonicallyEquivalentText();
    void canonicalMatchesInTheBar();
    void searchAgreesWithComparingNormalizedText();
};

namespace {

// A book of unformatted paragraphs, "\n" between them, caret at the start, no undo history.
void SetBook(TForm1 &window, const QString &text)
{
    // setPlainText also resets the undo history, so a later isUndoAvailable() of false shows that
    // the steps of a test added nothing to it.
    window.RichEdit1->setPlainText(text);
    window.RichEdit1->moveCursor(QTextCursor::Start);
}

// Paragraph ends come back as "\n", one character each, so offsets in this string match positions
// in the document.
QString Book(TForm1 &window)
{
    return window.RichEdit1->toPlainText();
}

// The first setPosition moves anchor and caret together, the second moves only the caret. With
// start equal to end nothing is selected and the caret just stands there, which tests use to
// search from a known place.
void SelectRange(TForm1 &window, int start, int end)
{
    QTextCursor cursor(window.RichEdit1->document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    window.RichEdit1->setTextCursor(cursor);
}

// The key goes to the pane, not to the bar, so tests that open the bar this way also exercise the
// shortcut from where an author would press it.
void OpenFind(TForm1 &window)
{
    QTest::keyClick(window.RichEdit1, Qt::Key_F, Qt::ControlModifier);
}

// Like OpenFind, but brings up the replacement field and its buttons as well.
void OpenReplace(TForm1 &window)
{
    QTest::keyClick(window.RichEdit1, Qt::Key_H, Qt::ControlModifier);
}

// Where the pane's selection starts, or -1 without one.
int Selected(TForm1 &window)
{
    // selectionStart() is the lower end whichever way the selection was made, so searches forwards
    // and backwards can be compared with the same number. The -1 matches the "found" value of rows
    // that expect no match.
    const QTextCursor cursor = window.RichEdit1->textCursor();
    return cursor.hasSelection() ? cursor.selectionStart() : -1;
}

// Uses the program's own formatter, so tests that call this check numbers and not wording. The
// literal text of the panel is compared once, at the end of countsFollowTypingPasteImportUndo.
QString SizeText(int paragraphs, int words, int characters)
{
    return BookCountsText({paragraphs, words, characters});
}

} // namespace

// The first width is the window's minimum, which the test confirms before it resizes; the others
// leave room to spare.
void TestFind::barFitsEveryWindowWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("narrowest") << 480;
    QTest::newRow("usual") << 736;
    QTest::newRow("wide") << 1200;
}

// The fields keep room to type in and every button and option shows its whole caption, down to
// the window's least width.
void TestFind::barFitsEveryWindowWidth()
{
    QFETCH(int, width);
    const auto window = OpenWindow();
    // Qt does not let resize() go below the minimum width. If the minimum grew, the 480 row would
    // quietly test a wider window, so the number is pinned here.
    QCOMPARE(window->minimumWidth(), 480);
    window->resize(width, window->height());
    OpenReplace(*window);
    FindBar *bar = window->FindBar1;
    // The bar may get its new width only after events have run, so this waits for it instead of
    // comparing at once.
    QTRY_COMPARE(bar->width(), window->width());
    // A new arrangement is laid out from the event loop.
    QCoreApplication::sendPostedEvents();
    // Twelve average characters of the field's own font are the least room accepted, which keeps
    // the check independent of the font in use.
    for (const QWidget *field : {static_cast<QWidget *>(bar->SearchField), static_cast<QWidget *>(bar->ReplaceField)})
        QVERIFY2(field->width() >= field->fontMetrics().averageCharWidth() * 12, qPrintable(QString::number(field->width())));
    // The buttons and options have different classes, so each is cast to their common base to
    // share one loop.
    for (const QAbstractButton *item : {static_cast<QAbstractButton *>(bar->NextButton), static_cast<QAbstractButton *>(bar->PreviousButton),
                                        static_cast<QAbstractButton *>(bar->ReplaceButton), static_cast<QAbstractButton *>(bar->ReplaceAllButton),
                                        static_cast<QAbstractButton *>(bar->CaseBox), static_cast<QAbstractButton *>(bar->WordBox)}) {
        // A push button may give up some of its margin; an option keeps its box and caption.
        const int caption = item->fontMetrics().horizontalAdvance(QString(item->text()).remove(u'&'));
        // The caption was measured without its "&", which only marks the access key and takes no
        // width. A push button needs that width plus 4 pixels, while a check box must have its
        // full minimum size hint, since its box takes room besides the text.
        const int needed = qobject_cast<const QCheckBox *>(item) ? item->minimumSizeHint().width() : caption + 4;
        QVERIFY2(item->width() >= needed, qPrintable(item->text() + u": "_qs + QString::number(item->width())));
        // mapTo turns the item's corner into the bar's coordinates, because the item may sit in a
        // nested widget. Being wide enough is not sufficient: the whole rectangle has to lie
        // inside the bar.
        QVERIFY(bar->rect().contains(QRect(item->mapTo(bar, QPoint(0, 0)), item->size())));
    }
    // The note on the search lies under the options, with the search alone too.
    const auto *note = bar->findChild<QLabel *>(u"FindNote"_qs);
    const QWidget *options = bar->CaseBox->parentWidget();
    // The order matters: the bar is already open for replacing, so the first turn measures it as
    // it stands, and the second closes it and opens it again for the search alone.
    for (const bool replacing : {true, false}) {
        if (!replacing) {
            QTest::keyClick(bar->SearchField, Qt::Key_Escape);
            OpenFind(*window);
            // Hiding the replacement part changes the arrangement again, so the pending layout
            // events have to run before the positions are read.
            QCoreApplication::sendPostedEvents();
            QVERIFY(!bar->ReplaceField->isVisible());
        }
        QVERIFY2(note->geometry().top() >= options->geometry().bottom(),
                 qPrintable(u"note at %1, options end at %2"_qs.arg(note->geometry().top()).arg(options->geometry().bottom())));
    }
}

// Walks through one session: open with a selection, close, open for replacing, close, then search
// on with the bar hidden. Each Escape has to give the focus back to the pane or the next key would
// go to the wrong widget.
void TestFind::menuAndKeys()
{
    const auto window = OpenWindow();
    FindBar *bar = window->FindBar1;
    QCOMPARE(window->Suchen1->text(), u"S&uchen…"_qs);
    // NativeText uses translated key names. "Strg" is the German name of Ctrl, so this holds only
    // with the German translation in effect.
    QCOMPARE(window->Suchen1->shortcut().toString(QKeySequence::NativeText), u"Strg+F"_qs);
    QCOMPARE(window->Ersetzen1->text(), u"&Ersetzen…"_qs);
    QCOMPARE(window->Ersetzen1->shortcut().toString(QKeySequence::NativeText), u"Strg+H"_qs);
    QVERIFY(!bar->isVisible());

    Type(window->RichEdit1, u"Ein Haus am See"_qs);
    // In "Ein Haus am See" positions 4 to 8 cover "Haus", which the bar is expected to take over
    // as its term.
    SelectRange(*window, 4, 8);
    OpenFind(*window);
    QVERIFY(bar->isVisible());
    QVERIFY(!bar->ReplaceField->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar->SearchField);
    // The selection becomes the term.
    QCOMPARE(bar->SearchField->text(), u"Haus"_qs);
    QTest::keyClick(bar->SearchField, Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), window->RichEdit1);
    // Neither opening the bar with a selection nor closing it may change the selected text.
    QCOMPARE(Book(*window), u"Ein Haus am See"_qs);

    OpenReplace(*window);
    QVERIFY(bar->ReplaceField->isVisible());
    QVERIFY(bar->ReplaceAllButton->isVisible());
    // For replacing, too, typing starts in the search field, since a term is needed before a
    // replacement.
    QCOMPARE(QApplication::focusWidget(), bar->SearchField);
    QTest::keyClick(bar->SearchField, Qt::Key_Escape);

    // F3 from the pane, with the bar closed, finds the term again.
    SelectRange(*window, 0, 0);
    // The caret was put at 0 with nothing selected, so a selection at 4 can only come from this
    // search. It shows that the bar keeps its term while it is closed.
    QTest::keyClick(window->RichEdit1, Qt::Key_F3);
    QCOMPARE(Selected(*window), 4);
    QCOMPARE(Book(*window), u"Ein Haus am See"_qs);
}

// "found" is the offset of the expected match, or -1, in which case "note" holds the message for
// no match. In "Der Turm\nder turm" the first line takes 0 to 7 and its end 8, so the second
// "turm" starts at 13.
void TestFind::findAsYouType_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<int>("found");
    QTest::addColumn<QString>("note");

    const QString none = u"Kein Treffer"_qs;
    QTest::newRow("any case") << u"Der Turm\nder turm"_qs << u"TURM"_qs << false << false << 4 << QString();
    QTest::newRow("case kept") << u"Der Turm\nder turm"_qs << u"turm"_qs << true << false << 13 << QString();
    QTest::newRow("case kept, none") << u"Der Turm"_qs << u"TURM"_qs << true << false << -1 << none;
    QTest::newRow("umlauts in any case") << u"Die ÜBERFAHRT"_qs << u"überfahrt"_qs << false << false << 4 << QString();
    // "Turmuhr" begins with the term but a letter follows it, so the search goes on to the
    // separate "Turm" at 11.
    QTest::newRow("whole word passes word parts") << u"Turmuhr am Turm"_qs << u"turm"_qs << false << true << 11 << QString();
    QTest::newRow("whole word, none") << u"Turmuhr"_qs << u"turm"_qs << false << true << -1 << none;
    // The digit in "Turm2" counts as part of the word, which rules out the match at 0 and leaves
    // the one at 6.
    QTest::newRow("a digit joins a word") << u"Turm2 Turm"_qs << u"Turm"_qs << false << true << 6 << QString();
    QTest::newRow("punctuation parts words") << u"(Turm)"_qs << u"Turm"_qs << false << true << 1 << QString();
    QTest::newRow("part of a word") << u"Turmuhr"_qs << u"uhr"_qs << false << false << 4 << QString();
    // Joined without the paragraph end, "Haus" and "Tür" would contain "sT" in any case. The row
    // makes sure that paragraphs are not searched as one run of text.
    QTest::newRow("never across a paragraph end") << u"Haus\nTür"_qs << u"sT"_qs << false << false << -1 << none;
}

void TestFind::findAsYouType()
{
    QFETCH(QString, book);
    QFETCH(QString, term);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, wholeWord);
    QFETCH(int, found);
    QFETCH(QString, note);

    const auto window = OpenWindow();
    SetBook(*window, book);
    OpenFind(*window);
    FindBar *bar = window->FindBar1;
    // The options are set before typing, so the search made for each keystroke already obeys them.
    bar->CaseBox->setChecked(caseSensitive);
    bar->WordBox->setChecked(wholeWord);
    Type(bar->SearchField, term);
    QCOMPARE(Selected(*window), found);
    // The matches in this table are as long as their terms, so term.size() gives the expected
    // stretch. canonicallyEquivalentText covers terms whose match has another length.
    if (found >= 0)
        QCOMPARE(window->RichEdit1->textCursor().selectedText(), book.mid(found, term.size()));
    QCOMPARE(bar->note(), note);
    QCOMPARE(Book(*window), book);
    // SetBook left no undo history, so anything that can be undone here would mean that searching
    // had edited the document.
    QVERIFY(!window->RichEdit1->document()->isUndoAvailable());
}

// Checks that a search while typing starts at the current match and not behind it. Otherwise each
// added letter would skip a match that still fits.
void TestFind::longerTermKeepsTheMatchItExtends()
{
    const auto window = OpenWindow();
    SetBook(*window, u"Ein Tor, ein Turm, ein Turmfalke"_qs);
    OpenFind(*window);
    FindBar *bar = window->FindBar1;
    // "T" first fits "Tor" at 4. "Tu" no longer fits there and moves on to "Turm" at 13, and
    // "Turmf" to "Turmfalke" at 23.
    const QList<std::pair<QString, int>> steps{{u"T"_qs, 4}, {u"Tu"_qs, 13}, {u"Turmf"_qs, 23}};
    for (const auto &[term, start] : steps) {
        // All but the last letter is set in one go and only the last is typed, so each step tests
        // a single keystroke. keyClick takes a plain char here, which is why the terms stay within
        // Latin-1.
        bar->SearchField->setText(term.chopped(1));
        QTest::keyClick(bar->SearchField, term.back().toLatin1());
        QCOMPARE(Selected(*window), start);
    }
    // Made shorter, the term stays on the match it came from.
    QTest::keyClick(bar->SearchField, Qt::Key_Backspace);
    // The term is "Turm" again, which also occurs at 13, but the selection must not jump back
    // there.
    QCOMPARE(Selected(*window), 23);
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), u"Turm"_qs);
    // Emptied, it leaves the note empty and the book as it was.
    bar->SearchField->selectAll();
    QTest::keyClick(bar->SearchField, Qt::Key_Backspace);
    QCOMPARE(bar->note(), QString());
    QCOMPARE(Book(*window), u"Ein Tor, ein Turm, ein Turmfalke"_qs);
}

// The book has one match at each end, "Haus" at 0 and at 10, so each step either moves to the
// other match or passes an end of the book. The note must appear only on the steps that pass an
// end.
void TestFind::wrapAndDirection()
{
    const auto window = OpenWindow();
    SetBook(*window, u"Haus eins\nHaus zwei"_qs);
    window->RichEdit1->moveCursor(QTextCursor::End);
    OpenFind(*window);
    FindBar *bar = window->FindBar1;
    const QString atEnd = u"Am Ende angekommen, weiter vom Anfang"_qs;
    const QString atStart = u"Am Anfang angekommen, weiter vom Ende"_qs;

    // Typed, the term is found from the caret on: past the end, from the start.
    Type(bar->SearchField, u"haus"_qs);
    QCOMPARE(Selected(*window), 0);
    // Moving the caret drops the selection, so the next search starts at the end of the book again
    // and not at the match just found.
    window->RichEdit1->moveCursor(QTextCursor::End);
    QTest::keyClick(bar->SearchField, Qt::Key_F3);
    QCOMPARE(Selected(*window), 0);
    QCOMPARE(bar->note(), atEnd);
    QTest::keyClick(bar->SearchField, Qt::Key_F3);
    // From the match at 0 the next lies ahead at 10, so no end was passed and the earlier note has
    // to be gone.
    QCOMPARE(Selected(*window), 10);
    QCOMPARE(bar->note(), QString());
    // Return in the search field does the same as F3: from 10 there is nothing further on, so it
    // comes round to 0 with the note.
    QTest::keyClick(bar->SearchField, Qt::Key_Return);
    QCOMPARE(Selected(*window), 0);
    QCOMPARE(bar->note(), atEnd);
    // Going back from the match at 0 passes the start, so the search lands on 10 with the other
    // note. The Previous button then reaches 0 without passing an end.
    QTest::keyClick(bar->SearchField, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(Selected(*window), 10);
    QCOMPARE(bar->note(), atStart);
    QTest::mouseClick(bar->PreviousButton, Qt::LeftButton);
    QCOMPARE(Selected(*window), 0);
    QCOMPARE(bar->note(), QString());
    QTest::mouseClick(bar->NextButton, Qt::LeftButton);
    QCOMPARE(Selected(*window), 10);
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), u"Haus"_qs);
}

// F3 with the bar closed shows the bar for its note and keeps the author's selection and
// focus; Escape in the book closes the bar; the fields redo with Ctrl+Y; a note goes when
// the book changes.
void TestFind::closedBarStillAnswers()
{
    const auto window = OpenWindow();
    SetBook(*window, u"Haus eins\nHaus zwei"_qs);
    OpenFind(*window);
    FindBar *bar = window->FindBar1;
    Type(bar->SearchField, u"Dach"_qs);
    // This leaves "Dac" in the field, Ctrl+Z brings back "Dach", and Ctrl+Y makes it "Dac" again.
    // Neither term occurs in the book, which the search further down relies on.
    QTest::keyClick(bar->SearchField, Qt::Key_Backspace);
    QTest::keyClick(bar->SearchField, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(bar->SearchField->text(), u"Dach"_qs);
    QTest::keyClick(bar->SearchField, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(bar->SearchField->text(), u"Dac"_qs);
    // Undo and redo pressed in a field whose own text was just edited must not reach the book.
    QCOMPARE(window->RichEdit1->toPlainText(), u"Haus eins\nHaus zwei"_qs);

    window->RichEdit1->setFocus();
    QTest::keyClick(window->RichEdit1, Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QTextCursor cursor(window->RichEdit1->document());
    cursor.setPosition(5);
    // Positions 5 to 9 are "eins". A search without a match has to leave this selection as it is.
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    window->RichEdit1->setTextCursor(cursor);
    QTest::keyClick(window->RichEdit1, Qt::Key_F3);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->note(), u"Kein Treffer"_qs);
    // The bar appears only to show its note. If it took the focus, the author's next letters would
    // land in the search field, which the typing below would reveal.
    QCOMPARE(QApplication::focusWidget(), window->RichEdit1);
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), u"eins"_qs);

    // The typed word replaces the selected "eins". The note was about the text before this change,
    // so it has to go.
    Type(window->RichEdit1, u"drei"_qs);
    QCOMPARE(bar->note(), QString());
}

// Right after a replacement, undo and redo in the bar's fields take back and bring again the
// replacement; once a field is edited again, they are the field's own.
void TestFind::undoInFieldsAfterReplacing()
{
    const auto window = OpenWindow();
    SetBook(*window, u"Hallo Welt\nWelt"_qs);
    OpenReplace(*window);
    FindBar *bar = window->FindBar1;
    Type(bar->SearchField, u"Welt"_qs);
    Type(bar->ReplaceField, u"Erde"_qs);
    QTest::mouseClick(bar->ReplaceAllButton, Qt::LeftButton);
    QCOMPARE(Book(*window), u"Hallo Erde\nErde"_qs);
    bar->ReplaceField->setFocus();
    // The field was edited before the replacement and so has undo steps of its own, yet the key
    // has to take back the more recent change, the one in the book.
    QTest::keyClick(bar->ReplaceField, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Book(*window), u"Hallo Welt\nWelt"_qs);
    QCOMPARE(bar->ReplaceField->text(), u"Erde"_qs);
    // The key goes to the other field this time: both fields pass redo on to the book.
    QTest::keyClick(bar->SearchField, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(Book(*window), u"Hallo Erde\nErde"_qs);
    // This edit makes the field's own change the latest one, so from here on Ctrl+Z belongs to the
    // field again.
    Type(bar->ReplaceField, u"n"_qs);
    QCOMPARE(bar->ReplaceField->text(), u"Erden"_qs);
    QTest::keyClick(bar->ReplaceField, Qt::Key_Z, Qt::ControlModifier);
    // A line edit may take back several typed letters in one step, so the test asks only that
    // "Erden" is gone, not what is left. The book must keep its replacement.
    QVERIFY(bar->ReplaceField->text() != u"Erden"_qs);
    QCOMPARE(Book(*window), u"Hallo Erde\nErde"_qs);
}

// Checks the two-step rule of the single replacement: it changes text only when a match is
// selected, and then selects the next match so that repeated clicks work through the book.
void TestFind::replaceOne()
{
    const auto window = OpenWindow();
    SetBook(*window, u"Ein Hund, ein Hund."_qs);
    // Starting at the end means the first search has to come round from the start to reach the
    // match at 4.
    window->RichEdit1->moveCursor(QTextCursor::End);
    OpenReplace(*window);
    FindBar *bar = window->FindBar1;
    bar->SearchField->setText(u"Hund"_qs);
    bar->ReplaceField->setText(u"Kater"_qs);

    // With no match selected, the first click only finds one.
    QTest::mouseClick(bar->ReplaceButton, Qt::LeftButton);
    QCOMPARE(Book(*window), u"Ein Hund, ein Hund."_qs);
    QCOMPARE(Selected(*window), 4);
    QTest::mouseClick(bar->ReplaceButton, Qt::LeftButton);
    QCOMPARE(Book(*window), u"Ein Kater, ein Hund."_qs);
    // "Kater" is one letter longer than "Hund", so the second match moved from 14 to 15. The
    // selection has to follow the changed text.
    QCOMPARE(Selected(*window), 15);
    // Return in the replacement field works like the button. It uses up the last match, so there
    // is no next one to select and the note says so.
    QTest::keyClick(bar->ReplaceField, Qt::Key_Return);
    QCOMPARE(Book(*window), u"Ein Kater, ein Kater."_qs);
    QCOMPARE(bar->note(), u"Kein Treffer"_qs);

    // Each replacement is its own undo step.
    window->RichEdit1->undo();
    QCOMPARE(Book(*window), u"Ein Kater, ein Hund."_qs);
    window->RichEdit1->undo();
    QCOMPARE(Book(*window), u"Ein Hund, ein Hund."_qs);
    // Two undo steps bring back the original text, and nothing may be left after them: selecting
    // matches adds no steps of its own.
    QVERIFY(!window->RichEdit1->document()->isUndoAvailable());
}

// "replaced" is the whole book afterwards and "note" the message with the count. Rows in which
// nothing matches repeat the book unchanged, which replaceAll uses to decide whether undo must be
// possible.
void TestFind::replaceAll_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<QString>("replaced");
    QTest::addColumn<QString>("note");

    // Three matches in the first paragraph, one in the second, none in the empty one and one in
    // the last make 5, with the empty paragraph kept.
    QTest::newRow("every paragraph") << u"x x x\nx\n\nx"_qs << u"x"_qs << u"yy"_qs << false << false
                                     << u"yy yy yy\nyy\n\nyy"_qs << u"5 Stellen ersetzt"_qs;
    // A count of one needs the singular "Stelle".
    QTest::newRow("one") << u"ein Baum"_qs << u"baum"_qs << u"Strauch"_qs << false << false << u"ein Strauch"_qs
                         << u"1 Stelle ersetzt"_qs;
    QTest::newRow("twelve") << QString(12, u'o') << u"o"_qs << u"0"_qs << false << false << QString(12, u'0')
                            << u"12 Stellen ersetzt"_qs;
    QTest::newRow("none") << u"ein Baum"_qs << u"Tanne"_qs << u"Eiche"_qs << false << false << u"ein Baum"_qs
                          << u"Kein Treffer"_qs;
    QTest::newRow("case kept") << u"Rot rot ROT"_qs << u"rot"_qs << u"blau"_qs << true << false << u"Rot blau ROT"_qs
                               << u"1 Stelle ersetzt"_qs;
    QTest::newRow("any case") << u"Rot rot ROT"_qs << u"rot"_qs << u"blau"_qs << false << false
                              << u"blau blau blau"_qs << u"3 Stellen ersetzt"_qs;
    QTest::newRow("whole word") << u"Tor Torbogen Tor."_qs << u"Tor"_qs << u"Tür"_qs << false << true
                                << u"Tür Torbogen Tür."_qs << u"2 Stellen ersetzt"_qs;
    // Inserted text must not be searched again. Each "aa" contains the term, so a search that went
    // back over it would never finish.
    QTest::newRow("replacement holds the term") << u"a-a"_qs << u"a"_qs << u"aa"_qs << false << false << u"aa-aa"_qs
                                                << u"2 Stellen ersetzt"_qs;
    // In "aaaaa" the matches are taken at 0 and 2, each search going on behind the last match. The
    // fifth letter is left over, which gives "bba".
    QTest::newRow("matches do not overlap") << u"aaaaa"_qs << u"aa"_qs << u"b"_qs << false << false << u"bba"_qs
                                            << u"2 Stellen ersetzt"_qs;
    // An empty replacement is allowed and deletes the matches, unlike an empty search term, which
    // the bar answers with a request for one.
    QTest::newRow("empty replacement deletes") << u"ab ab"_qs << u"b"_qs << QString() << false << false << u"a a"_qs
                                               << u"2 Stellen ersetzt"_qs;
}

void TestFind::replaceAll()
{
    QFETCH(QString, book);
    QFETCH(QString, term);
    QFETCH(QString, replacement);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, wholeWord);
    QFETCH(QString, replaced);
    QFETCH(QString, note);

    const auto window = OpenWindow();
    SetBook(*window, book);
    OpenReplace(*window);
    FindBar *bar = window->FindBar1;
    bar->CaseBox->setChecked(caseSensitive);
    bar->WordBox->setChecked(wholeWord);
    bar->SearchField->setText(term);
    bar->ReplaceField->setText(replacement);
    QTest::mouseClick(bar->ReplaceAllButton, Qt::LeftButton);
    QCOMPARE(Book(*window), replaced);
    QCOMPARE(bar->note(), note);

    // One undo step takes all of it back, and redo brings it again.
    QTextDocument *document = window->RichEdit1->document();
    // Undo must be possible exactly when the text changed, so a replacement that finds nothing
    // leaves no empty step behind.
    QCOMPARE(document->isUndoAvailable(), replaced != book);
    if (replaced != book) {
        window->RichEdit1->undo();
        QCOMPARE(Book(*window), book);
        // After a single undo nothing more may be left to take back, which shows that all the
        // replacements were one step.
        QVERIFY(!document->isUndoAvailable());
        window->RichEdit1->redo();
        QCOMPARE(Book(*window), replaced);
    }
}

// Formats two windows alike, one with the old words and one with the new, replaces in the first
// and compares the exports. This way the expected markup need not be written out by hand.
void TestFind::replaceKeepsFormats()
{
    // The same book written with the replacement, formatted by the same commands, exports the same.
    const auto format = [](TForm1 &window, const QString &text) {
        SetBook(window, text);
        // Puts the caret at the start of a paragraph without selecting anything, so the commands
        // that follow act from there.
        const auto caretIn = [&](int paragraph) {
            QTextCursor cursor(window.RichEdit1->document()->findBlockByNumber(paragraph));
            window.RichEdit1->setTextCursor(cursor);
        };
        caretIn(0);
        window.AlignmentButtons[2]->trigger();
        window.FontButtons[1]->trigger();
        window.ColorItems[4]->trigger();
        caretIn(1);
        window.AlignmentButtons[1]->trigger();
        window.FontButtons[3]->trigger();
        window.ColorItems[8]->trigger();
        caretIn(2);
        window.FontButtons[4]->trigger();
    };
    const auto window = OpenWindow();
    format(*window, u"Drache am Himmel\nDer Drache schläft\nKein drache"_qs);
    const auto expected = OpenWindow();
    format(*expected, u"Wurm am Himmel\nDer Wurm schläft\nKein Wurm"_qs);

    // One run inside the last paragraph has its own colour.
    QTextCursor run(window->RichEdit1->document()->findBlockByNumber(2));
    run.movePosition(QTextCursor::EndOfBlock);
    // From the end of the paragraph back over one word this selects "drache", so the run that gets
    // the colour is exactly the match to be replaced.
    run.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
    QTextCharFormat green;
    green.setForeground(QColor(0, 255, 0));
    run.mergeCharFormat(green);

    OpenReplace(*window);
    window->FindBar1->SearchField->setText(u"Drache"_qs);
    window->FindBar1->ReplaceField->setText(u"Wurm"_qs);
    // The search ignores case unless told otherwise, so the small "drache" in the last paragraph
    // is the third match.
    QCOMPARE(window->FindBar1->replaceAll(), 3);
    // The second window has no green run, so this comparison says nothing about that colour; the
    // probes below check it in the document itself.
    QCOMPARE(BookMarkup(*window->RichEdit1->document()), BookMarkup(*expected->RichEdit1->document()));

    const QTextBlock last = window->RichEdit1->document()->findBlockByNumber(2);
    QCOMPARE(last.text(), u"Kein Wurm"_qs);
    QTextCursor probe(last);
    // charFormat() describes the character before the cursor. In "Kein Wurm" position 6 therefore
    // reads the "W", which must have taken over the green, and position 4 the "n" of "Kein", which
    // must not have.
    probe.setPosition(last.position() + 6);
    QCOMPARE(probe.charFormat().foreground().color(), QColor(0, 255, 0));
    probe.setPosition(last.position() + 4);
    QVERIFY(probe.charFormat().foreground().color() != QColor(0, 255, 0));
}

// Each replacement holds a character that the pane would treat as the end of a line or paragraph.
// Inserting one would split the paragraph around the match.
void TestFind::replacementWithLineEndRefused_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::newRow("LF") << u"a\nb"_qs;
    QTest::newRow("CR") << u"a\rb"_qs;
    QTest::newRow("CR LF") << u"a\r\nb"_qs;
    QTest::newRow("line separator") << u"a\u2028b"_qs;
    QTest::newRow("paragraph separator") << u"a\u2029b"_qs;
    QTest::newRow("frame mark, a paragraph end in the pane") << u"a\uFDD0b"_qs;
}

// Tries the refused text through both ways of replacing, all at once and one at a time. Each has
// to say why and leave the book alone.
void TestFind::replacementWithLineEndRefused()
{
    QFETCH(QString, replacement);
    const auto window = OpenWindow();
    SetBook(*window, u"Hier steht ein Wort.\nNoch ein Wort"_qs);
    OpenReplace(*window);
    FindBar *bar = window->FindBar1;
    bar->SearchField->setText(u"Wort"_qs);
    bar->ReplaceField->setText(replacement);
    QTest::mouseClick(bar->ReplaceAllButton, Qt::LeftButton);
    QVERIFY2(bar->note().startsWith(u"Nicht ersetzt: Der Ersatztext enthält einen Zeilenumbruch"), qPrintable(bar->note()));
    // The single replacement works only on a selected match, so one is selected first. Without
    // this the click would just search, and the refusal would not be tested.
    QTest::keyClick(bar->SearchField, Qt::Key_Return);
    QTest::mouseClick(bar->ReplaceButton, Qt::LeftButton);
    QVERIFY(bar->note().startsWith(u"Nicht ersetzt"));
    QCOMPARE(Book(*window), u"Hier steht ein Wort.\nNoch ein Wort"_qs);
    // The block count shows that no paragraph was added, and the undo check that nothing was
    // inserted and then taken back.
    QCOMPARE(window->RichEdit1->document()->blockCount(), 2);
    QVERIFY(!window->RichEdit1->document()->isUndoAvailable());
}

// A replacement obeys rules on which characters the book may hold: here the two control characters
// and the object replacement character are dropped, while the tab stays.
void TestFind::replacementFollowsCharacterRules()
{
    const auto window = OpenWindow();
    SetBook(*window, u"x und x"_qs);
    OpenReplace(*window);
    FindBar *bar = window->FindBar1;
    bar->SearchField->setText(u"x"_qs);
    bar->ReplaceField->setText(u"A\u0001B\u007F\tC\uFFFCD"_qs);
    QCOMPARE(bar->replaceAll(), 2);
    QCOMPARE(Book(*window), u"AB\tCD und AB\tCD"_qs);
}

// Compares pictures of the pane from before and after the search to prove that the matches are
// tinted, then compares the document's state to prove that the tint is drawn only and not stored.
void TestFind::highlightsOnlyOnScreen()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Ein Stern, zwei Sterne\nkein Mond und ein Stern"_qs);
    QTextDocument *document = window->RichEdit1->document();
    const QString markup = BookMarkup(*document);
    const int revision = document->revision();
    // A highlight written into the text as a character format would add an entry to the document's
    // format list, so the size of that list is noted beforehand.
    const qsizetype formats = document->allFormats().size();

    OpenFind(*window);
    QWidget *viewport = window->RichEdit1->viewport();
    // Taken after the bar was opened, because the bar takes focus and may take room from the pane.
    // The two pictures then differ only by what the search itself draws.
    const QImage before = viewport->grab().toImage();
    Type(window->FindBar1->SearchField, u"Stern"_qs);
    QCOMPARE(Selected(*window), 4);
    const QImage after = viewport->grab().toImage();
    QCOMPARE(after.size(), before.size());

    // The three matches are tinted, and nothing else changed on screen.
    QList<QRect> matches;
    // These are the starts of "Stern" in the book; the one at 16 is the beginning of "Sterne",
    // which also counts since whole words are not asked for.
    for (const int start : {4, 16, 41}) {
        QTextCursor cursor(document);
        cursor.setPosition(start);
        const QRect left = window->RichEdit1->cursorRect(cursor);
        cursor.setPosition(start + 5);
        const QRect right = window->RichEdit1->cursorRect(cursor);
        // The caret rectangles before and behind the five letters span the match. Two extra pixels
        // on each side allow for soft edges of the drawing.
        matches.append(QRect(QPoint(left.left(), left.top()), QPoint(right.right(), right.bottom())).adjusted(-2, -2, 2, 2));
    }
    // The picture is measured in device pixels and cursorRect in logical ones, so on a scaled
    // screen the coordinates have to be divided before they are compared.
    const qreal ratio = after.devicePixelRatio();
    QList<int> tinted(matches.size(), 0);
    int changedElsewhere = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y))
                continue;
            const QPoint at(int(x / ratio), int(y / ratio));
            const auto inside = std::find_if(matches.cbegin(), matches.cend(), [&](const QRect &r) { return r.contains(at); });
            // A changed pixel outside the three rectangles means that the search drew something
            // where there is no match; the sum has to be zero.
            if (inside == matches.cend()) {
                ++changedElsewhere;
                continue;
            }
            const QRgb pixel = after.pixel(x, y);
            // A warm tint has clearly more red than blue. The margin of 40 leaves out changed
            // pixels that are grey or bluish.
            if (qRed(pixel) > qBlue(pixel) + 40)
                ++tinted[inside - matches.cbegin()];
        }
    }
    QCOMPARE(changedElsewhere, 0);
    // More than 20 such pixels are asked of each match, so a few stray ones at an edge do not pass
    // for a highlight.
    for (const int count : std::as_const(tinted))
        QVERIFY(count > 20);

    // Never in the document, its undo stack or the export.
    QCOMPARE(document->revision(), revision);
    QCOMPARE(document->allFormats().size(), formats);
    QCOMPARE(BookMarkup(*document), markup);
    // The same markup is also checked by way of the window's button and the clipboard, the path an
    // author would use while the highlights are showing.
    Click(*window, window->ToolButton17);
    QCOMPARE(ClipboardText(), markup);
}

// Paragraph ends are not counted as characters, and an empty last paragraph is not counted as a
// paragraph. "Ein Haus.\n" is therefore 1 paragraph, 2 words and 9 characters.
void TestFind::counts_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<int>("paragraphs");
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("characters");

    QTest::newRow("empty") << QString() << 0 << 0 << 0;
    QTest::newRow("empty last paragraph not counted") << u"Ein Haus.\n"_qs << 1 << 2 << 9;
    QTest::newRow("inner empty paragraphs count") << u"A\n\nB"_qs << 3 << 2 << 2;
    // The document has two empty paragraphs here. The last is left out, the one before it counts,
    // hence 1.
    QTest::newRow("one empty paragraph before the last") << u"\n"_qs << 1 << 0 << 0;
    // The words are "Haus", "Tür", "geht" and "s", since the hyphen and the apostrophe both end a
    // word.
    QTest::newRow("hyphen and apostrophe part words") << u"Haus-Tür, geht's"_qs << 1 << 4 << 16;
    QTest::newRow("digits are words") << u"3,5 kg"_qs << 1 << 3 << 6;
    // The mark U+0308 does not end the word but is a character of its own, so a, mark, b, space
    // and c make 5.
    QTest::newRow("combining mark inside a word") << u"a\u0308b c"_qs << 1 << 2 << 5;
    // Characters are UTF-16 units: three signs of two units each plus two spaces and "c" make 9.
    // The first two signs are letters and form one word, and the last is a symbol and forms none.
    QTest::newRow("letters beyond 16 bits") << u"\U0001D504\U0001D505 c \U0001F600"_qs << 1 << 2 << 9;
    QTest::newRow("tabs and spaces only") << u"\t \t"_qs << 1 << 0 << 3;
    // Markup typed into the book is counted like other text: IMG, SRC, test, dds, WIDTH, 128,
    // HEIGHT and 128 are the 8 words.
    QTest::newRow("the image tag") << u"<IMG SRC=\"test.dds\" WIDTH=\"128\" HEIGHT=\"128\">"_qs << 1 << 8 << 45;
}

void TestFind::counts()
{
    QFETCH(QString, book);
    QFETCH(int, paragraphs);
    QFETCH(int, words);
    QFETCH(int, characters);

    const auto window = OpenWindow();
    SetBook(*window, book);
    const BookCounts expected{paragraphs, words, characters};
    // The counter has to be right at once when asked, while the panel may show the new numbers a
    // little later, so only the panel is waited for.
    QCOMPARE(window->SizeCounter->counts(), expected);
    QTRY_COMPARE(window->SizePanel->text(), SizeText(paragraphs, words, characters));
}

// Follows one book through changes of different kinds. Each expected triple builds on the one
// before, so the steps cannot be reordered without new numbers.
void TestFind::countsFollowTypingPasteImportUndo()
{
    const auto window = OpenWindow();
    StatusLabel *panel = window->SizePanel;
    Type(window->RichEdit1, u"Ein Haus\nZwei Türme"_qs);
    // "Ein Haus" has 8 characters and "Zwei Türme" 10, which makes 18.
    QTRY_COMPARE(panel->text(), SizeText(2, 4, 18));
    Type(window->RichEdit1, u"\n"_qs);
    // The new paragraph is empty and last, so the numbers stay as they were.
    QTRY_COMPARE(panel->text(), SizeText(2, 4, 18));

    QApplication::clipboard()->setText(u"drei vier\nfünf"_qs);
    QTest::keyClick(window->RichEdit1, Qt::Key_V, Qt::ControlModifier);
    // The pasted text fills the empty third paragraph and adds a fourth: 9 and 4 characters more
    // make 31, and three more words make 7.
    QTRY_COMPARE(panel->text(), SizeText(4, 7, 31));
    window->RichEdit1->undo();
    QTRY_COMPARE(panel->text(), SizeText(2, 4, 18));
    window->RichEdit1->moveCursor(QTextCursor::End);
    QTest::keyClick(window->RichEdit1, Qt::Key_Backspace);
    QTest::keyClick(window->RichEdit1, Qt::Key_Backspace);
    // The first Backspace removes the empty last paragraph, which was not counted, and the second
    // takes the final "e", so only the characters drop, from 18 to 17.
    QTRY_COMPARE(panel->text(), SizeText(2, 4, 17));

    QTextDocument source;
    source.setPlainText(u"eins zwei drei\nvier fünf"_qs);
    QApplication::clipboard()->setText(BookMarkup(source));
    // With everything selected, the import takes the place of the whole book. The result is 14 and
    // 9 characters, 23 in all, with nothing left of the old text.
    window->RichEdit1->selectAll();
    window->Importieren1->trigger();
    QTRY_COMPARE(panel->text(), SizeText(2, 5, 23));
    window->RichEdit1->undo();
    // One undo has to take back the import as a whole, and the counts have to return with the
    // text.
    QTRY_COMPARE(panel->text(), SizeText(2, 4, 17));

    // Thousands are grouped as German readers expect.
    SetBook(*window, QString(1234, u'x'));
    QTRY_COMPARE(panel->text(), u"Absätze: 1 · Wörter: 1 · Zeichen: 1.234"_qs);
}

void TestFind::countsStayExactUnderEdits()
{
    // The kept per-paragraph counts against a count of the book from nothing, through edits that
    // split, join, remove and restore paragraphs, undo and redo among them.
    const auto window = OpenWindow();
    QTextDocument *document = window->RichEdit1->document();
    SetBook(*window, u"Der alte Turm\nsteht am Rand\n\nder Wüste, und niemand weiß"_qs);
    // The fixed seed gives the same edits in each run, so a failure can be repeated.
    QRandomGenerator random(20101215);
    const QStringList pieces{u"Wort "_qs, u"\n"_qs, u"zwei Wörter\nund mehr"_qs, u" "_qs, u"x"_qs, u"\n\n"_qs};
    for (int step = 0; step < 400; ++step) {
        // characterCount() includes the end of the last paragraph, so the last position a cursor
        // can take is one less.
        const int size = document->characterCount() - 1;
        QTextCursor cursor(document);
        // Of five equally likely values two insert, one removes, one undoes and one redoes. The
        // book tends to grow, and undo mostly has something to work on.
        switch (random.bounded(5)) {
        case 0:
        case 1:
            // bounded() leaves out its upper limit, so size + 1 is needed to reach the very end of
            // the book as well.
            cursor.setPosition(random.bounded(size + 1));
            cursor.insertText(pieces[random.bounded(int(pieces.size()))]);
            break;
        case 2: {
            const int from = random.bounded(size + 1);
            cursor.setPosition(from);
            // Up to 29 characters are selected, cut off at the end of the book because a position
            // beyond it is not valid. The stretch may be empty, and then nothing is removed.
            cursor.setPosition(qMin(size, from + random.bounded(30)), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            break;
        }
        case 3:
            document->undo();
            break;
        default:
            document->redo();
            break;
        }
        // A counter made now has no earlier counts to build on, so its result is the reference for
        // the one that followed all the edits.
        auto *fresh = new BookSize(document);
        const BookCounts kept = window->SizeCounter->counts();
        const BookCounts counted = fresh->counts();
        // Deleted before the comparison, because QCOMPARE leaves the function when it fails and
        // the counter would then live on.
        delete fresh;
        QCOMPARE(kept, counted);
    }
}

// Terms that are huge, empty or contain a paragraph end, each entered through the field as a user
// might paste them. The shared book has 200 paragraphs of 1,000 characters.
void TestFind::hostileTermsInTheBar_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<int>("found");

    QStringList paragraphs(200, QString(u"Wort "_qs).repeated(200));
    const QString book = paragraphs.join(u'\n');
    // The field keeps what it can hold of a pasted million characters.
    QTest::newRow("million-character term") << book << QString(1'000'000, u'a') << false << -1;
    QTest::newRow("million-character term, whole word") << book << QString(1'000'000, u'W') << true << -1;
    QTest::newRow("empty term") << book << QString() << false << -1;
    // U+2029 stands for a paragraph end. The book has "Wort" on both sides of such ends, but a
    // match may not cross one.
    QTest::newRow("a term of a paragraph end") << book << u"Wort\u2029Wort"_qs << false << -1;
    // Each "Wortwort " is 9 characters long and holds no separate "wort", so 100,000 of them are
    // passed over before the one match at 900,000.
    QTest::newRow("whole word at the end of a long paragraph")
        << QString(u"Wortwort "_qs).repeated(100'000) + u"Wort"_qs << u"wort"_qs << true << 900'000;
}

void TestFind::hostileTermsInTheBar()
{
    QFETCH(QString, book);
    QFETCH(QString, term);
    QFETCH(bool, wholeWord);
    QFETCH(int, found);

    const auto window = OpenWindow();
    SetBook(*window, book);
    OpenReplace(*window);
    FindBar *bar = window->FindBar1;
    bar->WordBox->setChecked(wholeWord);
    bar->SearchField->setText(term);
    bar->findNext();
    // Rows have at most one match, so searching forwards and then backwards has to select the same
    // place, or nothing at all.
    QCOMPARE(Selected(*window), found);
    bar->findPrevious();
    QCOMPARE(Selected(*window), found);
    // The one match, found again going back, is reached round the start.
    QCOMPARE(bar->note(), term.isEmpty() ? u"Geben Sie zuerst einen Suchbegriff ein."_qs
                          : found < 0    ? u"Kein Treffer"_qs
                                         : u"Am Anfang angekommen, weiter vom Ende"_qs);
    // The highlights of what is in view are drawn.
    QVERIFY(!window->RichEdit1->viewport()->grab().isNull());

    bar->ReplaceField->setText(u"x"_qs);
    // An empty term must replace nothing, just like one that does not occur.
    QCOMPARE(bar->replaceAll(), found >= 0 ? 1 : 0);
    if (found < 0) {
        QCOMPARE(Book(*window), book);
        QVERIFY(!window->RichEdit1->document()->isUndoAvailable());
    } else {
        // The length removed is taken from the field and not from the row's term, since the field
        // may hold less than it was given.
        QCOMPARE(Book(*window), book.left(found) + u'x' + book.mid(found + bar->SearchField->text().size()));
    }
}

// These terms are too long for the field, so the test calls the search functions directly. The
// texts repeat one letter, so that a comparison at each place can run very far before it fails.
void TestFind::hostileTermsInTheBook_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<int>("found");

    const QString million(1'000'000, u'a');
    // The term is a "b" followed by 999,999 times "a". Compared from its end it seems to fit
    // nearly everywhere and fails only at its first letter.
    QTest::newRow("million-character term on repetitive text")
        << QString(1'100'000, u'a') << u'b' + million.chopped(1) << false << -1;
    // The term has 1,000,000 characters and ends with the text, which has 1,100,001, so the match
    // starts at 100,001.
    QTest::newRow("million-character term ending the text")
        << QString(1'100'000, u'a') + u'b' << million.chopped(1) + u'b' << false << 100'001;
    QTest::newRow("million-character term, found") << million + u'b' << million << false << 0;
    // The term fits at many places, but letters adjoin it at each of them, so as a whole word it
    // has no match.
    QTest::newRow("million-character term, whole word, none") << QString(1'100'000, u'a') << million << true << -1;
    // The long word takes 0 to 999,999, then come a space, "b", another space and the single "a"
    // at 1,000,003.
    QTest::newRow("whole word after a million-letter word") << million + u" b a"_qs << u"A"_qs << true << 1'000'003;
    QTest::newRow("whole word before a million-letter word") << u"a "_qs + million << u"a"_qs << true << 0;
    QTest::newRow("long term, whole word, in a run of letters") << QString(1'100'000, u'a') << QString(100, u'a')
                                                                << true << -1;
    QTest::newRow("million-character term, text shorter") << QString(2000, u'a') << million << false << -1;
}

void TestFind::hostileTermsInTheBook()
{
    QFETCH(QString, book);
    QFETCH(QString, term);
    QFETCH(bool, wholeWord);
    QFETCH(int, found);

    QTextDocument document;
    document.setPlainText(book);
    const SearchOptions options{false, wholeWord};
    QCOMPARE(FindInDocument(document, term, 0, false, options).start, found);
    // Backwards the search starts from characterCount(), behind all the text, so a match at the
    // very end is found too. With one match at most, both directions must agree.
    QCOMPARE(FindInDocument(document, term, document.characterCount(), true, options).start, found);
    QCOMPARE(ReplaceAllInDocument(document, term, u"x"_qs, options), found >= 0 ? 1 : 0);
    QCOMPARE(document.toPlainText(), found < 0 ? book : book.left(found) + u'x' + book.mid(found + term.size()));
}

// 1,000 paragraphs of 1,000 letters give a million matches, all to be replaced in a single undo
// step. The capital "A" as the term makes the search ignore case throughout.
void TestFind::replaceAllMillionMatches()
{
    const auto window = OpenWindow();
    QStringList paragraphs(1000, QString(1000, u'a'));
    const QString book = paragraphs.join(u'\n');
    SetBook(*window, book);
    OpenReplace(*window);
    FindBar *bar = window->FindBar1;
    bar->SearchField->setText(u"A"_qs);
    bar->ReplaceField->setText(u"b"_qs);
    QCOMPARE(bar->replaceAll(), 1'000'000);
    // The count in the note is grouped with German thousands points, as in the size panel.
    QCOMPARE(bar->note(), u"1.000.000 Stellen ersetzt"_qs);
    QCOMPARE(Book(*window), QString(book).replace(u'a', u'b'));
    window->RichEdit1->undo();
    QCOMPARE(Book(*window), book);
    QVERIFY(!window->RichEdit1->document()->isUndoAvailable());
}

// Which pane covers the book when the bar is used.
enum class Hidden { Source, Help };
// How the bar comes into use. The first three call it up while the book is covered; in the last it
// is already open when the other pane is shown.
enum class Opening { Find, Replace, FindNext, ExportWhileOpen };

// Two covering panes times four ways of using the bar give eight rows, named after both.
void TestFind::barWorksOnTheShownBook_data()
{
    QTest::addColumn<Hidden>("cover");
    QTest::addColumn<Opening>("opening");
    for (const auto &[paneName, cover] : {std::pair{"source pane", Hidden::Source}, std::pair{"help pane", Hidden::Help}}) {
        QTest::addRow("%s, Ctrl+F", paneName) << cover << Opening::Find;
        QTest::addRow("%s, Ctrl+H", paneName) << cover << Opening::Replace;
        QTest::addRow("%s, F3", paneName) << cover << Opening::FindNext;
        QTest::addRow("%s shown while the bar is open", paneName) << cover << Opening::ExportWhileOpen;
    }
}

// The bar finds and replaces in the book the author sees: opening it, or using it, while the
// source or help pane covers the book brings the book back first.
void TestFind::barWorksOnTheShownBook()
{
    QFETCH(Hidden, cover);
    QFETCH(Opening, opening);
    const auto window = OpenWindow();
    FindBar *bar = window->FindBar1;
    SetBook(*window, u"eins zwei eins"_qs);
    const auto coverBook = [&] {
        if (cover == Hidden::Source)
            QTest::keyClick(window->RichEdit1, Qt::Key_E, Qt::ControlModifier);
        else
            Click(*window, window->ToolButton7);
        QVERIFY(window->Memo1->isVisible() || window->RichEdit2->isVisible());
    };
    // childAt() finds the topmost widget at the middle of the pane's area, which is the viewport
    // of a text pane, so its parent is the pane on top. This tells what the author sees, which
    // isVisible() on the book alone would not.
    const auto seen = [&] {
        return window->centralWidget()->childAt(window->RichEdit1->geometry().center())->parentWidget();
    };
    if (opening == Opening::ExportWhileOpen)
        window->Ersetzen1->trigger();
    // F3 needs a term from earlier, so one is entered and the bar closed before the book is
    // covered. The caret goes to 0 so that "zwei" at 5 lies ahead.
    if (opening == Opening::FindNext) {
        window->Suchen1->trigger();
        bar->SearchField->setText(u"zwei"_qs);
        QTest::keyClick(bar->SearchField, Qt::Key_Escape);
        SelectRange(*window, 0, 0);
    }
    coverBook();
    // Confirms that the book is really hidden at this point. Without it the checks at the end
    // could pass although nothing had been covered.
    QVERIFY(seen() != window->RichEdit1);
    switch (opening) {
    case Opening::Find:
        window->Suchen1->trigger();
        break;
    case Opening::Replace:
        window->Ersetzen1->trigger();
        break;
    case Opening::FindNext:
        window->FindBar1->FindNextAction->trigger();
        QCOMPARE(Selected(*window), 5);
        break;
    // Nothing is called up here, as the bar is open already; the replacement below has to bring
    // the book back by itself.
    case Opening::ExportWhileOpen:
        break;
    }
    if (opening != Opening::FindNext) {
        bar->SearchField->setText(u"eins"_qs);
        bar->ReplaceField->setText(u"drei"_qs);
        // Both "eins" must be replaced in the book, not in the text of the pane that covers it.
        QCOMPARE(bar->replaceAll(), 2);
        QCOMPARE(Book(*window), u"drei zwei drei"_qs);
    }
    QVERIFY(!window->Memo1->isVisible());
    QVERIFY(!window->RichEdit2->isVisible());
    // The help button must be released too, or it would show the help as open while the book is on
    // top.
    QVERIFY(!window->ToolButton7->isChecked());
    QCOMPARE(seen(), window->RichEdit1);
}

// "start" and "length" describe the match in the book, and its length may differ from the term's.
// "König" has 5 units with the precomposed letter and 6 with a separate mark, so a decomposed
// match is 6 long whichever form the term has.
void TestFind::canonicallyEquivalentText_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");

    const QString composed = u"K\u00F6nig"_qs;
    const QString decomposed = u"Ko\u0308nig"_qs;
    QTest::newRow("composed term, decomposed book") << u"Der "_qs + decomposed << composed << false << false << 4 << 6;
    QTest::newRow("decomposed term, composed book") << u"Der "_qs + composed << decomposed << false << false << 4 << 5;
    QTest::newRow("other case") << decomposed << u"K\u00D6NIG"_qs << false << false << 0 << 6;
    QTest::newRow("other case, case matters") << decomposed << u"K\u00D6NIG"_qs << true << false << -1 << 0;
    QTest::newRow("same case, case matters") << decomposed << composed << true << false << 0 << 6;
    // The first word continues with "in" and is no whole word. The second starts behind 4 + 6 + 8
    // characters, at 18; with composed text in the next row it is 4 + 5 + 8, at 17.
    QTest::newRow("whole word") << u"Die "_qs + decomposed + u"in, der "_qs + decomposed << composed << false << true
                                << 18 << 6;
    QTest::newRow("whole word, decomposed term") << u"Die "_qs + composed + u"in, der "_qs + composed << decomposed
                                                 << false << true << 17 << 5;
    // The "o" in the book carries a mark, so "Ko" would end in the middle of a character, which is
    // not allowed.
    QTest::newRow("part of a character") << decomposed << u"Ko"_qs << false << false << -1 << 0;
    QTest::newRow("letter without its mark") << u"Ein o\u0308 und o"_qs << u"o"_qs << false << false << 11 << 1;
    QTest::newRow("mark alone") << decomposed << u"\u0308"_qs << false << false << -1 << 0;
    // The two marks sit on different sides of the letter, and normalizing puts them in a fixed
    // order, so both spellings are the same text.
    QTest::newRow("marks in either order") << u"xo\u0308\u0323y"_qs << u"o\u0323\u0308"_qs << false << false << 1 << 3;
    QTest::newRow("marks, one precomposed") << u"x\u1EE5\u0308y"_qs << u"u\u0308\u0323"_qs << false << false << 1 << 2;
    // The term is "ö", but the letter in the book has a second mark below. Matching would cut that
    // mark off, so there is no match.
    QTest::newRow("more marks in the book") << u"o\u0308\u0323"_qs << composed.mid(1, 1) << false << false << -1 << 0;
    QTest::newRow("Hangul syllable, jamo book") << u"\u1100\u1161\u11A8"_qs << u"\uAC01"_qs << false << false << 0 << 3;
    QTest::newRow("Hangul jamo, syllable book") << u"a\uAC01"_qs << u"\u1100\u1161\u11A8"_qs << false << false << 1 << 1;
    // The three jamo form one syllable and the term equals only its first two, so it would match
    // just part of a character.
    QTest::newRow("Hangul syllable, part of one") << u"\u1100\u1161\u11A8"_qs << u"\uAC00"_qs << false << false << -1 << 0;
    // U+212A is canonically the same as the letter K, not just its other case, so it is found even
    // when case matters.
    QTest::newRow("Kelvin sign") << u"300 \u212A"_qs << u"K"_qs << true << false << 4 << 1;
    QTest::newRow("plain text still found") << u"ein Haus, ein Hausboot"_qs << u"HAUS"_qs << false << true << 4 << 4;
}

// "König" and "Ko" + combining diaeresis + "nig" are the same text: each finds the other,
// in whole characters, forwards, backwards and in "Alle ersetzen".
void TestFind::canonicallyEquivalentText()
{
    QFETCH(QString, book);
    QFETCH(QString, term);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, wholeWord);
    QFETCH(int, start);
    QFETCH(int, length);
    QTextDocument document;
    document.setPlainText(book);
    const SearchOptions options{caseSensitive, wholeWord};
    const DocumentMatch forward = FindInDocument(document, term, 0, false, options);
    QCOMPARE(forward.start, start);
    // The length has a meaning only when there is a match, so rows without one compare the start
    // alone.
    if (start >= 0)
        QCOMPARE(forward.length, length);
    const DocumentMatch backward = FindInDocument(document, term, document.characterCount(), true, options);
    QCOMPARE(backward.start, start);
    // Rows without a match pass a start of -1 here, and the function has to answer that with -1 as
    // well.
    QCOMPARE(MatchLengthAt(book, start, term, options), start >= 0 ? length : -1);
    QCOMPARE(ReplaceAllInDocument(document, term, u"#"_qs, options), start >= 0 ? 1 : 0);
    // The replaced stretch is as long as the match and not as the term; otherwise a mark or letter
    // would be left over or lost.
    QCOMPARE(document.toPlainText(), start < 0 ? book : book.left(start) + u'#' + book.mid(start + length));
}

// The bar selects, tints and replaces the whole of a decomposed match.
void TestFind::canonicalMatchesInTheBar()
{
    const auto window = OpenWindow();
    SetBook(*window, u"Der Ko\u0308nig und der K\u00F6nig"_qs);
    QWidget *viewport = window->RichEdit1->viewport();
    const QImage before = viewport->grab().toImage();
    OpenReplace(*window);
    FindBar *bar = window->FindBar1;
    Type(bar->SearchField, u"K\u00F6nig"_qs);
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), u"Ko\u0308nig"_qs);
    // The first match is the decomposed one at 4 and this reaches the composed one at 19. The
    // third search then comes round to 4 again with its note.
    bar->findNext();
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), u"K\u00F6nig"_qs);
    QCOMPARE(bar->note(), QString());
    bar->findNext();
    QCOMPARE(Selected(*window), 4);
    QCOMPARE(bar->note(), u"Am Ende angekommen, weiter vom Anfang"_qs);

    // The tint reaches the last letter of both matches.
    const QImage after = viewport->grab().toImage();
    const qreal ratio = after.devicePixelRatio();
    // These are the positions of the final "g" of each match. Five units from 4 end just before 9,
    // so a tint as long as the term would miss the first of them.
    for (const int last : {9, 23}) {
        QTextCursor cursor(window->RichEdit1->document());
        cursor.setPosition(last);
        const QRect left = window->RichEdit1->cursorRect(cursor);
        cursor.setPosition(last + 1);
        const QRect right = window->RichEdit1->cursorRect(cursor);
        int tinted = 0;
        for (int y = int(left.top() * ratio); y < int(left.bottom() * ratio); ++y) {
            // The scan stays 2 pixels inside on the left and 1 on the right, so that colour from
            // the neighbouring letter or space is not counted.
            for (int x = int((left.left() + 2) * ratio); x < int((right.left() - 1) * ratio); ++x) {
                const QRgb pixel = after.pixel(x, y);
                if (before.pixel(x, y) != pixel && qRed(pixel) > qBlue(pixel) + 40)
                    ++tinted;
            }
        }
        QVERIFY2(tinted > 10, qPrintable(QString::number(last)));
    }

    // Ersetzen takes the whole selected match; the next is then selected.
    bar->ReplaceField->setText(u"Kaiser"_qs);
    bar->replaceOne();
    QCOMPARE(Book(*window), u"Der Kaiser und der K\u00F6nig"_qs);
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), u"K\u00F6nig"_qs);
    // Brings back the decomposed word, so that the replacement of all meets both spellings again.
    window->RichEdit1->undo();
    QCOMPARE(bar->replaceAll(), 2);
    QCOMPARE(Book(*window), u"Der Kaiser und der Kaiser"_qs);
}

// Random books and terms of letters with and without marks, against comparing the
// normalized text of every stretch of whole characters.
void TestFind::searchAgreesWithComparingNormalizedText()
{
    // The pieces are one unit each: plain letters in both cases, precomposed ones with one or two
    // marks, single marks, a space and the Kelvin sign. Strung together they give many spellings
    // of the same text, including marks in unusual order.
    const QStringList pieces{u"a"_qs, u"A"_qs, u"o"_qs, u"O"_qs, u"\u00F6"_qs, u"\u00D6"_qs, u"\u0308"_qs,
                             u"\u0323"_qs, u" "_qs, u"\u1ECD"_qs, u"b"_qs, u"\u1ED9"_qs, u"\u0302"_qs,
                             u"k"_qs, u"\u212A"_qs};
    // A fixed seed, so that each run goes through the same 3,000 pairs.
    QRandomGenerator random(20);
    const auto randomText = [&](int most) {
        QString text;
        // The upper limit is left out of the range, so the text has between 1 and "most" pieces
        // and is never empty; term[0] below depends on that.
        for (int i = int(random.bounded(1, most + 1)); i > 0; --i)
            text += pieces[random.bounded(int(pieces.size()))];
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const QString book = randomText(24);
        // Terms stay short, at most 4 pieces, so that a fair share of them occurs in a book of up
        // to 24.
        const QString term = randomText(4);
        const SearchOptions options{random.bounded(2) == 1, random.bounded(2) == 1};
        // Decomposing makes equivalent spellings equal, and case folding is added only when case
        // does not matter.
        const auto normal = [&](QStringView text) {
            const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
            return options.caseSensitive ? decomposed : decomposed.toCaseFolded();
        };
        // A match may start or end only where no mark follows, so that a letter keeps its marks.
        // Both ends of the book are accepted as well.
        const auto boundary = [&](qsizetype at) { return at == 0 || at == book.size() || !book[at].isMark(); };
        // Places outside the book count as no letter, so a match at either end of the book can be
        // a whole word.
        const auto letter = [&](qsizetype at) { return at >= 0 && at < book.size() && IsWordCharacter(book[at].unicode()); };
        const QString wanted = normal(term);
        QList<SearchMatch> all;
        // Tries each start with each end, which is slow but simple enough to serve as the
        // reference. A term that begins with a mark is given no matches, as it is not made of
        // whole characters.
        for (qsizetype start = 0; start < book.size(); ++start) {
            if (!boundary(start) || term[0].isMark())
                continue;
            for (qsizetype end = start + 1; end <= book.size(); ++end) {
                if (boundary(end) && normal(QStringView(book).mid(start, end - start)) == wanted
                    && (!options.wholeWord || (!letter(start - 1) && !letter(end))))
                    all.append({start, end - start});
            }
        }
        // Counts the matches that replacing all would take: from left to right, leaving out those
        // that start before the last taken one ends. For "aa" in "aaa" there are matches at 0 and
        // 1, but only the first is taken.
        qsizetype taken = 0;
        int separate = 0;
        for (const SearchMatch &match : std::as_const(all)) {
            if (match.start >= taken) {
                ++separate;
                taken = match.end();
            }
        }
        // Shown when a check fails, since the random book, term and options cannot be read from a
        // row name.
        const QByteArray what = (u"book \"%1\", term \"%2\", case %3, word %4"_qs)
                                    .arg(book, term)
                                    .arg(options.caseSensitive)
                                    .arg(options.wholeWord)
                                    .toUtf8();
        QTextDocument document;
        document.setPlainText(book);
        const DocumentMatch forward = FindInDocument(document, term, 0, false, options);
        // The list is in order of start, so its first entry is what a search from 0 has to find,
        // and its last what a search back from the end has to find.
        QVERIFY2(forward.start == (all.isEmpty() ? -1 : all.first().start), what.constData());
        if (!all.isEmpty())
            QVERIFY2(forward.length == all.first().length, what.constData());
        const DocumentMatch backward = FindInDocument(document, term, int(book.size()), true, options);
        QVERIFY2(backward.start == (all.isEmpty() ? -1 : all.last().start), what.constData());
        // Comes last in the round because it changes the document that the two searches read.
        QVERIFY2(ReplaceAllInDocument(document, term, u"#"_qs, options) == separate, what.constData());
    }
}

BUCH_TEST_MAIN(TestFind)
#include "tst_find.moc"
