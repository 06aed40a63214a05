// Runs on a real X display: pointer clicks and keys come from xdotool through the X server,
// and the clipboard is read from outside the program with xclip, as UTF-8 bytes.
#include "bookmarkup.h"
#include "windowfixture.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QTimer>
#include <QToolButton>

class TestRealDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clickFontAndColourThenExport();
};

namespace {

void Xdotool(const QStringList &arguments)
{
    QVERIFY2(QProcess::startDetached(QStringLiteral("xdotool"), arguments), "xdotool did not start");
}

QStringList ClickAt(const QPoint &global)
{
    return {u"mousemove"_qs, QString::number(global.x()), QString::number(global.y()), u"click"_qs, u"1"_qs};
}

QPoint CentreOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// Reads the system clipboard with xclip while this program's event loop serves the request.
QByteArray ClipboardFromOutside()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {u"-o"_qs, u"-selection"_qs, u"clipboard"_qs});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 60000))
        return "xclip did not finish";
    return xclip.readAllStandardOutput();
}

} // namespace

void TestRealDisplay::initTestCase()
{
    if (QGuiApplication::platformName() != u"xcb")
        QFAIL("needs an X display (the test command runs this under Xvfb)");
}

void TestRealDisplay::clickFontAndColourThenExport()
{
    const auto window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get(), 60000));
    Type(window->RichEdit1, u"Die Schatten.\nEs war einmal ein König"_qs);
    QTextCursor cursor = window->RichEdit1->textCursor();
    cursor.setPosition(3);
    window->RichEdit1->setTextCursor(cursor);

    // The font button, found from the window's own layout, clicked by the pointer.
    Xdotool(ClickAt(CentreOf(ButtonOf(*window, window->ToolButton11))));
    QTRY_VERIFY_WITH_TIMEOUT(window->ToolButton11->isChecked(), 60000);
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), QStringLiteral("Die Schatten."));

    // The colour item is clicked once the drop-down has opened below its button.
    bool itemClicked = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, window.get(), [&] {
        if (itemClicked || !window->PopupMenu1->isVisible())
            return;
        itemClicked = true;
        const QRect item = window->PopupMenu1->actionGeometry(window->Rot1);
        Xdotool(ClickAt(window->PopupMenu1->mapToGlobal(item.center())));
    });
    poll.start(50);
    Xdotool(ClickAt(CentreOf(window->ToolButton14)));
    QTRY_VERIFY_WITH_TIMEOUT(itemClicked && !window->PopupMenu1->isVisible(), 60000);
    poll.stop();

    Xdotool({u"key"_qs, u"ctrl+e"_qs});
    QTRY_VERIFY_WITH_TIMEOUT(window->Memo1->isVisible(), 60000);
    const QString expected =
        JoinBookMarkup({FormatBookLine(u"Die Schatten.", u"Arial Black", taLeftJustify, clRed),
                        FormatBookLine(u"Es war einmal ein König", u"Times New Roman", taLeftJustify, clWindowText)});
    QCOMPARE(ClipboardFromOutside(), expected.toUtf8());
    QCOMPARE(QApplication::focusWidget(), window->RichEdit1);
}

BUCH_TEST_MAIN(TestRealDisplay)
#include "tst_realdisplay.moc"
