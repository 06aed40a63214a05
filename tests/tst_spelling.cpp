// Spell checking: the words that are checked, the marks in the edit pane, the context menu
// and the Extras menu. The marks must never reach the document, its undo stack or the export.

#include "bookcheck.h"
#include "bookdocument.h"
#include "bookstyle.h"
#include "bookwords.h"
#include "spellmarks.h"
#include "windowfixture.h"

#include <QActionGroup>
#include <QFile>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QDir>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

namespace {

// Looks only for the word list, not the affix file, so true means a dictionary is installed, not
// that it loads.
bool HaveDictionary(const QString &name)
{
    return QFile::exists(SpellChecker::DefaultFolder() + u'/' + name + u".dic"_qs);
}

// Cuts each range that SpellWords reports out of the text, so tests can compare words instead of
// offsets. Ranges count UTF-16 units, as QString does.
QStringList WordsOf(const QString &text)
{
    QStringList words;
    for (const SpellWord &word : SpellWords(text))
        words.append(text.sliced(word.start, word.length));
    return words;
}

// The words of the book that carry a mark, paragraph by paragraph.
QStringList MarkedWords(TForm1 &window)
{
    // Reads the marks as they are recorded for each block, which includes a mark held back from
    // drawing because its word is still being typed; ShownWords further down gives the drawn ones.
    QStringList marked;
    const QTextDocument &document = *window.RichEdit1->document();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (const auto &[start, length] : SpellMarks::of(window.RichEdit1)->marksOf(block)) {
            // The range is tested before sliced, which must not be called with one outside the
            // string. With a text of 8 units, start 5 and length 4 end at 9 and are refused. The
            // one-entry list returned instead matches no expected word list, so the caller's
            // comparison fails with a readable reason.
            if (start < 0 || length <= 0 || start + length > text.size())
                return {u"mark outside its paragraph"_qs};
            marked.append(text.sliced(start, length));
        }
    }
    return marked;
}

// Runs the event loop until the checker has nothing left to do, or gives up after 60 seconds and
// returns false, hence the QVERIFY around the calls. A checker that is already idle returns at
// once.
bool WaitIdle(TForm1 &window)
{
    return QTest::qWaitFor([&] { return SpellMarks::of(window.RichEdit1)->isIdle(); }, 60000);
}

void SetBook(TForm1 &window, const QString &text)
{
    // A new cursor stands at position 0, so the text goes in front of whatever the pane holds. It
    // arrives as one insertion and not as key presses, which keeps books of thousands of
    // paragraphs quick to set up.
    QTextCursor cursor(window.RichEdit1->document());
    cursor.insertText(text);
}

// The viewport point in the middle of the first occurrence of a word.
QPoint PointOf(TForm1 &window, const QString &word)
{
    // The index in the plain text serves as the document position. One further on lies behind the
    // word's first letter, so the point is inside the word and not on its edge: Kinig in "Ein
    // alter Kinig kam." starts at 10, the cursor goes to 11. The word has to occur in the text;
    // for one that is missing, -1 + 1 gives the start of the book.
    const int at = int(window.RichEdit1->document()->toPlainText().indexOf(word));
    QTextCursor cursor(window.RichEdit1->document());
    cursor.setPosition(at + 1);
    return window.RichEdit1->cursorRect(cursor).center();
}

// Compares the full text, the ampersand of the access letter included, so callers write
// "&Ignorieren". Returns null where the menu has no such entry, which noDictionary uses as its
// check.
QAction *ItemNamed(QMenu *menu, const QString &text)
{
    for (QAction *item : menu->actions()) {
        if (item->text() == text)
            return item;
    }
    return nullptr;
}

// A suggestion, whichever of its letters is its access letter.
QAction *SuggestionNamed(QMenu *menu, const QString &word)
{
    for (QAction *item : menu->actions()) {
        // Exactly one ampersand is asked for, so a suggestion without an access letter is not
        // found. Both "&König" and "K&önig" match König. The removal works on a copy and leaves
        // the menu's text as it is.
        if (item->text().count(u'&') == 1 && QString(item->text()).remove(u'&') == word)
            return item;
    }
    return nullptr;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    // Bytes are written without text translation, so line ends and broken sequences reach the disk
    // as given. The file is closed when the function returns, before a checker opens it. A failed
    // write only warns; the test then fails at its own checks.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qWarning("could not write %s", qPrintable(path));
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot with the same name and _data
// supplies rows. Tests that need a window or a checker create their own, so ignored words, the
// chosen language and the text do not pass from one test to the next.
class TestSpelling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wordsChecked_data();
    void wordsChecked();
    void dictionaryAnswers_data();
    void dictionaryAnswers();
    void marksInPane();
    void marksLeaveDocumentAlone();
    void keystrokeCheckedAtOnce_data();
    void keystrokeCheckedAtOnce();
    void suggestionReplacesWord();
    void ignoreWord();
    void contextMenuEntries();
    void pasteFromContextMenu();
    void inputMethodComposition();
    void switchOffAndOn();
    void switchLanguage();
    void extrasMenu();
    void noDictionary();
    void dictionaryFolderOfAnyName();
    void hostileText_data();
    void hostileText();
    void damagedDictionary_data();
    void damagedDictionary();
    void unloadableLanguageChosen();
    void dictionaryReadWhileWindowShows();
    void wordBeingTypedMarkedOnceLeft();
};

void TestSpelling::initTestCase()
{
    // A failure in initTestCase stops the whole run, so the tests below can take German for
    // granted. A missing English dictionary only skips switchLanguage.
    if (!HaveDictionary(u"de_DE"_qs))
        QFAIL("needs the de_DE dictionary (hunspell-de-de)");
}

void TestSpelling::wordsChecked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("plain") << u"Der alte Turm."_qs << QStringList{u"Der"_qs, u"alte"_qs, u"Turm"_qs};
    // Neither the tag's name nor its attributes and quoted values may come out as words, while the
    // text between an opening and a closing tag must.
    QTest::newRow("tags skipped")
        << u"Ein <IMG SRC=\"test.dds\" WIDTH=\"128\" HEIGHT=\"128\">Bild <b>fett</b>"_qs
        << QStringList{u"Ein"_qs, u"Bild"_qs, u"fett"_qs};
    // Without a closing bracket the rest of the paragraph is ordinary text, so a stray bracket
    // does not hide the words behind it from checking.
    QTest::newRow("unclosed bracket is no tag") << u"Haus <Baum Wald"_qs
                                                << QStringList{u"Haus"_qs, u"Baum"_qs, u"Wald"_qs};
    // A word with a digit in it is dropped whole, not cut down to its letters: Blatt3 gives no
    // Blatt. Single letters are left out too, which is why z.B. earns no mark in marksInPane.
    QTest::newRow("digits and single letters") << u"A4 Blatt3 x 3D Haus b"_qs << QStringList{u"Haus"_qs};
    // An apostrophe counts only between letters. Quotes around a word and the one at the end of
    // Hans’ are cut off, and both the straight and the curly form hold a word together.
    QTest::newRow("apostrophes") << u"geht's 'Haus' Hans’ Otto’s"_qs
                                 << QStringList{u"geht's"_qs, u"Haus"_qs, u"Hans"_qs, u"Otto’s"_qs};
    // The same rule for hyphens: inside a compound they join it into one word, at either end they
    // are left out of the range.
    QTest::newRow("hyphens") << u"Tessaryn-Turm -Turm Ost- und Westwand"_qs
                             << QStringList{u"Tessaryn-Turm"_qs, u"Turm"_qs, u"Ost"_qs, u"und"_qs, u"Westwand"_qs};
    // Combining marks belong to the letter before them. If they split words, the same text would
    // be checked differently depending on whether its accents are composed.
    QTest::newRow("umlauts and combining marks") << u"Größe Cafe\u0301 Ma\u0308dchen"_qs
                                                 << QStringList{u"Größe"_qs, u"Cafe\u0301"_qs, u"Ma\u0308dchen"_qs};
    // The literals are split because a hex escape takes in every hex digit that follows: written
    // in one piece, \xD800cd would be read as a single, longer escape.
    QTest::newRow("lone surrogates split words") << QString::fromUtf16(u"ab\xD800" u"cd \xDC00" u"ef")
                                                 << QStringList{u"ab"_qs, u"cd"_qs, u"ef"_qs};
    // Each of these letters takes two UTF-16 units, so the first word has length 4. Looking at
    // single units would see only surrogates and find no word.
    QTest::newRow("letters beyond the BMP") << QString::fromUtf16(u"\U0001D400\U0001D401 gut")
                                            << QStringList{QString::fromUtf16(u"\U0001D400\U0001D401"), u"gut"_qs};
}

void TestSpelling::wordsChecked()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QCOMPARE(WordsOf(text), words);
}

void TestSpelling::dictionaryAnswers_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("misspelled");
    QTest::newRow("Haus") << u"Haus"_qs << false;
    QTest::newRow("inflected") << u"Häusern"_qs << false;
    QTest::newRow("ß") << u"Straße"_qs << false;
    QTest::newRow("compound") << u"Bücherregal"_qs << false;
    QTest::newRow("hyphenated compound") << u"Tee-Ei"_qs << false;
    QTest::newRow("typo") << u"Huas"_qs << true;
    QTest::newRow("missing umlaut") << u"Konig"_qs << true;
    QTest::newRow("letter swap") << u"Rechtschriebung"_qs << true;
    // One wrong part is enough to make a hyphenated word wrong, although Tee alone is correct.
    QTest::newRow("hyphenated with a typo") << u"Tee-Eii"_qs << true;
    QTest::newRow("Hebrew") << u"שלום"_qs << true;
    QTest::newRow("Greek") << u"λόγος"_qs << true;
    // Beyond some length a word is not looked up and counts as not misspelled. The row after it
    // shows that the length of the input does not turn into time or memory spent in the engine.
    QTest::newRow("overlong word is left alone") << QString(200, u'q') << false;
    QTest::newRow("word of 1,000,000 letters") << QString(1'000'000, u'ü') << false;
}

void TestSpelling::dictionaryAnswers()
{
    QFETCH(QString, word);
    QFETCH(bool, misspelled);
    // Makes sure the row's word is one that SpellWords hands over whole. Otherwise the answer
    // below would be about a string the pane does not ask for.
    QCOMPARE(WordsOf(word), QStringList{word});
    SpellChecker checker(SpellChecker::DefaultFolder());
    QVERIFY(checker.setLanguage(u"de_DE"_qs));
    QCOMPARE(checker.isMisspelled(word), misspelled);
    // A second answer comes from what the checker remembers; it must be the same.
    QCOMPARE(checker.isMisspelled(word), misspelled);
}

void TestSpelling::marksInPane()
{
    const auto window = OpenWindow();
    QVERIFY(SpellMarks::of(window->RichEdit1)->isEnabled());
    Type(window->RichEdit1, u"Das Huas steht am Wlad.\nEin Baum "_qs);
    window->ToolButton5->trigger();
    Type(window->RichEdit1, u" und z.B. usw. oder 42 Zwerge."_qs);
    QVERIFY(WaitIdle(*window));
    // Exact comparison, so it also proves what must stay unmarked: abbreviations with full stops,
    // the number, and the words on either side of the ToolButton5 action.
    QCOMPARE(MarkedWords(*window), (QStringList{u"Huas"_qs, u"Wlad"_qs}));

    // Fixing a word by typing takes its mark away at once.
    QTextCursor cursor(window->RichEdit1->document());
    // The caret goes behind the W of Wlad. Delete makes it Wad, Right steps over the a, and the
    // typed l gives Wald.
    cursor.setPosition(int(window->RichEdit1->toPlainText().indexOf(u"Wlad")) + 1);
    window->RichEdit1->setTextCursor(cursor);
    QTest::keyClick(window->RichEdit1, Qt::Key_Delete);
    QTest::keyClick(window->RichEdit1, Qt::Key_Right);
    Type(window->RichEdit1, u"l"_qs);
    QCOMPARE(window->RichEdit1->document()->firstBlock().text(), u"Das Huas steht am Wald."_qs);
    // No WaitIdle before this line, on purpose: the mark has to be gone by the time the key press
    // has been handled.
    QCOMPARE(MarkedWords(*window), (QStringList{u"Huas"_qs}));
}

void TestSpelling::marksLeaveDocumentAlone()
{
    const auto window = OpenWindow();
    QTextDocument &book = *window->RichEdit1->document();
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("Absatz %1 mit einem Fehlr und einem Wort.\n").arg(i);
    SetBook(*window, text);
    window->Rechtschreibungprfen1->trigger();
    QVERIFY(!SpellMarks::of(window->RichEdit1)->isEnabled());
    QVERIFY(WaitIdle(*window));
    // The reference is taken with checking off, so everything compared with it later shows what
    // switching on changed. The modified flag is cleared for the same reason, as SetBook has set
    // it.
    const QString unchecked = BookMarkup(book);
    book.setModified(false);

    // The spies are in place before checking is switched on. A mark put into the document as an
    // edit, a format or an undo command would be counted by at least one of them.
    QSignalSpy change(&book, &QTextDocument::contentsChange);
    QSignalSpy changed(&book, &QTextDocument::contentsChanged);
    QSignalSpy undo(&book, &QTextDocument::undoCommandAdded);
    window->Rechtschreibungprfen1->trigger();
    QVERIFY(window->Rechtschreibungprfen1->isChecked());
    QVERIFY(WaitIdle(*window));
    // Scrolled through the whole book, so the toolkit lays out and draws every marked paragraph.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(window->RichEdit1, Qt::Key_PageDown);
        QVERIFY(WaitIdle(*window));
    }
    // Counts one word instead of comparing the list, so the result does not depend on how the
    // dictionary judges the rest of the sentence. One Fehlr in each of the 300 paragraphs.
    QCOMPARE(MarkedWords(*window).count(u"Fehlr"_qs), 300);
    QCOMPARE(change.count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(undo.count(), 0);
    QVERIFY(!book.isModified());
    QCOMPARE(BookMarkup(book), unchecked);
    window->Exportieren1->trigger();
    QCOMPARE(ClipboardText().toUtf8(), unchecked.toUtf8());
    QCOMPARE(bookcheck::MarkupMismatch(book, ClipboardText()), QString());
    window->Bearbeiten1->trigger();
    for (QTextBlock block = book.begin(); block.isValid(); block = block.next()) {
        // Marks could be hidden in two places that the markup does not show: the extra formats of
        // a block's layout, where a QSyntaxHighlighter puts its own, and the character formats of
        // the fragments. Both have to be free of them.
        QVERIFY(block.layout()->formats().isEmpty());
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            QVERIFY(!it.fragment().charFormat().hasProperty(QTextFormat::TextUnderlineStyle));
    }
    // The next edit reports itself alone, not the paragraphs that were marked.
    QTextCursor end(&book);
    end.movePosition(QTextCursor::End);
    end.insertText(u"x"_qs);
    QCOMPARE(change.count(), 1);
    // The arguments are position, characters removed and characters added. The cursor has moved
    // behind the x, so the insertion began one before it. A larger range would mean that marked
    // paragraphs were reported as changed along with it.
    QCOMPARE(change.first(), (QVariantList{end.position() - 1, 0, 1}));
}

void TestSpelling::keystrokeCheckedAtOnce_data()
{
    QTest::addColumn<bool>("atEnd");
    QTest::newRow("start") << false;
    QTest::newRow("end") << true;
}

void TestSpelling::keystrokeCheckedAtOnce()
{
    QFETCH(bool, atEnd);
    const auto window = OpenWindow();
    QString text;
    // A book this long makes the difference visible between checking the edited paragraph and
    // checking the whole book again.
    for (int i = 0; i < 3000; ++i)
        text += u"Der alte Turm von Tessaryn steht am Rand der Wüste und niemand weiß mehr wer.\n"_qs;
    SetBook(*window, text + u"Ende"_qs);
    window->RichEdit1->moveCursor(atEnd ? QTextCursor::End : QTextCursor::Start);
    QVERIFY(WaitIdle(*window));
    // Lets work that starts only after a short delay begin, and the second wait then sees it
    // through. Without this a leftover of the first pass could be taken for work caused by the
    // keys.
    QTest::qWait(50);
    QVERIFY(WaitIdle(*window));
    // The blank keeps Huas a word of its own: in front of it behind Ende, after it before Der.
    Type(window->RichEdit1, atEnd ? u" Huas"_qs : u"Huas "_qs);
    // The paragraph is checked while the keys are handled; nothing waits for idle time.
    QVERIFY(SpellMarks::of(window->RichEdit1)->isIdle());
    const QTextBlock block = window->RichEdit1->textCursor().block();
    const SpellMarks::Marks marks = SpellMarks::of(window->RichEdit1)->marksOf(block);
    QVERIFY(!marks.isEmpty());
    // Only the first mark is looked at. At the start Huas stands before everything else in the
    // paragraph, so further marks, such as one on Tessaryn, do not matter; at the end the
    // paragraph is just "Ende Huas".
    QCOMPARE(block.text().mid(marks.first().first, marks.first().second), u"Huas"_qs);
}

void TestSpelling::suggestionReplacesWord()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Ein alter Kinig kam."_qs);
    Click(*window, window->ToolButton11);
    window->Rot1->trigger();
    QVERIFY(WaitIdle(*window));
    QTextDocument &book = *window->RichEdit1->document();
    const QString before = BookMarkup(book);

    std::unique_ptr<QMenu> menu(window->RichEdit1->createContextMenu(PointOf(*window, u"Kinig"_qs)));
    QAction *king = SuggestionNamed(menu.get(), u"König"_qs);
    QVERIFY2(king, "no suggestion König");
    int suggestions = 0;
    // Suggestions stand above "&Ignorieren", so the entries counted up to it are the suggestions.
    // The menu shows at least one here and at most eight.
    for (QAction *item : menu->actions()) {
        if (item->text() == u"&Ignorieren")
            break;
        ++suggestions;
    }
    QVERIFY(suggestions >= 1 && suggestions <= 8);
    QSignalSpy undoSteps(&book, &QTextDocument::undoCommandAdded);
    king->trigger();
    QCOMPARE(book.firstBlock().text(), u"Ein alter König kam."_qs);
    // Taking the old word out and putting the new one in has to be one undo step, so that a single
    // undo below brings back the book exactly.
    QCOMPARE(undoSteps.count(), 1);
    // Still one paragraph in one font and colour.
    QCOMPARE(bookcheck::MarkupMismatch(book, BookMarkup(book)), QString());
    QCOMPARE(BookMarkup(book), QString(before).replace(u"Kinig"_qs, u"König"_qs));
    QTextCursor cursor(&book);
    // A cursor reports the format of the character before it. Position 12 is behind the ö at index
    // 11, so the colour and font read here are those of the inserted text, not of its neighbours.
    cursor.setPosition(12);
    QCOMPARE(cursor.charFormat().foreground().color(), QColor(Qt::red));
    QCOMPARE(cursor.charFormat().fontFamilies().toStringList(), QStringList{BookFont[1].DisplayFont.toString()});
    QVERIFY(WaitIdle(*window));
    QCOMPARE(MarkedWords(*window), QStringList());

    window->RichEdit1->undo();
    QCOMPARE(BookMarkup(book), before);
    QVERIFY(WaitIdle(*window));
    QCOMPARE(MarkedWords(*window), QStringList{u"Kinig"_qs});

    // A menu made before the book changed replaces nothing.
    std::unique_ptr<QMenu> stale(window->RichEdit1->createContextMenu(PointOf(*window, u"Kinig"_qs)));
    // Moves Kinig from 10 to 16. A suggestion that still trusted its old position would overwrite
    // other letters.
    QTextCursor(&book).insertText(u"Vorne "_qs);
    SuggestionNamed(stale.get(), u"König"_qs)->trigger();
    QCOMPARE(book.firstBlock().text(), u"Vorne Ein alter Kinig kam."_qs);
}

void TestSpelling::ignoreWord()
{
    const auto window = OpenWindow();
    // Tessaryn appears in two paragraphs to show that ignoring works across the book, and as the
    // beginning of Tessarynisch to show that it applies to the whole word only.
    Type(window->RichEdit1, u"Tessaryn ruft.\nIn Tessaryn ist es kalt, Huas.\nTessarynisch"_qs);
    QVERIFY(WaitIdle(*window));
    QCOMPARE(MarkedWords(*window),
             (QStringList{u"Tessaryn"_qs, u"Tessaryn"_qs, u"Huas"_qs, u"Tessarynisch"_qs}));
    std::unique_ptr<QMenu> menu(window->RichEdit1->createContextMenu(PointOf(*window, u"Tessaryn"_qs)));
    QAction *ignore = ItemNamed(menu.get(), u"&Ignorieren"_qs);
    QVERIFY(ignore);
    const int undoSteps = window->RichEdit1->document()->availableUndoSteps();
    ignore->trigger();
    QVERIFY(WaitIdle(*window));
    QCOMPARE(MarkedWords(*window), (QStringList{u"Huas"_qs, u"Tessarynisch"_qs}));
    // Ignoring changes what the checker accepts, not the book, so undo has nothing to take back.
    QCOMPARE(window->RichEdit1->document()->availableUndoSteps(), undoSteps);
    Type(window->RichEdit1, u" Tessaryn"_qs);
    // Again without waiting: the check made while typing must know the ignored word as well as the
    // pass over the book does.
    QCOMPARE(MarkedWords(*window), (QStringList{u"Huas"_qs, u"Tessarynisch"_qs}));
}

void TestSpelling::contextMenuEntries()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Gut und Huas"_qs);
    QVERIFY(WaitIdle(*window));
    // An empty string stands for a separator here and in the list that texts builds.
    const QStringList editing{u"&Rückgängig"_qs,  u"&Wiederherstellen"_qs, QString(),        u"A&usschneiden"_qs,
                              u"&Kopieren"_qs,    u"&Einfügen"_qs,         u"&Löschen"_qs,   QString(),
                              u"Alles &auswählen"_qs};
    const auto texts = [](QMenu *menu) {
        QStringList list;
        for (QAction *item : menu->actions())
            list.append(item->isSeparator() ? QString() : item->text().section(u'\t', 0, 0));
        return list;
    };
    // Separators are left out, so the editing entries give seven flags: undo, redo, cut, copy,
    // paste, delete, select all.
    const auto enabled = [](QMenu *menu) {
        QList<bool> list;
        for (QAction *item : menu->actions()) {
            if (!item->isSeparator())
                list.append(item->isEnabled());
        }
        return list;
    };
    // On a correct word: the editing entries only; nothing selected, undo possible.
    QApplication::clipboard()->setText(u"x"_qs);
    std::unique_ptr<QMenu> plain(window->RichEdit1->createContextMenu(PointOf(*window, u"Gut"_qs)));
    QCOMPARE(texts(plain.get()), editing);
    // Undo is possible because the text was typed, paste because the clipboard holds text. Cut,
    // copy and delete need a selection and there is none.
    QCOMPARE(enabled(plain.get()), (QList<bool>{true, false, false, false, true, false, true}));

    // On the misspelled word: suggestions, Ignorieren, a separator, then the same entries.
    window->RichEdit1->selectAll();
    QApplication::clipboard()->clear();
    std::unique_ptr<QMenu> marked(window->RichEdit1->createContextMenu(PointOf(*window, u"Huas"_qs)));
    const QStringList all = texts(marked.get());
    // The position of Ignorieren equals the number of suggestions above it.
    const qsizetype ignore = all.indexOf(u"&Ignorieren"_qs);
    QVERIFY(ignore >= 1 && ignore <= 8);
    QCOMPARE(all.mid(ignore + 1), QStringList{QString()} + editing);
    QVERIFY(SuggestionNamed(marked.get(), u"Haus"_qs));
    // Every suggestion has a letter of its own (the letters' uniqueness is the window's test).
    for (const QString &suggestion : all.mid(0, ignore))
        QVERIFY2(suggestion.count(u'&') == 1, qPrintable(suggestion));
    // The same index fits the list without separators, since the first separator comes after
    // Ignorieren.
    QCOMPARE(enabled(marked.get()).mid(ignore + 1), (QList<bool>{true, false, true, true, false, true, true}));

    // Löschen removes the selection as one undo step.
    ItemNamed(marked.get(), u"&Löschen"_qs)->trigger();
    QVERIFY(window->RichEdit1->document()->isEmpty());
    window->RichEdit1->undo();
    QCOMPARE(window->RichEdit1->toPlainText(), u"Gut und Huas"_qs);
}

void TestSpelling::pasteFromContextMenu()
{
    const auto window = OpenWindow();
    // The clipboard takes ownership of the data, so it is not deleted here.
    auto *data = new QMimeData;
    data->setHtml(u"<p>Ein<img src=\"bild.png\">Bild Zweite</p><table><tr><td>Zelle</td></tr></table>"_qs);
    QApplication::clipboard()->setMimeData(data);
    std::unique_ptr<QMenu> menu(window->RichEdit1->createContextMenu(QPoint(5, 5)));
    QAction *paste = ItemNamed(menu.get(), u"&Einfügen"_qs);
    QVERIFY(paste && paste->isEnabled());
    QSignalSpy undoSteps(window->RichEdit1->document(), &QTextDocument::undoCommandAdded);
    paste->trigger();
    // The pane's own paste rules: the image dropped, the table a plain paragraph.
    QCOMPARE(bookcheck::PaneLines(*window->RichEdit1->document()), (QStringList{u"EinBild Zweite"_qs, u"Zelle"_qs}));
    QCOMPARE(undoSteps.count(), 1);
}

void TestSpelling::inputMethodComposition()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Ein Fehlr und "_qs);
    QVERIFY(WaitIdle(*window));
    QCOMPARE(MarkedWords(*window), QStringList{u"Fehlr"_qs});
    // Text under composition lives in the layout only and is not part of the block's text. The
    // checker has to get by with a paragraph whose layout holds more than its text.
    QInputMethodEvent composing(u"Huas"_qs, {});
    QApplication::sendEvent(window->RichEdit1, &composing);
    QVERIFY(WaitIdle(*window));
    // An event with no composition text and a commit string ends the composition and inserts the
    // word into the document.
    QInputMethodEvent done;
    done.setCommitString(u"Huas"_qs);
    QApplication::sendEvent(window->RichEdit1, &done);
    QVERIFY(WaitIdle(*window));
    const QTextBlock block = window->RichEdit1->document()->firstBlock();
    QCOMPARE(block.text(), u"Ein Fehlr und Huas"_qs);
    QCOMPARE(MarkedWords(*window), (QStringList{u"Fehlr"_qs, u"Huas"_qs}));
    // Still laid out and drawn.
    QVERIFY(block.layout()->lineCount() > 0);
    // A block's length counts its paragraph separator: 18 letters and blanks make 19. Equality
    // shows that the single line covers the entire paragraph and nothing of the composition is
    // left in it.
    QCOMPARE(block.layout()->lineAt(0).textLength(), block.length() - 1);
}

void TestSpelling::switchOffAndOn()
{
    const auto window = OpenWindow();
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += u"Ein Fehlr im Absatz.\n"_qs;
    SetBook(*window, text);
    QVERIFY(WaitIdle(*window));
    QCOMPARE(MarkedWords(*window).size(), 2000);
    QVERIFY(window->Rechtschreibungprfen1->isChecked());
    window->Rechtschreibungprfen1->trigger();
    QVERIFY(!window->Rechtschreibungprfen1->isChecked());
    QVERIFY(WaitIdle(*window));
    QCOMPARE(MarkedWords(*window), QStringList());
    // Nothing is marked while it is off, typing included.
    Type(window->RichEdit1, u"Noch ein Fehlr"_qs);
    QVERIFY(WaitIdle(*window));
    QCOMPARE(MarkedWords(*window), QStringList());
    window->Rechtschreibungprfen1->trigger();
    QVERIFY(WaitIdle(*window));
    // The 2,000 from before and the one typed while checking was off: switching on checks the
    // whole book, not just what is edited afterwards.
    QCOMPARE(MarkedWords(*window).size(), 2001);
}

void TestSpelling::switchLanguage()
{
    if (!HaveDictionary(u"en_US"_qs))
        QSKIP("needs a second dictionary (hunspell-en-us)");
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Das Haus\nthe house"_qs);
    QVERIFY(WaitIdle(*window));
    QCOMPARE(MarkedWords(*window), (QStringList{u"the"_qs, u"house"_qs}));
    QAction *english = nullptr;
    // Without as_const the loop over a non-const QList could detach it, copying the list for
    // nothing.
    for (QAction *item : std::as_const(window->LanguageItems)) {
        if (item->data().toString() == u"en_US")
            english = item;
    }
    QVERIFY(english);
    english->trigger();
    QVERIFY(english->isChecked());
    QVERIFY(WaitIdle(*window));
    // The marks have changed sides, so words already judged under German were judged again.
    // Answers remembered for one language must not outlive it.
    QCOMPARE(MarkedWords(*window), (QStringList{u"Das"_qs, u"Haus"_qs}));
    std::unique_ptr<QMenu> menu(window->RichEdit1->createContextMenu(PointOf(*window, u"Haus"_qs)));
    QVERIFY(ItemNamed(menu.get(), u"&Ignorieren"_qs));
}

void TestSpelling::extrasMenu()
{
    const auto window = OpenWindow();
    const QList<QAction *> bar = window->MainMenu1->actions();
    QCOMPARE(bar.indexOf(window->Extras1->menuAction()), bar.indexOf(window->Datei1->menuAction()) + 1);
    QCOMPARE(window->Extras1->title(), u"E&xtras"_qs);
    const QList<QAction *> extras = window->Extras1->actions();
    // Two entries for spelling, a separator and two for searching. A new entry has to be added to
    // the checks below as well.
    QCOMPARE(extras.size(), 5);
    QCOMPARE(extras.mid(0, 2), (QList<QAction *>{window->Rechtschreibungprfen1, window->Sprache1->menuAction()}));
    QVERIFY(extras[2]->isSeparator());
    QCOMPARE(extras.mid(3), (QList<QAction *>{window->Suchen1, window->Ersetzen1}));
    QCOMPARE(window->Rechtschreibungprfen1->text(), u"&Rechtschreibung prüfen"_qs);
    QVERIFY(window->Rechtschreibungprfen1->isCheckable());
    QVERIFY(window->Rechtschreibungprfen1->isChecked());
    QCOMPARE(window->Sprache1->title(), u"&Sprache"_qs);
    QCOMPARE(window->Sprache1->actions(), window->LanguageItems);
    QStringList names;
    for (QAction *item : std::as_const(window->LanguageItems)) {
        names.append(item->data().toString());
        QVERIFY(item->isCheckable());
        // The exclusive group is what makes the languages a choice of one: checking an item
        // unchecks the one before.
        QVERIFY(item->actionGroup() && item->actionGroup()->isExclusive());
        QCOMPARE(item->isChecked(), item->data().toString() == u"de_DE");
    }
    QVERIFY(names.contains(u"de_DE"_qs));
    const qsizetype german = names.indexOf(u"de_DE"_qs);
    // Each language has an access letter of its own; which one depends on the installed ones.
    QCOMPARE(window->LanguageItems[german]->text().remove(u'&'), u"Deutsch (Deutschland)"_qs);
    // The window still offers no context menu of its own; the colour drop-down is no control's.
    QCOMPARE(window->contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(window->ToolButton14->menu(), window->PopupMenu1);
    // The pane needs the default policy, under which a right click reaches its own context menu
    // event.
    QCOMPARE(window->RichEdit1->contextMenuPolicy(), Qt::DefaultContextMenu);
}

void TestSpelling::noDictionary()
{
    QTemporaryDir empty;
    // The folder given here takes the place of the installed dictionaries, so the result does not
    // depend on the machine.
    const auto window = OpenWindow(empty.path());
    QVERIFY(!window->Rechtschreibungprfen1->isEnabled());
    QVERIFY(!window->Rechtschreibungprfen1->isChecked());
    QVERIFY(window->Rechtschreibungprfen1->text().contains(u"kein Wörterbuch gefunden"));
    QVERIFY(!window->Sprache1->isEnabled());
    QVERIFY(window->LanguageItems.isEmpty());
    Type(window->RichEdit1, u"Ein Fehlr"_qs);
    // Without a dictionary the checker must still report itself idle, or whoever waits for it
    // would run into the timeout.
    QVERIFY(WaitIdle(*window));
    QCOMPARE(MarkedWords(*window), QStringList());
    std::unique_ptr<QMenu> menu(window->RichEdit1->createContextMenu(PointOf(*window, u"Fehlr"_qs)));
    QVERIFY(!ItemNamed(menu.get(), u"&Ignorieren"_qs));
    QVERIFY(ItemNamed(menu.get(), u"&Rückgängig"_qs)->isEnabled());
    window->Exportieren1->trigger();
    QCOMPARE(bookcheck::MarkupMismatch(*window->RichEdit1->document(), ClipboardText()), QString());
}

void TestSpelling::hostileText_data()
{
    QTest::addColumn<QString>("text");
    // A pane holding one unbreakable word of 1,000,000 letters spends minutes in the toolkit's
    // line breaking, checked or not; the checker's own row for it is in dictionaryAnswers.
    QTest::newRow("a word of 20,000 letters") << QString(20'000, u'k');
    {
        QString text;
        // Every code point of every category, a word broken after each hundred.
        for (char32_t c = 1; c < 0x110000; c += 7) {
            if (c == u'\n' || c == u'\r' || (c >= 0xD800 && c < 0xE000))
                continue;
            text += QString::fromUcs4(&c, 1);
            // 700 is a hundred steps of 7, so blanks follow the code points 1, 701, 1401 and so
            // on, and no stretch between them is longer than a hundred.
            if (c % 700 == 1)
                text += u' ';
        }
        QTest::newRow("every Unicode category") << text;
    }
    QTest::newRow("combining marks") << u"e"_qs + QString(300, u'\u0301') + u" Ha\u0308\u0308\u0308us Z\u0351\u0362a"_qs;
    QTest::newRow("right-to-left words") << u"שלום עולם Haus مرحبا \u202EHuas\u202C"_qs;
    // One valid pair stands among the halves, so splitting at lone surrogates must not tear a real
    // one apart.
    QTest::newRow("lone surrogates") << QString::fromUtf16(u"Ha\xD800us \xDC00Huas\xDBFF \xD83D\xDE00 Baum\xD800");
    QTest::newRow("tags without end") << u"<"_qs + QString(100'000, u'a') + u" <<<>>> <Huas"_qs;
}

void TestSpelling::hostileText()
{
    QFETCH(QString, text);
    const auto window = OpenWindow();
    QTextDocument &book = *window->RichEdit1->document();
    auto *data = new QMimeData;
    data->setText(text);
    QApplication::clipboard()->setMimeData(data);
    // Pasted by shortcut and not set on the document, so the text takes the way it would take from
    // an author, through the pane's own paste rules.
    QTest::keyClick(window->RichEdit1, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(WaitIdle(*window));
    // Every mark lies inside its paragraph and is ours.
    const QStringList marked = MarkedWords(*window);
    QVERIFY(!marked.contains(u"mark outside its paragraph"_qs));
    // The menu on the first word and its suggestions work, and typing goes on.
    std::unique_ptr<QMenu> menu(window->RichEdit1->createContextMenu(QPoint(8, 8)));
    for (QAction *item : menu->actions()) {
        // Cut, paste and delete are left out because their effect on the text is covered
        // elsewhere. The others run in menu order, so once one of them has changed the book, the
        // suggestions after it are stale and have to do nothing.
        if (item->text() != u"&Einfügen" && item->text() != u"&Löschen" && item->text() != u"A&usschneiden")
            item->trigger();
    }
    Type(window->RichEdit1, u" Ende Huas"_qs);
    QVERIFY(WaitIdle(*window));
    window->Exportieren1->trigger();
    QCOMPARE(bookcheck::MarkupMismatch(book, ClipboardText()), QString());
}

void TestSpelling::damagedDictionary_data()
{
    const QByteArray aff = "SET UTF-8\nTRY esianrtolcdugmphbyfvkwz\n";
    QTest::addColumn<QByteArray>("affix");
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<bool>("usable");
    QTest::newRow("sound") << aff << QByteArray("2\nHaus\nBaum\n") << true;
    // An empty array means that damagedDictionary does not write the file at all. A file without
    // words therefore needs at least a line end, as in the row "empty word list".
    QTest::newRow("word list missing") << aff << QByteArray() << false;
    QTest::newRow("affix file missing") << QByteArray() << QByteArray("1\nHaus\n") << false;
    QTest::newRow("empty word list") << aff << QByteArray("\n") << false;
    QTest::newRow("no count") << aff << QByteArray("Haus\nBaum\n") << false;
    QTest::newRow("huge count") << aff << QByteArray("999999999\nHaus\n") << false;
    QTest::newRow("negative count") << aff << QByteArray("-5\nHaus\n") << false;
    // The length is given because the literal contains a zero byte, at which the constructor would
    // otherwise stop: 10 bytes for the first line and 3 behind it.
    QTest::newRow("binary affix file") << QByteArray("SET UTF-8\n\0\xff\xfe", 13) << QByteArray("1\nHaus\n") << false;
    QTest::newRow("overlong affix line") << QByteArray(100'000, 'A') << QByteArray("1\nHaus\n") << false;
    QByteArray junk;
    // Values run from 1 to 251, so there is no zero byte. They come from a formula and not a
    // random generator, so a failure can be repeated.
    for (int i = 0; i < 4000; ++i)
        junk += char(i * 7919 % 251 + 1);
    // Line ends in the junk become blanks, which keeps it on one line. Line lengths and the count,
    // 3 for three entries, are therefore in order, and a dictionary with nonsense only in its
    // contents is expected to load.
    QTest::newRow("random bytes, short lines") << QByteArray("SFX A Y 999\nSFX A 0 ") + junk.replace('\n', ' ').left(200) +
                                                      "\nPFX\nREP 99999\nREP\nCOMPOUNDRULE 3\n"
                                               << QByteArray("3\nHaus/AZZ\n/\n") + junk.left(300).replace('\n', ' ')
                                               << true;
    QTest::newRow("unknown encoding") << QByteArray("SET X-NONSENSE-9\n") << QByteArray("1\nHaus\n") << false;
    QTest::newRow("count larger than the words") << aff << QByteArray("5000\nHaus\n") << false;
}

void TestSpelling::damagedDictionary()
{
    QFETCH(QByteArray, affix);
    QFETCH(QByteArray, words);
    QFETCH(bool, usable);
    QTemporaryDir folder;
    if (!affix.isEmpty())
        WriteFile(folder.filePath(u"xx_XX.aff"_qs), affix);
    if (!words.isEmpty())
        WriteFile(folder.filePath(u"xx_XX.dic"_qs), words);
    SpellChecker checker(folder.path());
    const bool loaded = checker.setLanguage(u"xx_XX"_qs);
    QCOMPARE(loaded, usable);
    // Whatever loaded answers without crashing; what did not, marks nothing.
    for (const QString &word : {u"Haus"_qs, u"Huas"_qs, QString(80, u'x'), u"Ä-Ö-Ü"_qs}) {
        const bool misspelled = checker.isMisspelled(word);
        // A checker without a dictionary calls nothing misspelled; otherwise the pane would mark
        // every word.
        QVERIFY(loaded || !misspelled);
        // The result does not matter, only that the call returns for a word list or affix rules in
        // any state.
        checker.suggestions(word);
    }
    // True for the row "sound" alone: the other usable row starts with 3, and its junk rules allow
    // no statement about single words.
    if (usable && words.startsWith("2\nHaus")) {
        QVERIFY(!checker.isMisspelled(u"Haus"_qs));
        QVERIFY(checker.isMisspelled(u"Huas"_qs));
    }

    // A pane pointed at the folder works on, with or without the dictionary.
    const auto window = OpenWindow(folder.path());
    Type(window->RichEdit1, u"Haus Huas"_qs);
    QVERIFY(WaitIdle(*window));
    window->Exportieren1->trigger();
    QCOMPARE(bookcheck::MarkupMismatch(*window->RichEdit1->document(), ClipboardText()), QString());
}

// The engine opens its files by narrow names; on Windows those cannot hold every letter.
void TestSpelling::dictionaryFolderOfAnyName()
{
    QTemporaryDir parent;
    // German and Greek letters together fit no single Windows code page, so a path turned into
    // narrow characters would lose some of them.
    const QString folder = parent.filePath(u"Wörterbücher λόγος"_qs);
    QVERIFY(QDir().mkpath(folder));
    WriteFile(folder + u"/aa_AA.aff"_qs, "SET UTF-8\n");
    WriteFile(folder + u"/aa_AA.dic"_qs, "2\nHaus\nBaum\n");
    SpellChecker checker(folder);
    QVERIFY(checker.setLanguage(u"aa_AA"_qs));
    QVERIFY(!checker.isMisspelled(u"Haus"_qs));
    QVERIFY(checker.isMisspelled(u"Huas"_qs));
}

// A dictionary that looks sound but does not load: choosing it, or starting with it, falls
// back to one that loads, and checking stays on as the author left it.
void TestSpelling::unloadableLanguageChosen()
{
    QTemporaryDir folder;
    WriteFile(folder.filePath(u"aa_AA.aff"_qs), "SET UTF-8\n");
    WriteFile(folder.filePath(u"aa_AA.dic"_qs), "2\nHaus\nBaum\n");
    WriteFile(folder.filePath(u"zz_ZZ.aff"_qs), "SET X-NONSENSE-9\n");
    WriteFile(folder.filePath(u"zz_ZZ.dic"_qs), "1\nHaus\n");
    const auto window = OpenWindow(folder.path());
    // Both are offered, so the list is made without loading the dictionaries. That zz_ZZ does not
    // load comes out only when it is chosen.
    QCOMPARE(window->LanguageItems.size(), 2);
    QAction *sound = window->LanguageItems[0];
    QAction *unloadable = window->LanguageItems[1];
    QVERIFY(sound->isChecked());
    Type(window->RichEdit1, u"Haus Huas"_qs);
    QVERIFY(WaitIdle(*window));
    QCOMPARE(MarkedWords(*window), QStringList{u"Huas"_qs});

    unloadable->trigger();
    // No wait in between: when trigger returns, the failure is known, the item is disabled and the
    // earlier language is checked again.
    QVERIFY(!unloadable->isEnabled());
    QVERIFY(sound->isChecked());
    QVERIFY(window->Rechtschreibungprfen1->isChecked());
    QVERIFY(window->Rechtschreibungprfen1->isEnabled());
    QVERIFY(SpellMarks::of(window->RichEdit1)->isEnabled());
    Type(window->RichEdit1, u" Baun"_qs);
    QVERIFY(WaitIdle(*window));
    // Baun was typed after the failed choice, so its mark shows that the checker really works with
    // aa_AA again and not only that the menu says so.
    QCOMPARE(MarkedWords(*window), (QStringList{u"Huas"_qs, u"Baun"_qs}));

    // Where the language to start with does not load, the window starts with one that does.
    QTemporaryDir other;
    WriteFile(other.filePath(u"aa_AA.aff"_qs), "SET X-NONSENSE-9\n");
    WriteFile(other.filePath(u"aa_AA.dic"_qs), "1\nHaus\n");
    WriteFile(other.filePath(u"bb_BB.aff"_qs), "SET UTF-8\n");
    WriteFile(other.filePath(u"bb_BB.dic"_qs), "1\nHaus\n");
    const auto started = OpenWindow(other.path());
    QVERIFY(started->Rechtschreibungprfen1->isChecked());
    // value gives null for an index past the end, so a list that is too short fails the test here
    // and does not stop the program.
    QVERIFY(started->LanguageItems.value(1) && started->LanguageItems[1]->isChecked());
    Type(started->RichEdit1, u"Haus Huas "_qs);
    QVERIFY(WaitIdle(*started));
    QCOMPARE(MarkedWords(*started), QStringList{u"Huas"_qs});
}

// The window does not wait for the dictionary: checking shows as on while a worker reads it,
// the marks come once it is there, and a dictionary that then fails falls back in the menu.
void TestSpelling::dictionaryReadWhileWindowShows()
{
    QTemporaryDir folder;
    WriteFile(folder.filePath(u"aa_AA.aff"_qs), "SET X-NONSENSE-9\n");
    WriteFile(folder.filePath(u"aa_AA.dic"_qs), "1\nHaus\n");
    WriteFile(folder.filePath(u"bb_BB.aff"_qs), "SET UTF-8\n");
    WriteFile(folder.filePath(u"bb_BB.dic"_qs), "2\nHaus\nBaum\n");
    // Built directly and not through OpenWindow, because the state before the first turn of the
    // event loop is what the next lines look at.
    TForm1 window(nullptr, folder.path());
    SpellMarks *marks = SpellMarks::of(window.RichEdit1);
    // Nothing has run the event loop yet, so the worker's answer cannot have arrived.
    QVERIFY(marks->isLoading());
    QVERIFY(!marks->isIdle());
    QVERIFY(window.Rechtschreibungprfen1->isChecked());
    QVERIFY(window.Rechtschreibungprfen1->isEnabled());
    QCOMPARE(window.LanguageItems.size(), 2);
    // While the first dictionary is being read its item is checked, although it will turn out not
    // to load; the fallback can only come with the worker's answer.
    QVERIFY(window.LanguageItems[0]->isChecked());
    SetBook(window, u"Haus Huas"_qs);
    QCOMPARE(MarkedWords(window), QStringList());

    // Loading counts as not idle, so this one wait covers the failed aa_AA, the change to bb_BB
    // and the check of the text that was set meanwhile.
    QVERIFY(WaitIdle(window));
    QVERIFY(!marks->isLoading());
    QCOMPARE(marks->language(), u"bb_BB"_qs);
    QVERIFY(window.LanguageItems[1]->isChecked());
    QVERIFY(window.Rechtschreibungprfen1->isChecked());
    QCOMPARE(MarkedWords(window), QStringList{u"Huas"_qs});

    // Switched off while the dictionary is read, it stays off once it is there.
    QTemporaryDir other;
    WriteFile(other.filePath(u"cc_CC.aff"_qs), "SET UTF-8\n");
    WriteFile(other.filePath(u"cc_CC.dic"_qs), "1\nHaus\n");
    TForm1 off(nullptr, other.path());
    // Still before the event loop has run, so the switch comes ahead of the worker's answer, which
    // must not turn checking on again.
    off.Rechtschreibungprfen1->trigger();
    QVERIFY(!off.Rechtschreibungprfen1->isChecked());
    SetBook(off, u"Haus Huas"_qs);
    QVERIFY(WaitIdle(off));
    QVERIFY(!SpellMarks::of(off.RichEdit1)->isEnabled());
    QVERIFY(!off.Rechtschreibungprfen1->isChecked());
    QCOMPARE(MarkedWords(off), QStringList());

    // None that loads: the menu says so once that is known.
    QTemporaryDir broken;
    WriteFile(broken.filePath(u"aa_AA.aff"_qs), "SET X-NONSENSE-9\n");
    WriteFile(broken.filePath(u"aa_AA.dic"_qs), "1\nHaus\n");
    TForm1 none(nullptr, broken.path());
    QVERIFY(none.Rechtschreibungprfen1->isChecked());
    QVERIFY(QTest::qWaitFor([&] { return !SpellMarks::of(none.RichEdit1)->isLoading(); }, 10000));
    // Up to here the item was checked and enabled in the hope of a dictionary. With none that
    // loads, the menu ends up as it does for an empty folder in noDictionary.
    QVERIFY(!none.Rechtschreibungprfen1->isChecked());
    QVERIFY(!none.Rechtschreibungprfen1->isEnabled());
    QVERIFY(none.Rechtschreibungprfen1->text().contains(u"kein Wörterbuch gefunden"));
    QVERIFY(!none.Sprache1->isEnabled());
}

// The words of the caret's paragraph that are drawn with a mark.
QStringList ShownWords(TForm1 &window)
{
    const QTextBlock block = window.RichEdit1->textCursor().block();
    QStringList shown;
    // shownMarksOf leaves out the mark on the word being typed, while marksOf, used by
    // MarkedWords, keeps it. The test below compares the two.
    for (const auto &[start, length] : SpellMarks::of(window.RichEdit1)->shownMarksOf(block))
        shown.append(block.text().sliced(start, length));
    return shown;
}

void TestSpelling::wordBeingTypedMarkedOnceLeft()
{
    const auto window = OpenWindow();
    RichEdit *pane = window->RichEdit1;
    Type(pane, u"Ein Huas"_qs);
    QVERIFY(WaitIdle(*window));
    // The word is checked and recorded at once; only its drawing waits while the caret is still at
    // its end from typing.
    QCOMPARE(MarkedWords(*window), QStringList{u"Huas"_qs});
    QCOMPARE(ShownWords(*window), QStringList());
    // A blank leaves the word.
    Type(pane, u" und Kinig"_qs);
    QVERIFY(WaitIdle(*window));
    QCOMPARE(ShownWords(*window), QStringList{u"Huas"_qs});
    // So does a caret moved by a key, even into the word itself.
    QTest::keyClick(pane, Qt::Key_Left);
    QCOMPARE(ShownWords(*window), (QStringList{u"Huas"_qs, u"Kinig"_qs}));
    // Deleting in a marked word is typing it again.
    QTest::keyClick(pane, Qt::Key_End);
    QTest::keyClick(pane, Qt::Key_Backspace);
    QVERIFY(WaitIdle(*window));
    QCOMPARE(MarkedWords(*window), (QStringList{u"Huas"_qs, u"Kini"_qs}));
    QCOMPARE(ShownWords(*window), QStringList{u"Huas"_qs});
    // A click elsewhere leaves it too.
    QTextCursor start = pane->textCursor();
    // textCursor returns a copy, so the caret moves only with setTextCursor.
    start.setPosition(0);
    pane->setTextCursor(start);
    QCOMPARE(ShownWords(*window), (QStringList{u"Huas"_qs, u"Kini"_qs}));
    // Typing into another word holds back only that one.
    start.setPosition(int(u"Ein Hu"_qs.size()));
    pane->setTextCursor(start);
    Type(pane, u"x"_qs);
    QVERIFY(WaitIdle(*window));
    QCOMPARE(MarkedWords(*window), (QStringList{u"Huxas"_qs, u"Kini"_qs}));
    QCOMPARE(ShownWords(*window), QStringList{u"Kini"_qs});
}

// The moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header; without it the class's meta-object code would be missing at link time.
BUCH_TEST_MAIN(TestSpelling)
#include "tst_spelling.moc"
