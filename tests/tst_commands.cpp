/*
 * Drives a real editor window with key events, button clicks and menu actions, and checks the
 * status line, the pressed buttons, the selection, the undo history and the exported markup. Each
 * test opens its own window, types or pastes text, sets a caret or selection, runs a command and
 * looks at the result, often through Exported. The clipboard is the one thing the tests share:
 * paste and import read it and each export overwrites it, so a test fills it right before use.
 * Positions count from 0 through the whole document, with one for each paragraph end.
 */
#include "bookdocument.h"
#include "bookmarkup.h"
#include "windowfixture.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>

#include <functional>
#include <memory>

// QCOMPARE and QVERIFY leave the method on failure, so the windows are held by unique_ptr and are
// closed on that path too.
class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void statusOnEmptyBook();
    void statusAfterTenthCharacter();
    void statusInThirdDisplayLine();
    void statusCountsDisplayLinesOfEarlierParagraphs();
    void statusLineStaysRightThroughEdits();
    void statusTabCountsOne();
    void statusSelectionEnd_data();
    void statusSelectionEnd();
    void statusFollowsResize();
    void fontButtonsFollowCaret();
    void foreignFontLeavesFontGroup();
    void rightAlignedParagraphPressesRechts();
    void refreshRunsNoCommand();

    void fontAndColourFormatCaretParagraph_data();
    void fontAndColourFormatCaretParagraph();
    void selectionOverSeveralParagraphs_data();
    void selectionOverSeveralParagraphs();
    void alignmentAlignsTouchedParagraphsAndKeepsSelection();
    void emptyParagraphFormatsWhatIsTypedNext();
    void longParagraphFormattedWhole();
    void sameCommandTwiceEqualsOnce_data();
    void sameCommandTwiceEqualsOnce();
    void undoRevertsOneCommand_data();
    void undoRevertsOneCommand();
    void undoTakesBackOnlyTheCommand_data();
    void undoTakesBackOnlyTheCommand();
    void toolbarFollowsUndoAndRedo_data();
    void toolbarFollowsUndoAndRedo();
    void fontCommandKeepsCaretInView();
    void historyKeepsCaretInChangedParagraph();
    void imageCommand_data();
    void imageCommand();
    void workedExampleThroughCommands();
};

namespace {

using Command = std::function<void(TForm1 &)>;

// The line expected for a paragraph that no command has touched: first font, left, black. Empty
// text gives the bare break tag.
QString Left(QStringView text)
{
    return FormatBookLine(text, u"Times New Roman", taLeftJustify, clWindowText);
}

// Exports as the menu does and reads the result back from the clipboard. Whatever was on the
// clipboard before is lost, so text meant for pasting has to be pasted first.
QString Exported(TForm1 &window)
{
    window.Exportieren1->trigger();
    return ClipboardText();
}

void SetSelection(TForm1 &window, int anchor, int position)
{
    // textCursor() returns a copy, so nothing moves until it is set back. The first setPosition
    // moves both ends and the second only the caret; equal values give a plain caret, and a
    // position below the anchor a backward selection.
    QTextCursor cursor = window.RichEdit1->textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    window.RichEdit1->setTextCursor(cursor);
}

// Gives the first pressed button of a group, or -1 when none is. It does not notice a second
// pressed one.
int CheckedIndex(const auto &buttons)
{
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->isChecked())
            return int(i);
    }
    return -1;
}

// A paragraph long enough to wrap over several display lines of the pane.
QString LongWords(int words)
{
    QStringList list;
    for (int i = 0; i < words; ++i)
        list.append(QStringLiteral("Wort%1").arg(i));
    return list.join(u' ');
}

} // namespace

// Lets a std::function be the type of a test data column. The macro has to stand at global scope,
// hence after the unnamed namespace.
Q_DECLARE_METATYPE(Command)

void TestCommands::statusOnEmptyBook()
{
    const auto window = OpenWindow();
    window->RichEditChange();
    QCOMPARE(window->StatusPanel->text(), QStringLiteral("Zeile: 1, Spalte: 1"));
    // These are the buttons of the first font and of left alignment, which an empty book must show
    // before anything has been chosen.
    QVERIFY(window->ToolButton10->isChecked());
    QVERIFY(window->ToolButton1->isChecked());
}

void TestCommands::statusAfterTenthCharacter()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"0123456789"_qs);
    QCOMPARE(window->StatusPanel->text(), QStringLiteral("Zeile: 1, Spalte: 11"));
    Type(window->RichEdit1, u"\nab"_qs);
    QCOMPARE(window->StatusPanel->text(), QStringLiteral("Zeile: 2, Spalte: 3"));
}

void TestCommands::statusInThirdDisplayLine()
{
    const auto window = OpenWindow();
    QApplication::clipboard()->setText(LongWords(60));
    window->RichEdit1->paste();
    // The test means something only if the paragraph really wraps, so this is checked before the
    // caret is moved down.
    QVERIFY(window->RichEdit1->document()->firstBlock().layout()->lineCount() >= 3);
    QTextCursor cursor = window->RichEdit1->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::Down);
    cursor.movePosition(QTextCursor::Down);
    cursor.movePosition(QTextCursor::StartOfLine);
    cursor.movePosition(QTextCursor::Right);
    window->RichEdit1->setTextCursor(cursor);
    QCOMPARE(window->StatusPanel->text(), QStringLiteral("Zeile: 3, Spalte: 2"));
}

void TestCommands::statusCountsDisplayLinesOfEarlierParagraphs()
{
    const auto window = OpenWindow();
    QStringList paragraphs;
    // Every third paragraph is long, with 25 to 64 words, so wrapped and single-line paragraphs
    // are mixed.
    for (int i = 0; i < 300; ++i)
        paragraphs.append(i % 3 ? QStringLiteral("kurz") : LongWords(25 + i % 40));
    QApplication::clipboard()->setText(paragraphs.join(u'\n'));
    window->RichEdit1->paste();
    QTextDocument *doc = window->RichEdit1->document();
    // Asking for the size makes the layout finish. A paragraph not yet laid out would report no
    // lines and the sum would be too small.
    doc->documentLayout()->documentSize();
    int lines = 0;
    for (QTextBlock block = doc->begin(); block != doc->lastBlock(); block = block.next())
        lines += block.layout()->lineCount();
    // There are 299 paragraphs before the last, so more than 300 lines proves that some of them
    // wrap.
    QVERIFY(lines > 300);
    QTextCursor cursor = window->RichEdit1->textCursor();
    // The last paragraph is a short one, so two characters in is column 3 of the line after all
    // those counted.
    cursor.setPosition(doc->lastBlock().position() + 2);
    window->RichEdit1->setTextCursor(cursor);
    QCOMPARE(window->StatusPanel->text(), QStringLiteral("Zeile: %1, Spalte: 3").arg(lines + 1));
}

// The display line of the caret, counted the slow way over the whole laid-out document.
static int CountedLine(TForm1 &window)
{
    QTextDocument *doc = window.RichEdit1->document();
    doc->documentLayout()->documentSize();
    // The status line describes the end of the selection, so this count starts from there as well,
    // not from the caret.
    const int end = window.RichEdit1->textCursor().selectionEnd();
    const QTextBlock caretBlock = doc->findBlock(end);
    int line = 0;
    for (QTextBlock block = doc->begin(); block != caretBlock; block = block.next())
        line += block.layout()->lineCount();
    // Both parts count from 0, so callers add one. The position has to be made relative to the
    // paragraph before its layout can look it up.
    return line + caretBlock.layout()->lineForTextPosition(end - caretBlock.position()).lineNumber();
}

// Runs 300 random edits, undos, resizes and font changes and compares the status line with a full
// count after each, so a line number that is not updated after some kind of change shows up.
void TestCommands::statusLineStaysRightThroughEdits()
{
    const auto window = OpenWindow();
    // A fixed seed gives the same steps in each run, so the step named in a failure can be reached
    // again.
    QRandomGenerator random(7);
    QTextDocument *doc = window->RichEdit1->document();
    for (int step = 0; step < 300; ++step) {
        // characterCount includes the final paragraph end, so the last valid position is one less.
        // bounded leaves out its upper limit, hence the length + 1 below.
        const int length = doc->characterCount() - 1;
        QTextCursor cursor(doc);
        cursor.setPosition(random.bounded(length + 1));
        // Two of the six numbers insert text, so inserting is twice as likely as any other change
        // and the document tends to grow.
        const int op = random.bounded(6);
        switch (op) {
        case 0:
        case 1:
            cursor.insertText(LongWords(random.bounded(1, 30)) + (random.bounded(2) ? u"\n"_qs : QString()));
            break;
        case 2:
            // The end is held to the last valid position, since up to 199 characters may be asked
            // for near the end of the text.
            cursor.setPosition(qMin(length, cursor.position() + random.bounded(200)), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            break;
        case 3:
            window->RichEdit1->undo();
            break;
        case 4:
            // A new width wraps the paragraphs anew without changing the text. The events are
            // processed so that the resize reaches the pane.
            window->resize(random.bounded(200, 900), window->height());
            QCoreApplication::processEvents();
            break;
        case 5:
            window->ToolButton11Click();
            break;
        }
        SetSelection(*window, 0, random.bounded(doc->characterCount()));
        QCoreApplication::processEvents();
        window->RichEditChange();
        const QString status = window->StatusPanel->text();
        // Only the part before the comma, the line, is compared. The message names the step and
        // the kind of change.
        QVERIFY2(status.section(u',', 0, 0) == QStringLiteral("Zeile: %1").arg(CountedLine(*window) + 1),
                 qPrintable(QStringLiteral("step %1, change %2: %3").arg(step).arg(op).arg(status)));
    }
}

// Each tab counts as one column however wide it is drawn: two tabs and two letters put the caret
// in column 5.
void TestCommands::statusTabCountsOne()
{
    const auto window = OpenWindow();
    QApplication::clipboard()->setText(u"\t\tab"_qs);
    window->RichEdit1->paste();
    QCOMPARE(window->StatusPanel->text(), QStringLiteral("Zeile: 1, Spalte: 5"));
}

// The status shows the larger end of the selection whichever way it was made, so rows with swapped
// ends expect the same text. Position 13 is three characters into the second paragraph, hence
// column 4.
void TestCommands::statusSelectionEnd_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("status");
    // "eins zwei" / "drei vier": the second paragraph starts at 10.
    QTest::newRow("forward within a line") << 0 << 4 << u"Zeile: 1, Spalte: 5"_qs;
    QTest::newRow("forward across the break") << 2 << 13 << u"Zeile: 2, Spalte: 4"_qs;
    QTest::newRow("backward across the break") << 13 << 2 << u"Zeile: 2, Spalte: 4"_qs;
    QTest::newRow("backward within a line") << 8 << 5 << u"Zeile: 1, Spalte: 9"_qs;
}

void TestCommands::statusSelectionEnd()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, status);
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"eins zwei\ndrei vier"_qs);
    SetSelection(*window, anchor, position);
    QCOMPARE(window->StatusPanel->text(), status);
    // Refreshing by hand must change neither the text shown nor the selection, including which end
    // is the caret.
    window->RichEditChange();
    QCOMPARE(window->StatusPanel->text(), status);
    QCOMPARE(window->RichEdit1->textCursor().anchor(), anchor);
    QCOMPARE(window->RichEdit1->textCursor().position(), position);
}

// The caret stays at the end of the pasted words while the width changes, so only the wrapping can
// change the status text.
void TestCommands::statusFollowsResize()
{
    const auto window = OpenWindow();
    QApplication::clipboard()->setText(LongWords(40));
    window->RichEdit1->paste();
    const QString wide = window->StatusPanel->text();
    window->resize(300, window->height());
    // The resize takes effect through events, so the check is repeated until it holds or times
    // out.
    QTRY_VERIFY(window->StatusPanel->text() != wide);
    // The status must return to the text first read, so 736 has to wrap the words as the width of
    // a newly opened window does.
    window->resize(736, window->height());
    QTRY_COMPARE(window->StatusPanel->text(), wide);
}

// Each paragraph gets its own font. After that only the caret moves, so the buttons have to read
// the font from the text and not from the last command. The second paragraph starts at 6.
void TestCommands::fontButtonsFollowCaret()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"runen\nschlicht"_qs);
    SetSelection(*window, 1, 1);
    window->ToolButton12Click();
    SetSelection(*window, 8, 8);
    window->ToolButton8Click();
    QVERIFY(window->ToolButton8->isChecked());

    SetSelection(*window, 2, 2);
    QVERIFY(window->ToolButton12->isChecked());
    QVERIFY(!window->ToolButton8->isChecked());
    QCOMPARE(CheckedIndex(window->FontButtons), 3);
    QCOMPARE(CheckedIndex(window->AlignmentButtons), 0);
    SetSelection(*window, 9, 9);
    QCOMPARE(CheckedIndex(window->FontButtons), 2);
}

void TestCommands::foreignFontLeavesFontGroup()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"eigen\n"_qs);
    // The clipboard takes ownership of the data, so it is not deleted here.
    auto *data = new QMimeData;
    data->setHtml(u"<p><span style=\"font-family:'Comic Neue'\">fremd</span></p>"_qs);
    QApplication::clipboard()->setMimeData(data);
    window->RichEdit1->paste();
    SetSelection(*window, 0, 0);
    // Presses the second font button on the first paragraph, so there is a known state to be left
    // alone.
    window->ToolButton11Click();
    QCOMPARE(CheckedIndex(window->FontButtons), 1);
    SetSelection(*window, 8, 8);
    // Makes sure the pasted font survived and is the one at the caret. Otherwise the next check
    // would prove nothing.
    QCOMPARE(FaceName(window->RichEdit1->currentCharFormat(), {}), QStringLiteral("Comic Neue"));
    // No button stands for this font, so the group keeps the one pressed before. The line and
    // column are updated all the same.
    QCOMPARE(CheckedIndex(window->FontButtons), 1);
    QCOMPARE(window->StatusPanel->text(), QStringLiteral("Zeile: 2, Spalte: 3"));
}

// The paragraphs start at 0, 7 and 13. The third is never aligned and shows the first button,
// while the second and third buttons stand for centre and right.
void TestCommands::rightAlignedParagraphPressesRechts()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"rechts\nmitte\nlinks"_qs);
    SetSelection(*window, 1, 1);
    window->ToolButton4Click();
    SetSelection(*window, 8, 8);
    window->ToolButton3Click();
    SetSelection(*window, 15, 15);
    QCOMPARE(CheckedIndex(window->AlignmentButtons), 0);
    SetSelection(*window, 2, 2);
    QCOMPARE(CheckedIndex(window->AlignmentButtons), 2);
    SetSelection(*window, 9, 9);
    QCOMPARE(CheckedIndex(window->AlignmentButtons), 1);
}

void TestCommands::refreshRunsNoCommand()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"a\nb"_qs);
    window->ToolButton4Click();
    window->ToolButton11Click();
    QList<QSignalSpy *> spies;
    // triggered fires for a click or trigger(), not for setChecked. A refresh may therefore press
    // buttons, but one that triggered them would run commands just because the caret moved.
    for (QAction *button : window->ToolBar1->actions())
        spies.append(new QSignalSpy(button, &QAction::triggered));
    // A refresh that touched the text or its formats would add a step to the history.
    const int undoSteps = window->RichEdit1->document()->availableUndoSteps();
    SetSelection(*window, 0, 0);
    SetSelection(*window, 3, 3);
    window->RichEditChange();
    window->RichEditChange();
    for (QSignalSpy *spy : spies)
        QCOMPARE(spy->count(), 0);
    qDeleteAll(spies);
    QCOMPARE(window->RichEdit1->document()->availableUndoSteps(), undoSteps);
    QCOMPARE(window->RichEdit1->textCursor().position(), 3);
}

// The middle paragraph runs from 4 to 9. A caret at either edge still belongs to it and must not
// format a neighbour.
void TestCommands::fontAndColourFormatCaretParagraph_data()
{
    QTest::addColumn<int>("caret");
    QTest::newRow("inside") << 6;
    QTest::newRow("at start") << 4;
    QTest::newRow("at end") << 9;
}

void TestCommands::fontAndColourFormatCaretParagraph()
{
    QFETCH(int, caret);
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"vor\nmitte\nnach"_qs);
    SetSelection(*window, caret, caret);
    window->ToolButton11Click();
    // The command formats the whole paragraph and leaves it selected, so the status shows its end:
    // five letters, column 6.
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), QStringLiteral("mitte"));
    QCOMPARE(window->StatusPanel->text(), QStringLiteral("Zeile: 2, Spalte: 6"));
    QVERIFY(window->ToolButton11->isChecked());
    // The selection left by the first command is dropped, so that the colour command starts from a
    // plain caret as well.
    SetSelection(*window, caret, caret);
    window->Rot1->trigger();
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), QStringLiteral("mitte"));
    QCOMPARE(Exported(*window), JoinBookMarkup({Left(u"vor"), FormatBookLine(u"mitte", u"Arial Black", taLeftJustify, clRed),
                                                Left(u"nach")}));
}

void TestCommands::selectionOverSeveralParagraphs_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::newRow("forward") << 1 << 9;
    QTest::newRow("backward") << 9 << 1;
}

// Font and colour change only the paragraph in which the selection starts, the lower end whichever
// way it was made, and then select just that paragraph. Alignment, tested next, treats several
// paragraphs differently.
void TestCommands::selectionOverSeveralParagraphs()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"eins\nzwei\ndrei"_qs);
    SetSelection(*window, anchor, position);
    window->ToolButton19Click();
    QCOMPARE(window->RichEdit1->textCursor().selectionStart(), 0);
    QCOMPARE(window->RichEdit1->textCursor().selectionEnd(), 4);
    // The font command has shrunk the selection to the first paragraph, so the wide one is set
    // again for the colour.
    SetSelection(*window, anchor, position);
    window->Blau1->trigger();
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), QStringLiteral("eins"));
    QCOMPARE(Exported(*window), JoinBookMarkup({FormatBookLine(u"eins", u"Courier New", taLeftJustify, clBlue),
                                                Left(u"zwei"), Left(u"drei")}));
}

void TestCommands::alignmentAlignsTouchedParagraphsAndKeepsSelection()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"eins\nzwei\ndrei\nvier"_qs);
    // A backward selection from the third paragraph into the first. All three are touched, though
    // the outer two only in part, and the anchor must stay at 12 and the caret at 2.
    SetSelection(*window, 12, 2);
    window->ToolButton3Click();
    QCOMPARE(window->RichEdit1->textCursor().anchor(), 12);
    QCOMPARE(window->RichEdit1->textCursor().position(), 2);
    QVERIFY(window->ToolButton3->isChecked());
    const auto centre = [](QStringView text) { return FormatBookLine(text, u"Times New Roman", taCenter, clWindowText); };
    QCOMPARE(Exported(*window), JoinBookMarkup({centre(u"eins"), centre(u"zwei"), centre(u"drei"), Left(u"vier")}));

    // An empty selection aligns the paragraph of the caret only.
    SetSelection(*window, 16, 16);
    window->ToolButton4Click();
    QVERIFY(window->ToolButton4->isChecked());
    QCOMPARE(Exported(*window), JoinBookMarkup({centre(u"eins"), centre(u"zwei"), centre(u"drei"),
                                                FormatBookLine(u"vier", u"Times New Roman", taRightJustify, clWindowText)}));
}

// Runs once in an empty book and once on the empty paragraph after an Enter. In both cases there
// is no character that could carry the chosen format yet.
void TestCommands::emptyParagraphFormatsWhatIsTypedNext()
{
    for (const bool emptyBook : {true, false}) {
        const auto window = OpenWindow();
        if (!emptyBook)
            Type(window->RichEdit1, u"oben\n"_qs);
        const QString before = Exported(*window);
        window->ToolButton12Click();
        window->Gelb1->trigger();
        // An empty last paragraph is left out of the markup, so the font and colour must not show
        // in an export before something is typed.
        QCOMPARE(Exported(*window), before);
        QVERIFY(window->ToolButton12->isChecked());
        Type(window->RichEdit1, u"neu"_qs);
        const QString line = FormatBookLine(u"neu", u"Daedric", taLeftJustify, clYellow);
        QCOMPARE(Exported(*window), emptyBook ? JoinBookMarkup({line}) : JoinBookMarkup({Left(u"oben"), line}));
    }
}

void TestCommands::longParagraphFormattedWhole()
{
    const auto window = OpenWindow();
    const QString text(10000, u'w');
    QApplication::clipboard()->setText(u"kurz\n"_qs + text);
    window->RichEdit1->paste();
    // The long paragraph starts at 5, so this caret is in the middle of it, far from both ends
    // that the command has to reach.
    SetSelection(*window, 5000, 5000);
    window->ToolButton8Click();
    window->Violett1->trigger();
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), text);
    QCOMPARE(Exported(*window), JoinBookMarkup({Left(u"kurz"), FormatBookLine(text, u"Tahoma", taLeftJustify, clFuchsia)}));
    // Every character carries the format, not just the first.
    const QTextBlock block = window->RichEdit1->document()->lastBlock();
    // The markup tells only about the first character, so the fragments are walked to check the
    // colour of the rest.
    for (auto it = block.begin(); !it.atEnd(); ++it)
        QCOMPARE(TextColor(it.fragment().charFormat()), clFuchsia);
}

void TestCommands::sameCommandTwiceEqualsOnce_data()
{
    QTest::addColumn<Command>("command");
    // The lambda is wrapped by hand because a row value has to be of the column's exact type.
    QTest::newRow("font") << Command([](TForm1 &w) { w.ToolButton11Click(); });
    QTest::newRow("colour") << Command([](TForm1 &w) { w.Grn1Click(); });
    QTest::newRow("alignment") << Command([](TForm1 &w) { w.ToolButton3Click(); });
}

// A second run must not switch the format off again like a toggle, nor move the place shown in the
// status line.
void TestCommands::sameCommandTwiceEqualsOnce()
{
    QFETCH(Command, command);
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"eins\nzwei"_qs);
    command(*window);
    const QString once = Exported(*window);
    const QString status = window->StatusPanel->text();
    command(*window);
    QCOMPARE(Exported(*window), once);
    QCOMPARE(window->StatusPanel->text(), status);
}

void TestCommands::undoRevertsOneCommand_data()
{
    QTest::addColumn<Command>("command");
    QTest::newRow("font") << Command([](TForm1 &w) { w.ToolButton12Click(); });
    QTest::newRow("colour") << Command([](TForm1 &w) { w.Hellgrau1Click(); });
    QTest::newRow("alignment over a selection") << Command([](TForm1 &w) {
        // Covers both paragraphs, so a single undo has to take back the alignment of two.
        SetSelection(w, 0, 9);
        w.ToolButton4Click();
    });
    QTest::newRow("image") << Command([](TForm1 &w) { w.ToolButton5Click(); });
}

void TestCommands::undoRevertsOneCommand()
{
    QFETCH(Command, command);
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"eins\nzwei"_qs);
    // Puts an earlier command into the history, so that an undo reaching too far would change the
    // export as well.
    window->ToolButton3Click();
    const QString before = Exported(*window);
    command(*window);
    // Without a visible change here, the comparison after the undo would pass for a command that
    // did nothing.
    QVERIFY(Exported(*window) != before);
    window->RichEdit1->undo();
    QCOMPARE(Exported(*window), before);
    window->RichEdit1->redo();
    // This asks only that the redo changes the book again, not that it gives the very same markup.
    QVERIFY(Exported(*window) != before);
}

// Ctrl+Z takes back the command alone, neither the typing before it nor the typing after it,
// and Ctrl+Y makes it again; then the caret is where the command left it.
void TestCommands::undoTakesBackOnlyTheCommand_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("redo");
    QTest::addColumn<QString>("typedLast");
    QTest::addColumn<QStringList>("lines");
    // Commands run as the author runs them, by menu action or mouse click, so the focus and the
    // typing after them are part of the test.
    const Command red([](TForm1 &w) { w.Rot1->trigger(); });
    const Command shadowed([](TForm1 &w) { Click(w, w.ToolButton11); });
    const Command image([](TForm1 &w) { Click(w, w.ToolButton5); });
    const QString tag = TForm1::ImageTag.toString();
    const QString redY = FormatBookLine(u"y", u"Times New Roman", taLeftJustify, clRed);
    const QString shadowedX = FormatBookLine(u"x", u"Arial Black", taLeftJustify, clWindowText);
    // The colour lives only in the pane until something is typed. After Ctrl+Z the next letter
    // must be black again, and in the redone row below it must be red.
    QTest::newRow("colour on an empty paragraph") << u"abc\n"_qs << red << QString() << false << u"y"_qs
                                                  << QStringList{Left(u"abc"), Left(u"y")};
    QTest::newRow("colour on an empty paragraph, redone") << u"abc\n"_qs << red << QString() << true << u"y"_qs
                                                          << QStringList{Left(u"abc"), redY};
    QTest::newRow("colour after an empty paragraph, redone") << u"abc\n\n"_qs << red << QString() << true << u"y"_qs
                                                             << QStringList{Left(u"abc"), Left(u""), redY};
    QTest::newRow("font on an empty paragraph") << u"abc\n"_qs << shadowed << QString() << false << u"y"_qs
                                                << QStringList{Left(u"abc"), Left(u"y")};
    QTest::newRow("colour on an empty book") << QString() << red << QString() << false << u"x"_qs
                                             << QStringList{Left(u"x")};
    QTest::newRow("font on an empty book") << QString() << shadowed << QString() << false << u"x"_qs
                                           << QStringList{Left(u"x")};
    QTest::newRow("font on an empty book, redone") << QString() << shadowed << QString() << true << u"x"_qs
                                                   << QStringList{shadowedX};
    // Here the typing after the command is what Ctrl+Z takes back: "def" goes, while the image tag
    // and "abc" stay. If typing joined the command's step, the tag would go too.
    QTest::newRow("image between typing") << u"abc"_qs << image << u"def"_qs << false << QString()
                                          << QStringList{Left(u"abc"_qs + tag)};
    QTest::newRow("image after a paragraph end") << u"abc\n"_qs << image << u"def"_qs << false << QString()
                                                 << QStringList{Left(u"abc"), Left(tag)};
    const Command import([](TForm1 &w) {
        // The import reads the clipboard, so the command fills it itself just before. The imported
        // X continues the caret's paragraph, which gives the single line "abcX".
        QApplication::clipboard()->setText(u"<DIV ALIGN=\"LEFT\"><FONT COLOR=\"000000\" FACE=\"1\">X</FONT></DIV>"_qs);
        w.Importieren1->trigger();
    });
    QTest::newRow("import between typing") << u"abc"_qs << import << u"def"_qs << false << QString()
                                           << QStringList{Left(u"abcX")};
}

void TestCommands::undoTakesBackOnlyTheCommand()
{
    QFETCH(QString, before);
    QFETCH(Command, command);
    QFETCH(QString, after);
    QFETCH(bool, redo);
    QFETCH(QString, typedLast);
    QFETCH(QStringList, lines);
    const auto window = OpenWindow();
    // An empty string sends no keys, so rows can leave out the typing before, after or at the end.
    Type(window->RichEdit1, before);
    command(*window);
    Type(window->RichEdit1, after);
    QTest::keyClick(window->RichEdit1, Qt::Key_Z, Qt::ControlModifier);
    if (redo)
        QTest::keyClick(window->RichEdit1, Qt::Key_Y, Qt::ControlModifier);
    // Typed after the history steps, this text shows which format and place the caret was left
    // with, which the pane alone would not reveal.
    Type(window->RichEdit1, typedLast);
    QCOMPARE(Exported(*window), JoinBookMarkup(lines));
}

void TestCommands::toolbarFollowsUndoAndRedo_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("keys") << false;
    QTest::newRow("context menu") << true;
}

// Undo and redo leave the caret where it is, yet the buttons show the paragraph's format as it
// is now.
void TestCommands::toolbarFollowsUndoAndRedo()
{
    QFETCH(bool, byMenu);
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Hallo"_qs);
    window->ToolButton12Click();  // the fourth font
    window->ToolButton3Click();   // centred
    // One step back or forward, by key or by menu. Redo is Ctrl+Shift+Z here, while the test above
    // uses Ctrl+Y, so both shortcuts are covered.
    const auto step = [&](bool undo) {
        if (!byMenu) {
            QTest::keyClick(window->RichEdit1, Qt::Key_Z, undo ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
            return;
        }
        // The caller owns the menu. The entries are picked by place, so undo and redo have to stay
        // its first two.
        const std::unique_ptr<QMenu> menu(window->RichEdit1->createContextMenu({}));
        menu->actions().at(undo ? 0 : 1)->trigger();
    };
    // The steps run in reverse order: the first undo takes back only the centring and keeps the
    // font, the second the font. The redos then bring back the font first and the centring after
    // it.
    step(true);
    QCOMPARE(CheckedIndex(window->AlignmentButtons), 0);
    QCOMPARE(CheckedIndex(window->FontButtons), 3);
    step(true);
    QCOMPARE(CheckedIndex(window->FontButtons), 0);
    step(false);
    QCOMPARE(CheckedIndex(window->FontButtons), 3);
    step(false);
    QCOMPARE(CheckedIndex(window->AlignmentButtons), 1);
}

// Taking a format change back or making it again leaves the caret in the paragraph it changed,
// where the toolkit would put it into the next one.
void TestCommands::historyKeepsCaretInChangedParagraph()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"eins\nzwei"_qs);
    // The caret is in the first of two paragraphs, so a caret put into the following one would
    // show as block 1.
    SetSelection(*window, 2, 2);
    window->ToolButton3Click();
    QTest::keyClick(window->RichEdit1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window->RichEdit1->textCursor().blockNumber(), 0);
    QTest::keyClick(window->RichEdit1, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(window->RichEdit1->textCursor().blockNumber(), 0);
    QCOMPARE(CheckedIndex(window->AlignmentButtons), 1);
    // A text change is the toolkit's to place.
    Type(window->RichEdit1, u"x"_qs);
    QTest::keyClick(window->RichEdit1, Qt::Key_Z, Qt::ControlModifier);
    // Only the text is checked after this undo, not where the caret ends up.
    QCOMPARE(window->RichEdit1->document()->begin().text(), u"eins"_qs);
}

// A font that wraps the paragraph anew keeps its end, where the caret is, in view.
void TestCommands::fontCommandKeepsCaretInView()
{
    const auto window = OpenWindow();
    // The text has to be taller than the pane, otherwise the caret would be in view whatever the
    // command did.
    QApplication::clipboard()->setText(LongWords(1200));
    window->RichEdit1->paste();
    QTest::keyClick(window->RichEdit1, Qt::Key_End, Qt::ControlModifier);
    // Each font wraps the 1200 words differently and so moves the end of the paragraph. The
    // commands run one after the other in the same window, each starting from the layout the last
    // one left.
    for (const auto command : {&TForm1::ToolButton11Click, &TForm1::ToolButton10Click, &TForm1::ToolButton8Click}) {
        (window.get()->*command)();
        // cursorRect is in viewport coordinates, and contains asks for the whole caret, not just a
        // part of it.
        QVERIFY(window->RichEdit1->viewport()->rect().contains(window->RichEdit1->cursorRect()));
    }
}

void TestCommands::imageCommand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("result");
    const QString tag = TForm1::ImageTag.toString();
    QTest::newRow("empty book") << QString() << 0 << 0 << tag;
    QTest::newRow("caret") << u"abcd"_qs << 2 << 2 << u"ab"_qs + tag + u"cd"_qs;
    // The tag goes in at the start of the selection and the selected letters stay: 1 to 3 in
    // "abcd" gives "a", the tag, then "bcd". The backward row must give the same.
    QTest::newRow("forward selection") << u"abcd"_qs << 1 << 3 << u"a"_qs + tag + u"bcd"_qs;
    QTest::newRow("backward selection") << u"abcd"_qs << 3 << 1 << u"a"_qs + tag + u"bcd"_qs;
}

void TestCommands::imageCommand()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, result);
    // The caret check below adds this length as a fixed number, so a changed tag is reported here
    // first.
    QCOMPARE(TForm1::ImageTag.size(), 45);
    const auto window = OpenWindow();
    Type(window->RichEdit1, text);
    SetSelection(*window, anchor, position);
    Click(*window, window->ToolButton5);
    // The tag is plain text in the pane, not an image object, so it counts character by character
    // in the caret position and is exported as it stands.
    QCOMPARE(window->RichEdit1->toPlainText(), result);
    QVERIFY(!window->RichEdit1->textCursor().hasSelection());
    // The caret ends up right behind the tag. For both selection rows that is 1 + 45 = 46.
    QCOMPARE(window->RichEdit1->textCursor().position(), qMin(anchor, position) + 45);
    QCOMPARE(Exported(*window), JoinBookMarkup({Left(result)}));
}

// Writes a small book by keys, buttons and menu actions alone and expects exact markup, so it also
// covers how formats pass from one command and one paragraph to the next.
void TestCommands::workedExampleThroughCommands()
{
    const auto window = OpenWindow();
    TForm1 &w = *window;
    Type(w.RichEdit1, u"Das Buch der Schatten"_qs);
    Click(w, w.ToolButton3);
    Click(w, w.ToolButton11);
    w.Rot1->trigger();
    // The colour command left the title selected, and Enter would replace it. The End key drops
    // the selection and puts the caret behind the title.
    QTest::keyClick(w.RichEdit1, Qt::Key_End);
    Type(w.RichEdit1, u"\n"_qs);
    // Enter carries the title's centring, font and colour into the new paragraph, so all three are
    // set back before the text.
    Click(w, w.ToolButton1);
    Click(w, w.ToolButton10);
    w.Schwarz1->trigger();
    // The leading Enter leaves one paragraph empty, which becomes the bare break line. The last
    // one opens the paragraph for the image.
    Type(w.RichEdit1, u"\nEs war einmal ein König.\n"_qs);
    // The image placeholder goes in, then its paragraph is set right, Handwritten, Hellgrau.
    Click(w, w.ToolButton5);
    Click(w, w.ToolButton4);
    Click(w, w.ToolButton19);
    w.Hellgrau1->trigger();

    const QString expected = QStringLiteral(
        "<DIV ALIGN=\"CENTER\"><FONT COLOR=\"FF0000\" FACE=\"2\">Das Buch der Schatten</FONT></DIV><BR>\r\n"
        "<BR>\r\n"
        "<DIV ALIGN=\"LEFT\"><FONT COLOR=\"000000\" FACE=\"1\">Es war einmal ein König.</FONT></DIV><BR>\r\n"
        "<DIV ALIGN=\"RIGHT\"><FONT COLOR=\"CCCCCC\" FACE=\"5\"><IMG SRC=\"test.dds\" WIDTH=\"128\" HEIGHT=\"128\"></FONT></DIV><BR>\r\n");
    // Exports with the toolbar button instead of the menu action that Exported uses.
    Click(w, w.ToolButton17);
    QCOMPARE(ClipboardText(), expected);
    QCOMPARE(ClipboardText().size(), 300);
    // The source pane shows the same markup, but plain text read from it has single line feeds
    // where the markup has CR LF.
    QCOMPARE(w.Memo1->toPlainText(), QString(expected).replace(u"\r\n"_qs, u"\n"_qs));
}

// The macro's main creates the application object before the test object, as the windows opened by
// the tests need it. The include below brings in the moc output for the class in this .cpp file.
BUCH_TEST_MAIN(TestCommands)
#include "tst_commands.moc"
