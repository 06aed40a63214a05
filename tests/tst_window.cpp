/*
 * Drives the editor's main window as a user would, with keys, clicks, menu actions and a few
 * direct calls, and reads the result from the panes, the toolbar, the status bar and the
 * clipboard. What a paragraph holds is mostly judged by its exported markup, compared with lines
 * that FormatBookLine and JoinBookMarkup build or that are written out. A function ending in _data
 * fills a table, and its namesake runs once for each row. Menus and message boxes run an event
 * loop of their own, so a timer is started before the call that opens them and acts from inside
 * that loop. The clipboard outlives a window, so a test exports to it or sets it before reading
 * it.
 */
#include "bookmarkup.h"
#include "bookstyle.h"
#include "findbar.h"
#include "spellmarks.h"
#include "accessletters.h"
#include "windowfixture.h"
#include "windowsession.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QFile>
#include <QCheckBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <stdexcept>

// Qt Test runs the private slots in the order they are declared here, apart from the _data ones,
// which it calls to fill the table of their namesake. A test that is defined below but missing
// from this list does not compile, and one renamed without its _data function loses its rows.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void longNoteAtLeastSize();
    void startState();
    void toolbarOrderAndNames();
    void menus();
    void guideOpensFromHelpMenu();
    void paneStacking_data();
    void paneStacking();
    void shortcutsFromEditPane();
    void menuCommandsLeaveToolbar();
    void formatAndHelpMenus();
    void colourButtonDrawnLikeTheOthers();
    void paragraphCommandsFromKeyboard_data();
    void paragraphCommandsFromKeyboard();
    void altLetterTypesNothing_data();
    void altLetterTypesNothing();
    void exportTypedParagraphs();
    void sourcePaneCopiesTheMarkup();
    void exportEmptyBookClearsClipboard();
    void exportKeepsAuthorsSelectionAndFocus();
    void groupedButtonDownRunsAgain();
    void helpButtonFlips();
    void tabMovesToNextVisiblePane();
    void hiddenPaneHandsFocusOn_data();
    void hiddenPaneHandsFocusOn();
    void enterAlwaysEndsParagraph();
    void paste_data();
    void paste();
    void pasteLongText();
    void colourDropDownOpensOnPressAndEscapeChangesNothing();
    void escapedErrorShownAndProgramGoesOn();
    void accessLettersUnique_data();
    void accessLettersUnique();
    void contextMenuFromKeyboard_data();
    // Qt Test finds a table by name, so the pair need not stand together; this one sits between
    // the table and the test of the keyboard's context menu.
    void enterTakesTheSafeAnswer_data();
    void enterTakesTheSafeAnswer();
    void contextMenuFromKeyboard();
    void emptyParagraphKeepsItsFormat_data();
    void emptyParagraphKeepsItsFormat();
    void messagesReadableWhole_data();
    void messagesReadableWhole();
};

// Reads the state before any key or click. Other tests build on it: with nothing chosen, typed
// text is exported left-aligned, in Times New Roman and in the window text colour.
void TestWindow::startState()
{
    const auto window = OpenWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Unbenannt[*] – Tessaryn Bucheditor"));
    QVERIFY(!window->isWindowModified());
    QVERIFY(window->RichEdit1->isVisible());
    QVERIFY(!window->Memo1->isVisible());
    QVERIFY(!window->RichEdit2->isVisible());
    QVERIFY(window->RichEdit1->document()->isEmpty());
    QCOMPARE(QApplication::focusWidget(), window->RichEdit1);
    QCOMPARE(window->RichEdit1->document()->defaultFont().family(), QStringLiteral("Times New Roman"));
    QCOMPARE(window->RichEdit1->document()->defaultFont().pointSize(), 16);

    // These two are the left alignment and the first font. Every other checkable action on the bar
    // has to be up, among them ToolButton16 and ToolButton17, which form a group of their own but
    // start with neither pressed.
    const QList<QAction *> down{window->ToolButton1, window->ToolButton10};
    for (QAction *action : window->ToolBar1->actions()) {
        if (action->isCheckable())
            QCOMPARE(action->isChecked(), down.contains(action));
    }
    // The first refresh has already run.
    QCOMPARE(window->StatusPanel->text(), QStringLiteral("Zeile: 1, Spalte: 1"));

    // Designed client area below the menu bar: toolbar 28, panes 562, status bar 19.
    QCOMPARE(window->ToolBar1->height(), 28);
    QCOMPARE(window->centralWidget()->size(), QSize(736, 562));
    QCOMPARE(window->StatusBar1->height(), 19);
    QVERIFY(window->StatusBar1->isSizeGripEnabled());
    // The caret panel and the size panel on its right span the bar, leaving room for the size grip only.
    QVERIFY(window->StatusPanel->width() + window->SizePanel->width() > window->StatusBar1->width() - 50);
    // In whole pixels this says that the size panel begins where the caret panel ends or further
    // right: with a caret panel at 0 that is 500 wide, 500 passes and 499 fails.
    QVERIFY(window->SizePanel->x() > window->StatusPanel->x() + window->StatusPanel->width() - 1);
    // A QTextDocument without text still has one block, yet the panel has to show no paragraph for
    // it, so the number cannot simply be the block count.
    QCOMPARE(window->SizePanel->text(), u"Absätze: 0 · Wörter: 0 · Zeichen: 0"_qs);

    // The help pane holds its ten lines.
    const QTextDocument *help = window->RichEdit2->document();
    QCOMPARE(help->blockCount(), 10);
    // Blocks count from 0, so this is the fifth line. Its trailing space belongs to the text and
    // is easily lost in an edit; back() also needs the line not to be empty.
    QCOMPARE(help->findBlockByNumber(4).text().back(), u' ');
    QCOMPARE(help->findBlockByNumber(9).text(), QStringLiteral("Benutzung auf eigenes Risiko."));
    QCOMPARE(help->findBlockByNumber(7).text(), QStringLiteral("Version 0.9 (Dezember 2010)"));
}

// Walks the bar from left to right against a table. Each widget has to start exactly where the one
// before it ended, so a gap, an overlap or two swapped buttons fail even when every single width
// is right.
void TestWindow::toolbarOrderAndNames()
{
    const auto window = OpenWindow();
    // A null accessibleName marks a row without a command, for which only presence, width and
    // place are checked; its description is not read then.
    struct Item {
        const char *name;
        int width;
        const char *accessibleName;
        const char *description;
    };
    const std::vector<Item> expected{
        {"ToolButton2", 8, nullptr, nullptr},
        {"ToolButton1", 23, "Links", "Linksbündig"},
        {"ToolButton3", 23, "Zentriert", "Zentriert"},
        {"ToolButton4", 23, "Rechts", "Rechtsbündig"},
        {"ToolButton9", 23, nullptr, nullptr},
        {"ToolButton10", 23, "Kingthings", "Schriftart Kingthings"},
        {"ToolButton11", 23, "Kingthings Shadowed", "Schriftart Kingthings Shadowed"},
        {"ToolButton8", 23, "Tahoma", "Schriftart Tahoma"},
        {"ToolButton12", 23, "Daedric", "Schriftart Daedric"},
        {"ToolButton19", 23, "Handwritten", "Schriftart Handwritten"},
        {"ToolButton13", 23, nullptr, nullptr},
        {"ToolButton14", 23, "Farbe wählen", "Farbe wählen"},
        {"ToolButton6", 23, nullptr, nullptr},
        {"ToolButton5", 23, "Bild einbinden", "Bild einfügen"},
        {"ToolButton15", 23, nullptr, nullptr},
        {"ToolButton16", 23, "Bearbeiten", "Buch bearbeiten"},
        {"ToolButton17", 23, "Exportieren", "Quelltext anzeigen und in die Zwischenablage kopieren"},
        {"ToolButton18", 23, nullptr, nullptr},
        {"ToolButton7", 23, "Hilfe anzeigen/ausblenden", "Hilfe anzeigen/ausblenden"},
    };
    // Negative until the first widget has been measured, since that one has no neighbour on its
    // left. If it stands at 0 with its width of 8, the next has to stand at 8, then 31, then 54.
    int x = -1;
    for (const Item &item : expected) {
        // The search goes by object name among the bar's children, so the widget itself has to
        // carry the name, even where the window's member of that name is an action and not a
        // button.
        auto *widget = window->ToolBar1->findChild<QWidget *>(QString::fromUtf8(item.name));
        QVERIFY2(widget, item.name);
        QVERIFY2(widget->isVisible(), item.name);
        QCOMPARE(widget->width(), item.width);
        if (x >= 0)
            QCOMPARE(widget->x(), x);
        x = widget->x() + widget->width();
        if (item.accessibleName) {
            QCOMPARE(widget->height(), 22);
            // 2 pixels below the bar's top.
            QCOMPARE(widget->y(), 2);
            QCOMPARE(widget->accessibleName(), QString::fromUtf8(item.accessibleName));
            QCOMPARE(widget->accessibleDescription(), QString::fromUtf8(item.description));
            QVERIFY2(!qobject_cast<QToolButton *>(widget)->icon().isNull(), item.name);
            // A button that took the focus would pull the caret out of the pane the author is
            // typing in; the tests of focus after a click depend on this.
            QCOMPARE(widget->focusPolicy(), Qt::NoFocus);
            // Hovering shows no tooltip and leaves the status text alone.
            QHelpEvent hover(QEvent::ToolTip, widget->rect().center(), widget->mapToGlobal(widget->rect().center()));
            // Sent directly, so the test need not rest the pointer on the button and wait for Qt's
            // tooltip delay.
            QApplication::sendEvent(widget, &hover);
            QVERIFY2(!QToolTip::isVisible(), item.name);
            // Qt passes a status tip up to the main window, which by default shows it as a
            // temporary message in place of the bar's ordinary widgets. Here the caret panel has
            // to stay and no message may appear.
            QStatusTipEvent tip(QString::fromUtf8(item.description));
            QApplication::sendEvent(widget, &tip);
            QCOMPARE(window->StatusPanel->text(), QStringLiteral("Zeile: 1, Spalte: 1"));
            QVERIFY(window->StatusBar1->currentMessage().isEmpty());
        }
    }
    // Every picture loads and draws something.
    for (int index = 0; index < ImageList::Count; ++index) {
        const QImage image = window->ImageList1.icon(index).pixmap(16, 16).toImage();
        QVERIFY(!image.isNull());
        // A picture can load and still be fully transparent, which isNull does not tell. The loops
        // therefore look for a pixel with some opacity and stop at the first one.
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int px = 0; px < image.width() && !drawn; ++px)
                drawn = qAlpha(image.pixel(px, y)) > 0;
        QVERIFY2(drawn, qPrintable(QString::number(index)));
    }
    QVERIFY(!TForm1::ProgramIcon().pixmap(32, 32).isNull());

    // The groups and the buttons of the style tables.
    QCOMPARE(window->ToolButton1->actionGroup(), window->ToolButton4->actionGroup());
    QCOMPARE(window->ToolButton10->actionGroup(), window->ToolButton19->actionGroup());
    QCOMPARE(window->ToolButton16->actionGroup(), window->ToolButton17->actionGroup());
    // In one shared exclusive group, choosing a font would release the alignment button, and the
    // bar could no longer show both properties of a paragraph.
    QVERIFY(window->ToolButton1->actionGroup() != window->ToolButton10->actionGroup());
    QVERIFY(!window->ToolButton7->actionGroup());
    QVERIFY(window->ToolButton7->isCheckable());
    QVERIFY(!window->ToolButton5->isCheckable());
    // FontButtons and BookFont are used with the same index, and so are AlignmentButtons and
    // BookAlignment. A row moved in a table without its button would make a button apply its
    // neighbour's font.
    for (std::size_t row = 0; row < BookFont.size(); ++row)
        QCOMPARE(window->FontButtons[row]->objectName(), BookFont[row].Button.toString());
    for (std::size_t row = 0; row < BookAlignment.size(); ++row)
        QCOMPARE(window->AlignmentButtons[row]->objectName(), BookAlignment[row].Button.toString());
}

// "Hilfe → Anleitung" opens the installed guide (found beside the program, as in the build),
// and the guide names every shortcut the window has, as the menus show it.
void TestWindow::guideOpensFromHelpMenu()
{
    const auto window = OpenWindow();
    const QList<QAction *> bar = window->MainMenu1->actions();
    QCOMPARE(bar.last(), window->Hilfe1->menuAction());
    QCOMPARE(window->Hilfe1->title(), u"&Hilfe"_qs);
    QCOMPARE(window->Hilfe1->actions(), (QList<QAction *>{window->Hilfeanzeigen1, window->Anleitung1}));
    QCOMPARE(window->Anleitung1->text(), u"&Anleitung"_qs);
    QList<QUrl> opened;
    // Takes the place of the call that hands the guide to the system, so the test notes the
    // address and starts no browser. Returning true reports that the guide was opened.
    window->OpenGuide = [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    };
    window->Anleitung1->trigger();
    QCOMPARE(opened.size(), 1);
    QVERIFY2(opened.front().isLocalFile(), qPrintable(opened.front().toString()));
    QFile guide(opened.front().toLocalFile());
    QVERIFY2(guide.open(QIODevice::ReadOnly), qPrintable(guide.fileName()));
    QString text = QString::fromUtf8(guide.readAll());
    QVERIFY(text.contains(u"<html lang=\"de\">"_qs));
    // Tags go after the check of the html element, which needs them. Without this step a shortcut
    // marked up as <kbd>Strg</kbd>+<kbd>E</kbd> would not be found as "Strg+E".
    text.remove(QRegularExpression(u"<[^>]*>"_qs));
    for (const QKeySequence &key : window->WindowShortcuts()) {
        // NativeText is the wording the menus show, so the guide has to spell a key in the same
        // way, down to the plus signs.
        const QString shown = key.toString(QKeySequence::NativeText);
        QVERIFY2(text.contains(shown), qPrintable(shown));
    }
    for (const QString &section : {u"Exportieren und ins Construction Set einfügen"_qs, u"Sicherungskopien"_qs,
                                   u"Grenzen"_qs, u"Tastenkürzel"_qs, u"Lizenzen"_qs})
        QVERIFY2(text.contains(section), qPrintable(section));
}

void TestWindow::menus()
{
    const auto window = OpenWindow();
    QCOMPARE(window->Datei1->title(), QStringLiteral("&Datei"));
    const QList<QAction *> fileItems = window->Datei1->actions();
    // Compared before the items are used by index: the last one read below is 11, which would lie
    // past the end of a shorter list. An item put in between moves all later positions and has to
    // be entered here too.
    QCOMPARE(fileItems.size(), 12);
    QVERIFY(fileItems[6]->isSeparator());
    QCOMPARE(fileItems.mid(0, 6), (QList<QAction *>{window->Neu1, window->ffnen1, window->Zuletztgeffnet1->menuAction(),
                                                window->Sicherungskopien1, window->Speichern1, window->Speichernunter1}));
    QCOMPARE(fileItems.mid(7, 3), (QList<QAction *>{window->Exportieren1, window->Bearbeiten1, window->Importieren1}));
    // "Beenden" stands apart, so it is not hit by mistake.
    QVERIFY(fileItems[10]->isSeparator());
    QCOMPARE(fileItems[11], window->Beenden1);
    QCOMPARE(window->Sicherungskopien1->text(), QStringLiteral("Sicherungs&kopien…"));
    QCOMPARE(window->Neu1->text(), QStringLiteral("Ne&u"));
    QCOMPARE(window->ffnen1->text(), QStringLiteral("Ö&ffnen…"));
    QCOMPARE(window->Zuletztgeffnet1->title(), QStringLiteral("&Zuletzt geöffnet"));
    QCOMPARE(window->Speichern1->text(), QStringLiteral("&Speichern"));
    QCOMPARE(window->Speichernunter1->text(), QStringLiteral("Speichern un&ter…"));
    // Qt translates the names of the modifier keys in NativeText, so "Strg" and "Umschalt" appear
    // only when a German translation for them is installed.
    QCOMPARE(window->Neu1->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Strg+N"));
    QCOMPARE(window->ffnen1->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Strg+O"));
    QCOMPARE(window->Speichern1->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Strg+S"));
    QCOMPARE(window->Speichernunter1->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Strg+Umschalt+S"));
    QCOMPARE(window->Exportieren1->text(), QStringLiteral("&Exportieren"));
    QCOMPARE(window->Bearbeiten1->text(), QStringLiteral("&Bearbeiten"));
    QCOMPARE(window->Beenden1->text(), QStringLiteral("Bee&nden"));
    QCOMPARE(window->Exportieren1->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Strg+E"));
    QCOMPARE(window->Bearbeiten1->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Strg+B"));
    QCOMPARE(window->Beenden1->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Strg+Q"));

    const QStringList items{u"&Schwarz"_qs, u"&Dunkelgrau"_qs, u"&Hellgrau"_qs, u"&Weiß"_qs, u"&Rot"_qs,
                            u"&Gelb"_qs,    u"Grü&n"_qs,       u"&Cyan"_qs,     u"&Blau"_qs, u"&Violett"_qs};
    QCOMPARE(window->PopupMenu1->actions().size(), items.size());
    // Three lists have to run in the same order: the menu's items, ColorItems and the BookColor
    // table. Index 4, for example, is Rot in each, and emptyParagraphKeepsItsFormat relies on that
    // when it takes BookColor[4] for red.
    for (qsizetype i = 0; i < items.size(); ++i) {
        QAction *item = window->PopupMenu1->actions()[i];
        QCOMPARE(item->text(), items[i]);
        QCOMPARE(item, window->ColorItems[i]);
        QCOMPARE(item->objectName(), BookColor[i].MenuItem.toString());
        QVERIFY(item->shortcut().isEmpty());
        QVERIFY(item->icon().isNull());
    }
    QCOMPARE(window->ToolButton14->menu(), window->PopupMenu1);
    // With InstantPopup the press opens the menu at once and the button has no command of its own;
    // colourDropDownOpensOnPressAndEscapeChangesNothing needs this.
    QCOMPARE(window->ToolButton14->popupMode(), QToolButton::InstantPopup);
    QVERIFY(window->ToolButton14->isEnabled());
}

// One step in a row of paneStacking. Export and Edit go through the menu actions, Help through a
// click on the toolbar button, so a second Help closes the pane again.
enum class Step { Export, Edit, Help };
using Steps = QList<Step>;

// The column "seen" names the pane that lies on top. Help covers the source and the source covers
// the book, whatever the order in which they were opened: after help and then export, RichEdit2 is
// still in front although Memo1 came later.
void TestWindow::paneStacking_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<bool>("sourceVisible");
    QTest::addColumn<bool>("helpVisible");
    QTest::addColumn<QString>("seen");
    QTest::newRow("start") << Steps{} << false << false << u"RichEdit1"_qs;
    QTest::newRow("export") << Steps{Step::Export} << true << false << u"Memo1"_qs;
    QTest::newRow("export, edit") << Steps{Step::Export, Step::Edit} << false << false << u"RichEdit1"_qs;
    QTest::newRow("edit while source hidden") << Steps{Step::Edit} << false << false << u"RichEdit1"_qs;
    QTest::newRow("help") << Steps{Step::Help} << false << true << u"RichEdit2"_qs;
    QTest::newRow("export, help") << Steps{Step::Export, Step::Help} << true << true << u"RichEdit2"_qs;
    QTest::newRow("export, help, help") << Steps{Step::Export, Step::Help, Step::Help} << true << false << u"Memo1"_qs;
    QTest::newRow("help, export: behind help") << Steps{Step::Help, Step::Export} << true << true << u"RichEdit2"_qs;
    QTest::newRow("help, export, edit") << Steps{Step::Help, Step::Export, Step::Edit} << false << true << u"RichEdit2"_qs;
}

void TestWindow::paneStacking()
{
    QFETCH(Steps, steps);
    QFETCH(bool, sourceVisible);
    QFETCH(bool, helpVisible);
    QFETCH(QString, seen);
    const auto window = OpenWindow();
    for (Step step : steps) {
        switch (step) {
        case Step::Export:
            window->Exportieren1->trigger();
            break;
        case Step::Edit:
            window->Bearbeiten1->trigger();
            break;
        case Step::Help:
            Click(*window, window->ToolButton7);
            break;
        }
    }
    QCOMPARE(window->Memo1->isVisible(), sourceVisible);
    QCOMPARE(window->RichEdit2->isVisible(), helpVisible);
    QVERIFY(window->RichEdit1->isVisible());
    // The panes lie over one another in the central widget, so a single point tells which is in
    // front. childAt returns the innermost widget, which is the viewport of a scrolling pane; its
    // parent is the pane with the name.
    const QPoint middle = window->centralWidget()->rect().center();
    QCOMPARE(window->centralWidget()->childAt(middle)->parentWidget()->objectName(), seen);
}

void TestWindow::shortcutsFromEditPane()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Abc"_qs);
    // Puts the caret at 0, so that an editing command of the text control on Ctrl+E, such as a
    // jump to the end of the line, would show in the position checked below.
    QTest::keyClick(window->RichEdit1, Qt::Key_Home);
    QTest::keyClick(window->RichEdit1, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(window->Memo1->isVisible());
    QCOMPARE(ClipboardText(), JoinBookMarkup({FormatBookLine(u"Abc", u"Times New Roman", taLeftJustify, clWindowText)}));
    // The rich-text control never saw the key: text and caret are as they were.
    QCOMPARE(window->RichEdit1->toPlainText(), QStringLiteral("Abc"));
    QCOMPARE(window->RichEdit1->textCursor().position(), 0);
    QCOMPARE(QApplication::focusWidget(), window->RichEdit1);

    QTest::keyClick(window->RichEdit1, Qt::Key_B, Qt::ControlModifier);
    QVERIFY(!window->Memo1->isVisible());
    QCOMPARE(window->RichEdit1->toPlainText(), QStringLiteral("Abc"));
    QCOMPARE(window->RichEdit1->textCursor().position(), 0);
}

// Which pane is visible and which of ToolButton16 and ToolButton17 is down are separate states.
// The shortcuts change the pane only, and the pair goes on showing the last click, so "edit" may
// be down while the source is on view.
void TestWindow::menuCommandsLeaveToolbar()
{
    const auto window = OpenWindow();
    Click(*window, window->ToolButton16);
    QVERIFY(window->ToolButton16->isChecked());
    QTest::keyClick(window->RichEdit1, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(window->Memo1->isVisible());
    QVERIFY(window->ToolButton16->isChecked());
    QVERIFY(!window->ToolButton17->isChecked());
    Click(*window, window->ToolButton17);
    QTest::keyClick(window->RichEdit1, Qt::Key_B, Qt::ControlModifier);
    QVERIFY(!window->Memo1->isVisible());
    QVERIFY(window->ToolButton17->isChecked());
    QVERIFY(!window->ToolButton16->isChecked());
}

// The colour button has the raised frame of the other buttons, not only under the pointer:
// the ring of pixels along its edge is the picture button's.
void TestWindow::colourButtonDrawnLikeTheOthers()
{
    const auto window = OpenWindow();
    const QImage colour = window->ToolButton14->grab().toImage();
    const QImage picture = ButtonOf(*window, window->ToolButton5)->grab().toImage();
    QCOMPARE(colour.size(), picture.size());
    // One pixel near the corner stands for the bare bar. Edge pixels that differ from it are
    // counted, because two buttons without any frame would match each other too.
    const QColor bar = window->ToolBar1->grab().toImage().pixelColor(1, 1);
    int framePixels = 0;
    for (int y = 0; y < colour.height(); ++y) {
        for (int x = 0; x < colour.width(); ++x) {
            // Skips the inside, where the two pictures differ, and leaves a ring two pixels wide.
            // On a button of 23 by 22 pixels that is columns 0, 1, 21 and 22 and rows 0, 1, 20 and
            // 21: 164 of the 506 pixels are compared.
            if (x > 1 && y > 1 && x < colour.width() - 2 && y < colour.height() - 2)
                continue;
            QCOMPARE(colour.pixelColor(x, y), picture.pixelColor(x, y));
            framePixels += picture.pixelColor(x, y) != bar;
        }
    }
    // There is a frame to compare: the edge is not the bar's own colour.
    QVERIFY2(framePixels > 20, qPrintable(QString::number(framePixels)));
}

// The paragraph commands and the help, from the menu bar.
void TestWindow::formatAndHelpMenus()
{
    const auto window = OpenWindow();
    const QList<QAction *> bar = window->MainMenu1->actions();
    QCOMPARE(bar, (QList<QAction *>{window->Datei1->menuAction(), window->Extras1->menuAction(),
                                    window->Format1->menuAction(), window->Hilfe1->menuAction()}));
    QCOMPARE(window->Format1->title(), u"&Format"_qs);
    QCOMPARE(window->Hilfe1->title(), u"&Hilfe"_qs);

    // Each item is the toolbar button's own action: one command and one checked state for both.
    const QList<QAction *> items = window->Format1->actions();
    // A null entry stands for a separator and has an empty caption at the same index below, here
    // at 3, 9 and 11. Both lists have to be changed together, as the loop reads them side by side.
    const QList<QAction *> commands{window->ToolButton1,  window->ToolButton3,  window->ToolButton4,  nullptr,
                                    window->ToolButton10, window->ToolButton11, window->ToolButton8,
                                    window->ToolButton12, window->ToolButton19, nullptr,
                                    window->PopupMenu1->menuAction(), nullptr, window->ToolButton5};
    const QStringList captions{u"&Links"_qs, u"&Zentriert"_qs, u"&Rechts"_qs, {}, u"&Kingthings"_qs,
                               u"Kingthings &Shadowed"_qs, u"&Tahoma"_qs, u"&Daedric"_qs, u"&Handwritten"_qs, {},
                               u"&Farbe"_qs, {}, u"&Bild einbinden"_qs};
    QCOMPARE(items.size(), commands.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!commands[i]) {
            QVERIFY2(items[i]->isSeparator(), qPrintable(QString::number(i)));
            continue;
        }
        // Compares the pointers, not just the texts: a second action with the same caption would
        // have a checked state of its own and could drift away from the toolbar's.
        QCOMPARE(items[i], commands[i]);
        QCOMPARE(items[i]->text(), captions[i]);
    }
    QCOMPARE(window->ToolButton1->shortcut().toString(QKeySequence::NativeText), u"Strg+L"_qs);
    QCOMPARE(window->ToolButton4->shortcut().toString(QKeySequence::NativeText), u"Strg+R"_qs);
    for (QAction *item : {window->ToolButton3, window->ToolButton10, window->ToolButton11, window->ToolButton8,
                          window->ToolButton12, window->ToolButton19, window->ToolButton5})
        QVERIFY2(item->shortcut().isEmpty(), qPrintable(item->text()));
    // The toolbar's buttons show the captions without the menu's marks, so they take no Alt keys.
    QCOMPARE(qobject_cast<QToolButton *>(ButtonOf(*window, window->ToolButton1))->text(), u"Links"_qs);
    QCOMPARE(qobject_cast<QToolButton *>(ButtonOf(*window, window->ToolButton11))->text(), u"Kingthings Shadowed"_qs);
    // The colour items are the drop-down's own, with its letters.
    QCOMPARE(window->PopupMenu1->menuAction()->menu(), window->PopupMenu1);

    QCOMPARE(window->Hilfe1->actions(), (QList<QAction *>{window->Hilfeanzeigen1, window->Anleitung1}));
    QCOMPARE(window->Hilfeanzeigen1->text(), u"&Hilfe anzeigen"_qs);
    QCOMPARE(window->Hilfeanzeigen1->shortcut().toString(QKeySequence::NativeText), u"F1"_qs);
    QVERIFY(window->Hilfeanzeigen1->isCheckable());
    QVERIFY(!window->Hilfeanzeigen1->isChecked());
    // The item and the help button show the same state, whichever was used.
    QTest::keyClick(window->RichEdit1, Qt::Key_F1);
    QVERIFY(window->RichEdit2->isVisible());
    QVERIFY(window->ToolButton7->isChecked());
    QVERIFY(window->Hilfeanzeigen1->isChecked());
    Click(*window, window->ToolButton7);
    QVERIFY(!window->RichEdit2->isVisible());
    QVERIFY(!window->Hilfeanzeigen1->isChecked());
    window->Hilfeanzeigen1->trigger();
    QVERIFY(window->RichEdit2->isVisible());
    QVERIFY(window->ToolButton7->isChecked());
    // A search that shows the book puts the help away, and the item follows.
    window->ShowBook();
    QVERIFY(!window->Hilfeanzeigen1->isChecked());
}

namespace {

// Presses the keys in order: a key sequence ("Alt+O") to the focused control, a lone letter
// to the menu open at that moment.
void PressKeys(const QStringList &keys)
{
    for (const QString &key : keys) {
        // The open menu is looked up again for each key, because a letter can open a submenu: in
        // "Alt+F", "f", "n" the first letter opens the colours, and the second has to go to that
        // menu. A lone letter with no menu open goes to the focused control.
        if (QWidget *popup = QApplication::activePopupWidget(); popup && key.size() == 1) {
            QTest::keyClick(popup, key[0].toLatin1());
            continue;
        }
        // fromString reads Qt's portable names by default, which is why the rows say "Ctrl+R"
        // where the menus show "Strg+R". Index 0 is the first combination; the rows use no
        // sequences of several.
        const QKeyCombination combination = QKeySequence::fromString(key)[0];
        QTest::keyClick(QApplication::focusWidget(), combination.key(), combination.keyboardModifiers());
    }
}

} // namespace

// Every paragraph command from the keyboard alone; the menu's checked items follow the caret.
void TestWindow::paragraphCommandsFromKeyboard_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("checked");
    // The line is written out instead of built with FormatBookLine, so the rows also fix the
    // numbers in the markup: face 1 for Kingthings, 2 for Kingthings Shadowed, 3 for Tahoma and 4
    // for Daedric. The last argument replaces the paragraph's text, which the picture row needs.
    const auto line = [](const char *align, const char *colour, int face, const char *text = "Turm") {
        return u"<DIV ALIGN=\"%1\"><FONT COLOR=\"%2\" FACE=\"%3\">%4</FONT></DIV><BR>"_qs.arg(
            QString::fromLatin1(align), QString::fromLatin1(colour), QString::number(face), QString::fromUtf8(text));
    };
    QTest::newRow("centred") << QStringList{u"Alt+F"_qs, u"z"_qs} << line("CENTER", "000000", 1) << u"&Zentriert"_qs;
    QTest::newRow("right, Ctrl+R") << QStringList{u"Ctrl+R"_qs} << line("RIGHT", "000000", 1) << u"&Rechts"_qs;
    // Goes right through the menu and back with the shortcut, since Ctrl+L alone on a paragraph
    // that starts out left would prove nothing.
    QTest::newRow("right, then left with Ctrl+L") << QStringList{u"Alt+F"_qs, u"r"_qs, u"Ctrl+L"_qs}
                                                  << line("LEFT", "000000", 1) << u"&Links"_qs;
    QTest::newRow("Kingthings Shadowed") << QStringList{u"Alt+F"_qs, u"s"_qs} << line("LEFT", "000000", 2)
                                         << u"Kingthings &Shadowed"_qs;
    QTest::newRow("Tahoma") << QStringList{u"Alt+F"_qs, u"t"_qs} << line("LEFT", "000000", 3) << u"&Tahoma"_qs;
    QTest::newRow("Daedric") << QStringList{u"Alt+F"_qs, u"d"_qs} << line("LEFT", "000000", 4) << u"&Daedric"_qs;
    QTest::newRow("Handwritten, then Kingthings") << QStringList{u"Alt+F"_qs, u"h"_qs, u"Alt+F"_qs, u"k"_qs}
                                                  << line("LEFT", "000000", 1) << u"&Kingthings"_qs;
    // The colours sit in a submenu and the picture command has no lasting state, so no item of the
    // format menu is expected to be checked for them. An empty last column ends the test after the
    // markup.
    QTest::newRow("Grün") << QStringList{u"Alt+F"_qs, u"f"_qs, u"n"_qs} << line("LEFT", "00FF00", 1) << QString();
    QTest::newRow("Violett") << QStringList{u"Alt+F"_qs, u"f"_qs, u"v"_qs} << line("LEFT", "FF00FF", 1) << QString();
    QTest::newRow("Weiß") << QStringList{u"Alt+F"_qs, u"f"_qs, u"w"_qs} << line("LEFT", "FFFFFF", 1) << QString();
    QTest::newRow("picture") << QStringList{u"Alt+F"_qs, u"b"_qs}
                             << line("LEFT", "000000", 1, "<IMG SRC=\"test.dds\" WIDTH=\"128\" HEIGHT=\"128\">Turm")
                             << QString();
}

void TestWindow::paragraphCommandsFromKeyboard()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, line);
    QFETCH(QString, checked);
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Turm\nzweiter"_qs);
    // Back to the first of the two paragraphs. The second one has to come out of the export
    // unchanged, which shows that a command reaches only the paragraph with the caret.
    QTest::keyClick(window->RichEdit1, Qt::Key_Home, Qt::ControlModifier);
    PressKeys(keys);
    // A menu left open would take the Ctrl+E below, and the failure would then look like a wrong
    // export.
    QVERIFY2(!QApplication::activePopupWidget(), "a menu is still open");
    QCOMPARE(QApplication::focusWidget(), window->RichEdit1);
    QTest::keyClick(window->RichEdit1, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(ClipboardText(), JoinBookMarkup({line, FormatBookLine(u"zweiter", u"Times New Roman", taLeftJustify, clWindowText)}));
    if (checked.isEmpty())
        return;
    // The item is checked in the menu while the caret is in that paragraph, and only then.
    const auto checkedItems = [&] {
        QStringList texts;
        for (const QAction *item : window->Format1->actions()) {
            if (item->isChecked())
                texts.append(item->text());
        }
        return texts;
    };
    QVERIFY2(checkedItems().contains(checked), qPrintable(checkedItems().join(u", ")));
    // One alignment and one font, never two of a kind: in the first row these are "&Zentriert" and
    // "&Kingthings".
    QCOMPARE(checkedItems().size(), 2);
    // Hides the source pane again before the caret moves on to the second paragraph, which still
    // has the alignment and font every book starts with.
    QTest::keyClick(window->RichEdit1, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(window->RichEdit1, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(checkedItems(), (QStringList{u"&Links"_qs, u"&Kingthings"_qs}));
}

// Alt with a letter that is no access letter of the window types nothing; Ctrl+Alt, which is
// AltGr on Windows, still types.
void TestWindow::altLetterTypesNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<char>("letter");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("typed");
    for (const char *field : {"book", "search field"}) {
        // L, K and B are letters of the format menu's items, not of the bar: Alt opens nothing.
        for (const char letter : {'v', 'q', 'w', 'V', 'l', 'k', 'b'}) {
            QTest::addRow("Alt+%c in the %s", letter, field)
                << QString::fromLatin1(field) << letter << Qt::KeyboardModifiers(Qt::AltModifier) << QString();
        }
        QTest::addRow("Alt+Shift+Q in the %s", field) << QString::fromLatin1(field) << 'Q'
                                                      << Qt::KeyboardModifiers(Qt::AltModifier | Qt::ShiftModifier)
                                                      << QString();
        QTest::addRow("Ctrl+Alt+@ in the %s", field) << QString::fromLatin1(field) << '@'
                                                     << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)
                                                     << u"@"_qs;
    }
}

void TestWindow::altLetterTypesNothing()
{
    QFETCH(QString, field);
    QFETCH(char, letter);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, typed);
    const auto window = OpenWindow();
    QWidget *target = window->RichEdit1;
    if (field == u"search field") {
        // The search field can take the focus only while the find bar is shown, so the bar is
        // opened first.
        window->Suchen1->trigger();
        target = window->FindBar1->SearchField;
    }
    target->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(target, letter, modifiers);
    // This and the next comparison look at both fields, so a letter that lands in the wrong one
    // fails as well. For "@" sent to the search field, the book has to stay empty and the field
    // has to hold "@".
    QCOMPARE(window->RichEdit1->toPlainText(), target == window->RichEdit1 ? typed : QString());
    QCOMPARE(window->FindBar1->SearchField->text(), target == window->RichEdit1 ? QString() : typed);
    QVERIFY(!QApplication::activePopupWidget());
}

void TestWindow::exportTypedParagraphs()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Es war einmal ein König.\n\n <b>&\"\n"_qs);
    // Four paragraphs are typed but three lines expected. The empty one in the middle becomes a
    // bare <BR>, while the empty one after the last Return adds nothing. The leading space and the
    // characters <, & and the quotation mark go out as typed, without HTML escapes.
    const QString expected = JoinBookMarkup({
        FormatBookLine(u"Es war einmal ein König.", u"Times New Roman", taLeftJustify, clWindowText),
        u"<BR>"_qs,
        u"<DIV ALIGN=\"LEFT\"><FONT COLOR=\"000000\" FACE=\"1\"> <b>&\"</FONT></DIV><BR>"_qs,
    });
    Click(*window, window->ToolButton17);
    QCOMPARE(ClipboardText(), expected);
    QVERIFY(ClipboardText().endsWith(u"\r\n"));
    // The pane gives its line ends back as LF while the clipboard has CR LF. The replacement works
    // on a copy, because expected is compared with the clipboard once more below.
    QCOMPARE(window->Memo1->toPlainText(), QString(expected).replace(u"\r\n"_qs, u"\n"_qs));
    // The export leaves the whole source selected. characterCount includes the separator that
    // closes the last block and cannot be selected, hence one less.
    QCOMPARE(window->Memo1->textCursor().selectedText().size(), window->Memo1->document()->characterCount() - 1);
    QVERIFY(window->ToolButton17->isChecked());

    // A second export without changes gives the same texts.
    const QString memo = window->Memo1->toPlainText();
    window->Exportieren1->trigger();
    QCOMPARE(ClipboardText(), expected);
    QCOMPARE(window->Memo1->toPlainText(), memo);

    // Editing does not touch the source pane until the next export.
    Type(window->RichEdit1, u"x"_qs);
    QCOMPARE(window->Memo1->toPlainText(), memo);
}

// Copied out of the source pane, the markup is the export's to the byte: CR LF line ends and
// no-break spaces kept.
void TestWindow::sourcePaneCopiesTheMarkup()
{
    const auto window = OpenWindow();
    // Qt's ordinary conversion to plain text turns no-break spaces into normal ones and ends lines
    // with LF, so a pane that left copying to Qt would fail both comparisons with the export.
    Type(window->RichEdit1, u"Seite\u00A01\n\nEnde"_qs);
    window->Exportieren1->trigger();
    const QString exported = ClipboardText();
    QVERIFY(exported.contains(u"Seite\u00A01"_qs));
    // Without this the export's own text would still be there, and a copy command that did nothing
    // would pass.
    QApplication::clipboard()->clear();
    window->Memo1->setFocus();
    QTest::keyClick(window->Memo1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->Memo1, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(ClipboardText(), exported);
    // A part of it, too.
    QTest::keyClick(window->Memo1, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(window->Memo1, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(window->Memo1, Qt::Key_C, Qt::ControlModifier);
    // Shift+Down from the start selects the first line with its line end, so the expected part
    // runs through the first CR LF. The 2 stands for those two characters.
    QCOMPARE(ClipboardText(), exported.first(exported.indexOf(u"\r\n"_qs) + 2));
}

void TestWindow::exportEmptyBookClearsClipboard()
{
    const auto window = OpenWindow();
    // Something has to be there to be removed; otherwise an export that left the clipboard alone
    // would look like one that cleared it.
    QApplication::clipboard()->setText(u"the previous book"_qs);
    window->Exportieren1->trigger();
    QCOMPARE(ClipboardText(), QString());
    QVERIFY(window->Memo1->isVisible());
    QCOMPARE(window->Memo1->toPlainText(), QString());
}

void TestWindow::exportKeepsAuthorsSelectionAndFocus()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"erste Zeile\nzweite Zeile\ndritte"_qs);
    QTextCursor cursor = window->RichEdit1->textCursor();
    // Selects backwards, from 20 in the second line to 5 just after "erste". The anchor lies
    // behind the position, so an export that restored the same stretch the other way round would
    // be noticed.
    cursor.setPosition(20);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    window->RichEdit1->setTextCursor(cursor);
    const QString status = window->StatusPanel->text();
    window->Exportieren1->trigger();
    QCOMPARE(window->RichEdit1->textCursor().anchor(), 20);
    QCOMPARE(window->RichEdit1->textCursor().position(), 5);
    QCOMPARE(window->StatusPanel->text(), status);
    QCOMPARE(QApplication::focusWidget(), window->RichEdit1);
    QCOMPARE(ClipboardText().count(u"\r\n"_qs), 3);

    // Typing goes on into the covered book; the source pane stays as it was.
    const QString memo = window->Memo1->toPlainText();
    Type(window->RichEdit1, u"Y"_qs);
    // The selection still holds, so Y replaces the characters from 5 up to 20 and the book now
    // begins "ersteYeile".
    QVERIFY(window->RichEdit1->toPlainText().startsWith(u"ersteY"));
    QCOMPARE(window->Memo1->toPlainText(), memo);
}

void TestWindow::groupedButtonDownRunsAgain()
{
    const auto window = OpenWindow();
    Click(*window, window->ToolButton17);
    Type(window->RichEdit1, u"neu"_qs);
    // The button is down already and this click does not change its state, so a command tied to
    // the change would not run. The new word on the clipboard shows that it is tied to the click.
    Click(*window, window->ToolButton17);
    QVERIFY(window->ToolButton17->isChecked());
    QCOMPARE(ClipboardText(), JoinBookMarkup({FormatBookLine(u"neu", u"Times New Roman", taLeftJustify, clWindowText)}));

    // Down already: the font command runs again and the button stays down.
    QVERIFY(window->ToolButton10->isChecked());
    Click(*window, window->ToolButton10);
    QVERIFY(window->ToolButton10->isChecked());
    // The paragraph had this font before, so its markup could not show that the command ran again;
    // the selection it leaves behind does.
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), QStringLiteral("neu"));
}

void TestWindow::helpButtonFlips()
{
    const auto window = OpenWindow();
    // The button belongs to no group, so a click can release it as well as press it. The third
    // round shows that the pane also comes back after being hidden.
    for (bool expected : {true, false, true}) {
        Click(*window, window->ToolButton7);
        QCOMPARE(window->ToolButton7->isChecked(), expected);
        QCOMPARE(window->RichEdit2->isVisible(), expected);
    }
    QCOMPARE(QApplication::focusWidget(), window->RichEdit1);
}

void TestWindow::tabMovesToNextVisiblePane()
{
    const auto window = OpenWindow();
    // With the book as the one visible pane, Tab has nowhere to go. The focus stays and no tab
    // character is typed, which the empty document shows.
    QTest::keyClick(window->RichEdit1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->RichEdit1);
    QVERIFY(window->RichEdit1->document()->isEmpty());

    window->Exportieren1->trigger();
    QTest::keyClick(window->RichEdit1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->Memo1);
    Click(*window, window->ToolButton7);
    QTest::keyClick(window->Memo1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->RichEdit2);

    // Hiding the focused source pane gives the focus to the help pane in front of the book.
    window->Memo1->setFocus();
    window->Bearbeiten1->trigger();
    QCOMPARE(QApplication::focusWidget(), window->RichEdit2);
}

// A focused pane that hides gives the focus to the pane now in front, never to the find bar
// that the tab chain would reach first: typing goes on in the book.
void TestWindow::hiddenPaneHandsFocusOn_data()
{
    // The rows with the find bar open matter because its field also takes the focus and could be
    // the next widget in the tab chain when a pane hides.
    QTest::addColumn<bool>("sourceHides");
    QTest::addColumn<bool>("findBarOpen");
    QTest::newRow("source pane") << true << false;
    QTest::newRow("source pane, find bar open") << true << true;
    QTest::newRow("help pane") << false << false;
    QTest::newRow("help pane, find bar open") << false << true;
}

void TestWindow::hiddenPaneHandsFocusOn()
{
    QFETCH(bool, sourceHides);
    QFETCH(bool, findBarOpen);
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Hallo"_qs);
    if (findBarOpen) {
        window->Suchen1->trigger();
        Type(window->FindBar1->SearchField, u"Hallo"_qs);
    }
    QWidget *pane = window->RichEdit2;
    if (sourceHides) {
        window->Exportieren1->trigger();
        pane = window->Memo1;
    } else {
        Click(*window, window->ToolButton7);
    }
    // Opening a pane leaves the focus in the book, so it is moved by hand; otherwise hiding the
    // pane would take nothing away.
    pane->setFocus();
    QCOMPARE(QApplication::focusWidget(), pane);
    if (sourceHides)
        window->Bearbeiten1->trigger();
    else
        Click(*window, window->ToolButton7);
    QVERIFY(!pane->isVisible());
    QCOMPARE(QApplication::focusWidget(), window->RichEdit1);
    // The search selected its match in the book; the key takes its place there.
    Type(QApplication::focusWidget(), u"C"_qs);
    // With the find bar open, "Hallo" is selected in the book and C replaces it. Without a search
    // the caret is still behind the word and C is added to it.
    QCOMPARE(window->RichEdit1->toPlainText(), findBarOpen ? u"C"_qs : u"HalloC"_qs);
    if (findBarOpen)
        QCOMPARE(window->FindBar1->SearchField->text(), u"Hallo"_qs);
}

void TestWindow::enterAlwaysEndsParagraph()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"a"_qs);
    // By default Shift+Return puts a line separator into the same paragraph. The markup has one
    // line for each paragraph, so here the key has to split it: "a", "b" and the empty one after
    // the next Return make three blocks.
    QTest::keyClick(window->RichEdit1, Qt::Key_Return, Qt::ShiftModifier);
    Type(window->RichEdit1, u"b\n"_qs);
    QCOMPARE(window->RichEdit1->document()->blockCount(), 3);
    QVERIFY(!window->RichEdit1->toPlainText().contains(QChar::LineSeparator));
    // An empty paragraph that was just aligned still ends with Enter, and keeps its alignment.
    Click(*window, window->ToolButton3);
    Type(window->RichEdit1, u"\nc"_qs);
    // An empty paragraph is exported as a bare <BR> that shows no alignment. That it was centred
    // can be seen from "c", whose paragraph took the alignment over when Return split it off.
    const auto centre = [](QStringView text) { return FormatBookLine(text, u"Times New Roman", taCenter, clWindowText); };
    window->Exportieren1->trigger();
    QCOMPARE(ClipboardText(), JoinBookMarkup({FormatBookLine(u"a", u"Times New Roman", taLeftJustify, clWindowText),
                                              FormatBookLine(u"b", u"Times New Roman", taLeftJustify, clWindowText),
                                              u"<BR>"_qs, centre(u"c")}));
}

// What a paste carries: the MIME type and its content.
using MimeParts = QList<QPair<QString, QString>>;

void TestWindow::paste_data()
{
    QTest::addColumn<MimeParts>("mime");
    QTest::addColumn<QStringList>("lines");

    const auto left = [](QStringView text) { return FormatBookLine(text, u"Times New Roman", taLeftJustify, clWindowText); };
    // Mixes CR LF and LF, since copied text may have either; both end a paragraph, and the empty
    // line between them becomes an empty paragraph.
    QTest::newRow("plain text with breaks")
        << MimeParts{{u"text/plain"_qs, u"eins\r\nzwei\n\ndrei"_qs}}
        << QStringList{left(u"eins"), left(u"zwei"), u"<BR>"_qs, left(u"drei")};
    QTest::newRow("plain text with a line separator")
        << MimeParts{{u"text/plain"_qs, u"oben\u2028unten"_qs}} << QStringList{left(u"oben"), left(u"unten")};
    QTest::newRow("html table becomes paragraphs")
        << MimeParts{{u"text/html"_qs, u"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"_qs}}
        << QStringList{left(u"a"), left(u"b"), left(u"c"), left(u"d")};
    // The picture goes and the words on both sides of it close up to "vornach". Nothing of the
    // local path in its source may reach the book.
    QTest::newRow("html image dropped")
        << MimeParts{{u"text/html"_qs, u"<p>vor<img src=\"/etc/hostname\" width=\"20\">nach</p>"_qs}}
        << QStringList{left(u"vornach")};
    QTest::newRow("html line break becomes a paragraph")
        << MimeParts{{u"text/html"_qs, u"<p>oben<br>unten</p>"_qs}} << QStringList{left(u"oben"), left(u"unten")};
    QTest::newRow("html justified arrives left, centre and right kept")
        << MimeParts{{u"text/html"_qs,
                      u"<p align=\"justify\">j</p><p align=\"center\">c</p><p align=\"right\">r</p>"_qs}}
        << QStringList{left(u"j"), FormatBookLine(u"c", u"Times New Roman", taCenter, clWindowText),
                       FormatBookLine(u"r", u"Times New Roman", taRightJustify, clWindowText)};
    // What the markup can express is kept, so #ff0000 arrives as clRed and the face keeps its name
    // even though no font button offers it. Size and weight have no place in the exported line.
    QTest::newRow("html font face and colour kept, size and weight dropped")
        << MimeParts{{u"text/html"_qs,
                      u"<p><span style=\"font-family:'Arial Black'; color:#ff0000; font-size:30pt; font-weight:bold\">rot</span></p>"_qs}}
        << QStringList{FormatBookLine(u"rot", u"Arial Black", taLeftJustify, clRed)};
    QTest::newRow("html list becomes plain paragraphs")
        << MimeParts{{u"text/html"_qs, u"<ul><li>eins</li><li>zwei</li></ul>"_qs}}
        << QStringList{left(u"eins"), left(u"zwei")};
    QTest::newRow("markdown stays text")
        << MimeParts{{u"text/markdown"_qs, u"# Titel\n\n**fett**"_qs}}
        << QStringList{left(u"# Titel"), u"<BR>"_qs, left(u"**fett**")};
    QTest::newRow("markdown with plain text: the plain text")
        << MimeParts{{u"text/markdown"_qs, u"*x*"_qs}, {u"text/plain"_qs, u"*x*"_qs}} << QStringList{left(u"*x*")};
    // Offers neither text nor HTML, so nothing arrives, and the export is that of an empty book.
    QTest::newRow("image only") << MimeParts{{u"image/png"_qs, u"\x89PNG"_qs}} << QStringList{};
}

void TestWindow::paste()
{
    QFETCH(MimeParts, mime);
    QFETCH(QStringList, lines);
    const auto window = OpenWindow();
    // No delete follows, because the clipboard takes ownership of the object in setMimeData.
    auto *data = new QMimeData;
    for (const auto &[type, content] : mime) {
        if (type == u"text/plain")
            data->setText(content);
        else if (type == u"text/html")
            data->setHtml(content);
        else
            data->setData(type, content.toUtf8());
    }
    QApplication::clipboard()->setMimeData(data);
    window->RichEdit1->paste();

    const QString text = window->RichEdit1->toPlainText();
    QVERIFY(!text.contains(QChar::LineSeparator));
    // Qt keeps this character in the text wherever a picture or another object is embedded, so its
    // absence shows that none came in with the paste.
    QVERIFY(!text.contains(QChar::ObjectReplacementCharacter));
    window->Exportieren1->trigger();
    QCOMPARE(ClipboardText(), JoinBookMarkup(lines));

    // One undo step takes the whole paste back.
    window->RichEdit1->undo();
    QVERIFY(window->RichEdit1->document()->isEmpty());
}

void TestWindow::pasteLongText()
{
    const auto window = OpenWindow();
    // The loop writes words from a to z with a space after each: i = 25 gives z, 26 the space and
    // 27 the next a. The text fills one single paragraph of 100000 characters.
    QString text;
    // Words, as a book has them: a stretch in which no line can break is held to a limit.
    for (int i = 0; i < 100000; ++i)
        text += i % 27 == 26 ? QChar(u' ') : QChar(u'a' + i % 27);
    QApplication::clipboard()->setText(text);
    window->RichEdit1->paste();
    QCOMPARE(window->RichEdit1->toPlainText(), text);
    window->Exportieren1->trigger();
    QCOMPARE(ClipboardText(), JoinBookMarkup({FormatBookLine(text, u"Times New Roman", taLeftJustify, clWindowText)}));
}

void TestWindow::colourDropDownOpensOnPressAndEscapeChangesNothing()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Text"_qs);
    bool openedBelowButton = false;
    // Started before the press, because mousePress returns only after the menu has closed. The
    // window as context drops the timer should the window go first.
    QTimer::singleShot(100, window.get(), [&] {
        const QPoint below = window->ToolButton14->mapToGlobal(QPoint(0, window->ToolButton14->height()));
        // The menu's corner has to meet the button's lower left corner exactly. The result is kept
        // in a variable and checked after the loop, since a failed check in here would leave this
        // function early and the menu open.
        openedBelowButton = window->PopupMenu1->isVisible() && window->PopupMenu1->pos() == below;
        QTest::keyClick(window->PopupMenu1, Qt::Key_Escape);
    });
    // Opens on the press alone; the nested menu loop returns once Escape closed it.
    QTest::mousePress(window->ToolButton14, Qt::LeftButton);
    QVERIFY(openedBelowButton);
    QTRY_VERIFY(!window->PopupMenu1->isVisible());
    QTest::mouseRelease(window->ToolButton14, Qt::LeftButton);
    window->Exportieren1->trigger();
    QCOMPARE(ClipboardText(), JoinBookMarkup({FormatBookLine(u"Text", u"Times New Roman", taLeftJustify, clWindowText)}));
}

namespace {
// An object whose event handler lets an exception out, as a faulty command would.
class Throwing : public QObject
{
public:
    using QObject::QObject;
    bool event(QEvent *event) override
    {
        // Reacts to one event type alone; whatever else Qt sends to the object takes the usual
        // way.
        if (event->type() == QEvent::User)
            throw std::runtime_error("Testfehler");
        return QObject::event(event);
    }
};
} // namespace

void TestWindow::escapedErrorShownAndProgramGoesOn()
{
    const auto window = OpenWindow();
    Throwing thrower;
    QString shown;
    // The message box blocks the sendEvent call below, so its text is read and the box accepted
    // from this timer. If no box opens, shown stays empty and the comparison fails.
    QTimer::singleShot(100, window.get(), [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    QEvent event(QEvent::User);
    // A direct call, so by the time it returns the box has been opened and closed again. An
    // exception that escaped from it would end the test here, before anything could be typed.
    QApplication::sendEvent(&thrower, &event);
    QCOMPARE(shown, QStringLiteral("Testfehler"));
    Type(window->RichEdit1, u"weiter"_qs);
    QCOMPARE(window->RichEdit1->toPlainText(), QStringLiteral("weiter"));
}

namespace {

// Separators are left out because they have no caption; the title of a submenu counts as an item
// of the menu it stands in.
QStringList Captions(const QMenu *menu)
{
    QStringList captions;
    for (const QAction *item : menu->actions()) {
        if (!item->isSeparator())
            captions.append(item->text());
    }
    return captions;
}

// The captions of the menu a right click on the pane shows.
QStringList ShownContextMenu(QAbstractScrollArea *pane)
{
    // A hidden pane cannot be asked for its menu, and the source and help panes are hidden at the
    // start.
    pane->show();
    QStringList captions;
    // Runs inside the menu's own loop, reads the entries and closes the menu, which lets sendEvent
    // return. If no menu is open the list stays empty, and accessLettersUnique rejects an empty
    // list.
    QTimer::singleShot(0, pane, [&captions] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            captions = Captions(menu);
            menu->close();
        }
    });
    const QPoint point(5, 5);
    QContextMenuEvent click(QContextMenuEvent::Mouse, point, pane->viewport()->mapToGlobal(point));
    QApplication::sendEvent(pane->viewport(), &click);
    return captions;
}

} // namespace

// Every menu the window has, its context menus and the find bar (whose letters work beside the
// menu bar's): a letter picks one item only.
void TestWindow::accessLettersUnique_data()
{
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<bool>("everyItemHasOne");
    // This window serves only to collect captions. The rows keep the texts, so it can go at the
    // end of this function, before the checks run.
    const auto window = OpenWindow();
    QStringList bar;
    for (const QAction *title : window->MainMenu1->actions())
        bar.append(title->text());
    QTest::newRow("menu bar") << bar << true;
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        // Menus filled as they open are filled first.
        emit menu->aboutToShow();
        QTest::newRow(qPrintable(menu->title().isEmpty() ? menu->objectName() : menu->title()))
            << Captions(menu) << (menu != window->Zuletztgeffnet1);
    }
    // A misspelled word, so that the book's context menu holds the spelling entries too.
    if (window->Rechtschreibungprfen1->isEnabled() && !window->Rechtschreibungprfen1->isChecked())
        window->Rechtschreibungprfen1->trigger();
    Type(window->RichEdit1, u"Huas und"_qs);
    QTextCursor cursor = window->RichEdit1->textCursor();
    cursor.setPosition(1);
    const QPoint onWord = window->RichEdit1->cursorRect(cursor).center();
    std::unique_ptr<QMenu> bookMenu;
    // The word is checked in the background, so the menu is built anew until the spelling entries
    // are in it, for up to five seconds. Each reset deletes the menu of the try before.
    const bool marked = QTest::qWaitFor([&] {
        bookMenu.reset(window->RichEdit1->createContextMenu(onWord));
        return Captions(bookMenu.get()).contains(u"&Ignorieren"_qs);
    }, 5000);

    QTest::newRow("book's context menu") << Captions(bookMenu.get()) << false;
    // Without a dictionary the spelling entries cannot be had.
    QVERIFY(marked || !window->Rechtschreibungprfen1->isEnabled());
    QTest::newRow("source pane's context menu") << ShownContextMenu(window->Memo1) << true;
    QTest::newRow("help pane's context menu") << ShownContextMenu(window->RichEdit2) << true;
    // createStandardContextMenu leaves the menu to its caller, so the pointer here has to delete
    // it.
    const std::unique_ptr<QMenu> term(window->FindBar1->SearchField->createStandardContextMenu());
    QTest::newRow("search field's context menu") << Captions(term.get()) << false;

    // Starts from the titles of the menu bar, because Alt with a letter reaches both while the
    // find bar is open; a clash between the two would go unnoticed if they were checked apart.
    QStringList findBar = bar;
    for (const QAbstractButton *button : window->FindBar1->findChildren<QAbstractButton *>()) {
        if (button != window->FindBar1->CloseButton)
            findBar.append(button->text());
    }
    // A letter marked in a label takes effect only through its buddy, the field that gets the
    // focus, so labels without one are left out.
    for (const QLabel *label : window->FindBar1->findChildren<QLabel *>()) {
        if (label->buddy())
            findBar.append(label->text());
    }
    QTest::newRow("find bar and menu bar") << findBar << true;
}

void TestWindow::accessLettersUnique()
{
    QFETCH(QStringList, captions);
    QFETCH(bool, everyItemHasOne);
    // The loop below would accept an empty list without checking anything, for example after a
    // context menu that did not open.
    QVERIFY(!captions.isEmpty());
    QHash<QChar, QString> taken;
    for (const QString &caption : std::as_const(captions)) {
        const QChar letter = AccessLetter(caption);
        if (letter.isNull()) {
            QVERIFY2(!everyItemHasOne, qPrintable(u"no access letter: "_qs + caption));
            continue;
        }
        // The map keeps the caption together with its letter, so that a clash names both entries.
        QVERIFY2(!taken.contains(letter), qPrintable(u"\"%1\" and \"%2\""_qs.arg(taken.value(letter), caption)));
        taken.insert(letter, caption);
    }
}

// Shift+F10 opens a pane's menu as the menu key does, where the caret is.
void TestWindow::contextMenuFromKeyboard_data()
{
    QTest::addColumn<QString>("pane");
    QTest::addColumn<QString>("expected");
    QTest::newRow("book") << u"RichEdit1"_qs << u"&Rückgängig"_qs;
    QTest::newRow("source pane") << u"Memo1"_qs << u"Alles &auswählen"_qs;
    QTest::newRow("help pane") << u"RichEdit2"_qs << u"Alles &auswählen"_qs;
}

void TestWindow::contextMenuFromKeyboard()
{
    QFETCH(QString, pane);
    QFETCH(QString, expected);
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Ein Satz"_qs);
    if (pane == u"Memo1")
        window->Exportieren1Click();
    if (pane == u"RichEdit2") {
        // Calling the handler directly does not flip the button as a click would, so its new state
        // is set first.
        window->ToolButton7->setChecked(true);
        window->ToolButton7Click();
    }
    // The panes are of different classes, so they are found by object name through the base class
    // they share.
    auto *target = window->findChild<QAbstractScrollArea *>(pane);
    QVERIFY(target && target->isVisible());
    target->setFocus(Qt::OtherFocusReason);
    QStringList captions;
    QPoint shownAt;
    QTimer::singleShot(0, target, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            captions = Captions(menu);
            shownAt = menu->pos();
            menu->close();
        }
    });
    QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
    // A caption may carry its shortcut behind a tab, so only the part before the tab counts:
    // "&Rückgängig" followed by a tab and a key still matches.
    const bool found = std::any_of(captions.cbegin(), captions.cend(),
                                   [&](const QString &caption) { return caption.section(u'\t', 0, 0) == expected; });
    QVERIFY2(found, qPrintable(captions.join(u" | ")));
    // At the caret, not at the pane's corner.
    if (pane == u"RichEdit1") {
        // cursorRect is measured in the viewport, while a menu's position is given on the screen;
        // mapToGlobal brings both into the same coordinates.
        const QPoint caret = window->RichEdit1->viewport()->mapToGlobal(window->RichEdit1->cursorRect().center());
        // Adds the horizontal and vertical distance, so a menu 10 pixels to the right and 20 below
        // the caret is 30 away and passes.
        QVERIFY2((shownAt - caret).manhattanLength() < 40, qPrintable(u"%1,%2 against %3,%4"_qs.arg(shownAt.x())
                                                                           .arg(shownAt.y()).arg(caret.x()).arg(caret.y())));
    }
    // The key itself changes nothing.
    QCOMPARE(window->RichEdit1->toPlainText(), u"Ein Satz"_qs);
}

// The column "taken" is the index of the button Enter has to choose. When a file would be replaced
// that is "Abbrechen", index 1; with unsaved changes it is "Speichern", index 0, which keeps the
// work.
void TestWindow::enterTakesTheSafeAnswer_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("taken");
    QTest::newRow("replace a file") << QStringList{u"Ü&berschreiben"_qs, u"&Abbrechen"_qs} << 1;
    QTest::newRow("unsaved changes") << QStringList{u"&Speichern"_qs, u"&Verwerfen"_qs, u"&Abbrechen"_qs} << 0;
}

// Enter in a question never replaces or throws away anything.
void TestWindow::enterTakesTheSafeAnswer()
{
    QFETCH(QStringList, buttons);
    QFETCH(int, taken);
    const auto window = OpenWindow();
    QString shownDefault;
    QTimer::singleShot(0, window.get(), [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // The default button is noted before Return is sent, because the key closes the box.
            shownDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    QCOMPARE(window->Session->Ask(u"Frage?"_qs, buttons), taken);
    QCOMPARE(shownDefault, buttons.at(taken));
}

// Where the caret goes between choosing the format and typing. Restart is no move of the caret: it
// closes the window and restores the book in a new one.
enum class CaretMove { None, End, Home, LeftRight, Click, Restart };

void TestWindow::emptyParagraphKeepsItsFormat_data()
{
    QTest::addColumn<bool>("font");
    QTest::addColumn<CaretMove>("move");
    const std::pair<const char *, CaretMove> moves[] = {{"no move", CaretMove::None}, {"End", CaretMove::End},
                                                        {"Home", CaretMove::Home}, {"Left, Right", CaretMove::LeftRight},
                                                        {"click", CaretMove::Click},
                                                        {"closed and restored", CaretMove::Restart}};
    for (const auto &[name, move] : moves) {
        QTest::addRow("colour, %s", name) << false << move;
        QTest::addRow("font, %s", name) << true << move;
    }
}

// Red text in one font, Return, then another colour or font on the new, empty paragraph:
// what is typed there takes it, wherever the caret went in between.
void TestWindow::emptyParagraphKeepsItsFormat()
{
    QFETCH(bool, font);
    QFETCH(CaretMove, move);
    // Declared before the window and so destroyed after it: the folder with the copies lasts as
    // long as any window that uses it.
    QTemporaryDir copies;
    auto window = OpenWindow();
    if (move == CaretMove::Restart)
        window->Session->startRecovery(copies.path());
    RichEdit *pane = window->RichEdit1;
    Type(pane, u"Rot"_qs);
    window->Rot1->trigger();
    window->FontButtons[1]->trigger();
    // A format command leaves the paragraph selected, as groupedButtonDownRunsAgain shows. End
    // drops the selection; otherwise the Return below would replace "Rot".
    QTest::keyClick(pane, Qt::Key_End);
    Type(pane, u"\n"_qs);
    // Only one property changes and the other has to be inherited from the line above: the font
    // rows expect the new font in red, the colour rows the old font in black.
    if (font)
        window->FontButtons[3]->trigger();
    else
        window->Schwarz1->trigger();
    switch (move) {
    case CaretMove::None:
        break;
    case CaretMove::End:
        QTest::keyClick(pane, Qt::Key_End);
        break;
    case CaretMove::Home:
        QTest::keyClick(pane, Qt::Key_Home);
        break;
    case CaretMove::LeftRight:
        QTest::keyClick(pane, Qt::Key_Left);
        QTest::keyClick(pane, Qt::Key_Right);
        break;
    case CaretMove::Click:
        QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, pane->cursorRect().center());
        break;
    case CaretMove::Restart:
        QVERIFY(window->close());
        // The new window is opened before the old one is deleted by the assignment. From then on
        // pane points to a control that is gone, so it has to be set again before anything is
        // typed.
        window = OpenWindow();
        QVERIFY(window->Session->startRecovery(copies.path()));
        pane = window->RichEdit1;
        break;
    }
    Type(pane, u"Neu"_qs);
    window->Exportieren1->trigger();
    // The same indexes as the buttons pressed above: font 3 with colour 4, red, in the font rows,
    // and font 1 with colour 0, black, in the others.
    const QString face = BookFont[font ? 3 : 1].DisplayFont.toString();
    const TColor colour = font ? BookColor[4].DisplayColor : BookColor[0].DisplayColor;
    QCOMPARE(ClipboardText(), JoinBookMarkup({FormatBookLine(u"Rot", BookFont[1].DisplayFont, taLeftJustify, BookColor[4].DisplayColor),
                                              FormatBookLine(u"Neu", face, taLeftJustify, colour)}));
}

void TestWindow::messagesReadableWhole_data()
{
    // A key for the test below, which picks the way to bring up each message from it and then
    // treats them all alike.
    QTest::addColumn<QString>("message");
    QTest::newRow("copy not written") << u"copy"_qs;
    QTest::newRow("Windows-1252 file") << u"encoding"_qs;
    QTest::newRow("find bar: round the end") << u"wrapped"_qs;
    QTest::newRow("find bar: replacement refused") << u"refused"_qs;
    QTest::newRow("find bar: replaced, replace row") << u"replaced"_qs;
}

namespace {

// Shown whole inside the window: every line of a wrapped label, all of a one-line one.
bool ReadableWhole(const QWidget &window, const QLabel &label)
{
    if (!label.isVisible() || label.text().isEmpty())
        return false;
    // In the window's coordinates, so a label that reaches over the window's edge counts as cut
    // off even if it is large enough for its text.
    const QRect inWindow(label.mapTo(&window, QPoint(0, 0)), label.size());
    if (!window.rect().contains(inWindow))
        return false;
    // heightForWidth is the height the wrapped text needs at the present width; a lower label
    // would cut off its last line.
    if (label.wordWrap())
        return label.heightForWidth(label.width()) <= label.height();
    // contentsRect leaves out margins and frame. A text 300 pixels long in 280 pixels of contents
    // fails, as its end could not be read.
    return label.fontMetrics().horizontalAdvance(label.text()) <= label.contentsRect().width();
}

// The panels of the status bar hold one line, so wrapping does not come into it. Unlike the
// version for QLabel this one lets an empty text pass, which is why the test also looks at what
// the caret panel says.
bool ReadableWhole(const QWidget &window, const StatusLabel &label)
{
    const QRect inWindow(label.mapTo(&window, QPoint(0, 0)), label.size());
    return label.isVisible() && window.rect().contains(inWindow)
           && label.fontMetrics().horizontalAdvance(label.text()) <= label.contentsRect().width();
}

} // namespace

// At the window's designed size, a message is read whole and the caret and size panels stay
// readable beside it.
void TestWindow::messagesReadableWhole()
{
    QFETCH(QString, message);
    const QTemporaryDir dir;
    const auto window = OpenWindow();
    // Remembered before the message appears and compared at the end: room for it has to be found
    // inside the window, not by making the window larger.
    const QSize designed = window->size();
    if (message != u"encoding")
        Type(window->RichEdit1, u"Ein Wort und noch ein Wort"_qs);
    const QLabel *shown = nullptr;
    if (message == u"copy") {
        // A state folder that is a file cannot hold copies.
        QFile file(dir.filePath(u"zustand"_qs));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        window->Session->startRecovery(file.fileName());
        shown = window->Session->Note;
        QVERIFY(shown->text().contains(u"nicht gesichert"_qs));
    } else if (message == u"encoding") {
        QFile file(dir.filePath(u"alt.txt"_qs));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The byte F6 is ö in Windows-1252 but cannot occur in UTF-8, so the file can only be read
        // in the older encoding, and the note has to say so.
        file.write("K\xF6nig und K\xF6nigin\r\n");
        file.close();
        QVERIFY(window->Session->openFile(file.fileName()));
        shown = window->Session->Note;
        QVERIFY(shown->text().contains(u"Windows-1252"_qs));
    } else {
        FindBar *bar = window->FindBar1;
        if (message == u"wrapped") {
            window->Suchen1->trigger();
            bar->SearchField->setText(u"Wort"_qs);
            // The book holds the word twice. When the first call lands on the first match, the
            // second reaches the last one and the third has to go round the end, which brings up
            // the note.
            bar->findNext();
            bar->findNext();
            bar->findNext();
            QCOMPARE(bar->note(), u"Am Ende angekommen, weiter vom Anfang"_qs);
        } else {
            window->Ersetzen1->trigger();
            bar->SearchField->setText(u"Wort"_qs);
            // A line break would split a paragraph, so the first text is the one to be refused.
            // The other is put in for both words, hence "2 Stellen".
            bar->ReplaceField->setText(message == u"refused" ? u"a\nb"_qs : u"Satz"_qs);
            bar->replaceAll();
            QVERIFY(bar->note().startsWith(message == u"refused" ? u"Nicht ersetzt: Der Ersatztext"_qs : u"2 Stellen"_qs));
        }
        shown = bar->noteLabel();
    }
    // The layout takes the new text into account only when events are handled, so the check is
    // repeated until it holds or the time runs out.
    QTRY_VERIFY2(ReadableWhole(*window, *shown), qPrintable(shown->text()));
    QCOMPARE(window->size(), designed);
    QVERIFY(ReadableWhole(*window, *window->StatusPanel));
    QVERIFY(ReadableWhole(*window, *window->SizePanel));
    QVERIFY(window->StatusPanel->text().startsWith(u"Zeile: "_qs));
}

// Needs only the class declaration above, so the test defined below this line belongs to the run
// like the others.
BUCH_TEST_MAIN(TestWindow)
// A long note (four files in a long folder) at the window's least size: every line fits the
// line's width, and the line is as tall as its text, beside a note added later too.
void TestWindow::longNoteAtLeastSize()
{
    const auto window = OpenWindow();
    window->resize(window->minimumSize());
    const int leastHeight = window->height();
    QStringList files;
    // The spaces allow line breaks, but from "Entwürfe" to the end of a file name there is none.
    // That stretch is the hardest to fit into the least width.
    const QString folder = u"/home/autorin/Dokumente/Rollenspiel/Die Bücher der Kampagne im Norden/Entwürfe_und_Fassungen_2027"_qs;
    for (int i = 1; i <= 4; ++i)
        files.append(QStringLiteral("„%1/kapitel-%2-mit-einem-langen-namen.txt“").arg(folder).arg(i));
    const QString text = u"Die Dateien "_qs + files.join(u", "_qs) + u" gibt es nicht."_qs;
    QLabel *label = window->Session->Note;
    // Returns an empty string when the note can be read, otherwise what is wrong with its
    // measures, so a failed comparison prints the numbers. It reads the label afresh on each call,
    // which QTRY_COMPARE needs while the layout settles.
    const auto readWhole = [&]() -> QString {
        const int width = label->contentsRect().width();
        // QLabel does not tell where its lines end, so the text is laid out once more in the same
        // font and width.
        QTextLayout layout(label->text(), label->font());
        QTextOption option;
        // Breaks between words only. A word wider than the label then yields a line whose natural
        // width is larger than the width it was given, which is what the loop looks for.
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Has to be set before the next line is created, because it decides where that one
            // begins. createLine returns an invalid line once the text is used up.
            line.setLineWidth(width);
            if (line.naturalTextWidth() > width)
                return QStringLiteral("a line of %1 pixels in %2").arg(line.naturalTextWidth()).arg(width);
        }
        layout.endLayout();
        if (label->height() < label->heightForWidth(label->width()))
            return QStringLiteral("%1 pixels high, the text needs %2").arg(label->height()).arg(label->heightForWidth(label->width()));
        return QString();
    };
    // The signal is sent by hand, so the window shows the note as if the session had asked for it,
    // and no such files are needed.
    emit window->Session->noteShown(text, false);
    QTRY_COMPARE(readWhole(), QString());
    // At its least size the window has no room to spare for so many lines, so it has to grow
    // instead of squeezing the note.
    QVERIFY(window->height() > leastHeight);
    // The second note joins the first, so the label's text gets longer, and the same measures are
    // taken again on the whole of it.
    emit window->Session->noteAdded(u"Eine weitere Sicherungskopie wartet (Datei → Sicherungskopien…)."_qs);
    QTRY_COMPARE(readWhole(), QString());
}

#include "tst_window.moc"
