// Runs on a real X display, where the desktop's key bindings apply: line edits and read-only
// panes there take Ctrl+E and other keys for themselves unless the window keeps them.
#include "findbar.h"
#include "windowfixture.h"
#include "windowsession.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>

// Sends key presses to a window with the focus in different widgets and checks that the window's
// own actions answer them. The data function crosses the window's shortcut list with a table of
// focus places, and each resulting row runs in a newly opened window. For a row, the action owning
// the key is looked up, the focus is moved, and one key press must trigger that action once. A
// separate test follows undo and redo in the book pane, by keys and then by the context menu.
class TestKeysDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowShortcutsWhereverTheFocusIs_data();
    void windowShortcutsWhereverTheFocusIs();
    void ctrlYRedoes();
};

namespace {

enum class Focus { Book, Source, Help, SearchField, ReplaceField, NextButton, CaseBox };

// Reaches panes and bar fields by triggering the window's own actions first, then focuses the
// target. A new enumerator needs a case here, or target stays null and is dereferenced below.
QWidget *GiveFocus(TForm1 &window, Focus focus)
{
    FindBar *bar = window.FindBar1;
    QWidget *target = nullptr;
    switch (focus) {
    case Focus::Book:
        target = window.RichEdit1;
        break;
    case Focus::Source:
        window.Exportieren1->trigger();
        target = window.Memo1;
        break;
    case Focus::Help:
        window.ToolButton7->trigger();
        target = window.RichEdit2;
        break;
    case Focus::SearchField:
        window.Ersetzen1->trigger();
        bar->SearchField->setText(QStringLiteral("ein"));
        target = bar->SearchField;
        break;
    case Focus::ReplaceField:
        window.Ersetzen1->trigger();
        bar->SearchField->setText(QStringLiteral("ein"));
        target = bar->ReplaceField;
        break;
    case Focus::NextButton:
        window.Ersetzen1->trigger();
        target = bar->NextButton;
        break;
    case Focus::CaseBox:
        window.Ersetzen1->trigger();
        target = bar->CaseBox;
        break;
    }
    target->setFocus(Qt::OtherFocusReason);
    return target;
}

// Walks the actions with a stack, descending into submenus, and returns null if no action has the
// key. It tests shortcuts(), not shortcut(), so an action's secondary keys match too.
QAction *ActionFor(TForm1 &window, const QKeySequence &key)
{
    QList<QAction *> pending = window.actions() + window.MainMenu1->actions();
    while (!pending.isEmpty()) {
        QAction *action = pending.takeLast();
        if (action->shortcuts().contains(key))
            return action;
        if (action->menu())
            pending.append(action->menu()->actions());
    }
    return nullptr;
}

} // namespace

void TestKeysDisplay::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so a run on another platform cannot
    // pass unnoticed.
    if (QGuiApplication::platformName() != u"xcb")
        QFAIL("needs an X display (the test command runs this under Xvfb)");
}

void TestKeysDisplay::windowShortcutsWhereverTheFocusIs_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<Focus>("focus");
    const std::pair<const char *, Focus> places[] = {
        {"book", Focus::Book},           {"source pane", Focus::Source},        {"help pane", Focus::Help},
        {"search field", Focus::SearchField}, {"replacement field", Focus::ReplaceField},
        {"Weiter button", Focus::NextButton}, {"case box", Focus::CaseBox}};
    // Every shortcut the window has, so one added later is covered too.
    const auto window = OpenWindow();
    const QList<QKeySequence> keys = window->WindowShortcuts();
    // Guards against a short or empty list, which would quietly shrink the table; 12 keys in 7
    // places give 84 rows.
    QVERIFY(keys.size() >= 12);
    for (const QKeySequence &key : keys) {
        for (const auto &[name, focus] : places)
            QTest::addRow("%s in the %s", qPrintable(key.toString()), name) << key << focus;
    }
}

void TestKeysDisplay::windowShortcutsWhereverTheFocusIs()
{
    QFETCH(QKeySequence, key);
    QFETCH(Focus, focus);
    const auto window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Canned answers, set before any action is triggered: an empty path, and the last button's
    // index, such as 2 of three buttons.
    window->Session->ChoosePath = [](bool) { return QString(); };
    window->Session->Ask = [](const QString &, const QStringList &buttons) { return int(buttons.size()) - 1; };
    QAction *action = ActionFor(*window, key);
    QVERIFY(action);
    QWidget *target = GiveFocus(*window, focus);
    // Focus may arrive only after events are processed, so this polls before the key is sent.
    QTRY_COMPARE(QApplication::focusWidget(), target);
    // Created after GiveFocus, whose own trigger() calls would otherwise be counted when the key
    // belongs to the same action.
    QSignalSpy triggered(action, &QAction::triggered);
    // Only the first chord of the sequence is pressed.
    QTest::keyClick(target, key[0].key(), key[0].keyboardModifiers());
    QCOMPARE(triggered.size(), 1);
}

// Ctrl+Y redoes beside Ctrl+Shift+Z, and the context menu names it.
void TestKeysDisplay::ctrlYRedoes()
{
    const auto window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    RichEdit *pane = window->RichEdit1;
    Type(pane, QStringLiteral("Abc"));
    // One undo must remove all three typed letters, so they have to form a single undo step.
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane->toPlainText(), QString());
    QTest::keyClick(pane, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(pane->toPlainText(), QStringLiteral("Abc"));
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(pane->toPlainText(), QStringLiteral("Abc"));

    // Undoes once more so that the menu, built next, has something to redo.
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    // The caller owns the returned menu, hence the unique_ptr.
    const std::unique_ptr<QMenu> menu(pane->createContextMenu(QPoint(5, 5)));
    QAction *redo = nullptr;
    for (QAction *item : menu->actions()) {
        if (item->text().startsWith(QStringLiteral("&Wiederherstellen")))
            redo = item;
    }
    QVERIFY(redo);
    QVERIFY2(redo->text().contains(QStringLiteral("Strg+Y")), qPrintable(redo->text()));
    QVERIFY(redo->isEnabled());
    redo->trigger();
    QCOMPARE(pane->toPlainText(), QStringLiteral("Abc"));
}

BUCH_TEST_MAIN(TestKeysDisplay)
#include "tst_keysdisplay.moc"
