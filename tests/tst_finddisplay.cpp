// Runs on a real X display: Ctrl+F opens the find bar, the typed term selects its match and
// the match is tinted on the screen.
#include "findbar.h"
#include "windowfixture.h"

#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>

class TestFindDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ctrlFTypeAndSeeTheMatch();
    void tabGoesFromTermToReplacement();
};

namespace {

// Warm-tinted pixels on the screen inside a word's box.
int TintedPixels(TForm1 &window, const QImage &screen, int start, int length)
{
    RichEdit *pane = window.RichEdit1;
    QTextCursor cursor(pane->document());
    cursor.setPosition(start);
    // The carets before and after the word bound its box in viewport coordinates, which holds only
    // while the word stands on one line.
    const QRect left = pane->cursorRect(cursor);
    cursor.setPosition(start + length);
    const QRect right = pane->cursorRect(cursor);
    // The box starts just right of the first caret and ends just left of the second, one pixel in
    // from top and bottom, so a drawn caret is not counted.
    const QPoint topLeft = pane->viewport()->mapToGlobal(QPoint(left.right() + 1, left.top() + 1));
    const QPoint bottomRight = pane->viewport()->mapToGlobal(QPoint(right.left() - 1, right.bottom() - 1));
    // Mapped points are logical while the grabbed image is in device pixels: at a ratio of 2, x =
    // 100 is column 200.
    const qreal ratio = screen.devicePixelRatio();
    int tinted = 0;
    for (int y = int(topLeft.y() * ratio); y <= int(bottomRight.y() * ratio); ++y) {
        for (int x = int(topLeft.x() * ratio); x <= int(bottomRight.x() * ratio); ++x) {
            // A point outside the image reads as 0, whose red and blue are equal, so it counts as
            // not tinted.
            const QRgb pixel = screen.valid(x, y) ? screen.pixel(x, y) : 0;
            // Black, grey and white have equal channels and a blue highlight leans the other way,
            // so none of them counts; (255, 230, 150) does, as 255 > 190.
            if (qRed(pixel) > qBlue(pixel) + 40)
                ++tinted;
        }
    }
    return tinted;
}

} // namespace

void TestFindDisplay::initTestCase()
{
    // A failure in initTestCase keeps Qt Test from running the other slots.
    if (QGuiApplication::platformName() != u"xcb")
        QFAIL("needs an X display (the test command runs this under Xvfb)");
}

void TestFindDisplay::ctrlFTypeAndSeeTheMatch()
{
    const auto window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->Rechtschreibungprfen1->trigger();
    Type(window->RichEdit1, u"Der alte Turm\nsteht am Rand der Wueste"_qs);

    QTest::keyClick(window->RichEdit1, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(window->FindBar1->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), window->FindBar1->SearchField);
    // The term is typed in lower case, so finding "Rand" also shows that case is ignored.
    QTest::keyClicks(window->FindBar1->SearchField, u"rand"_qs);
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), u"Rand"_qs);
    // The first paragraph takes 0 to 12 and its break 13; "steht am " fills 14 to 22, so the match
    // starts at 23.
    QCOMPARE(window->RichEdit1->textCursor().selectionStart(), 23);

    // Kept outside the lambda so that the grab that passed is also the one checked for the other
    // word below.
    QImage screen;
    const auto tinted = [&] {
        screen = window->screen()->grabWindow(0).toImage();
        return TintedPixels(*window, screen, 23, 4) > 20;
    };
    // Painting reaches the screen some time after the key events, so the grab is repeated until it
    // passes or ten seconds are over.
    QVERIFY2(QTest::qWaitFor(tinted, 10000), "the match is not tinted on the screen");
    // Characters 9 to 12 are "Turm", which must stay untinted, or a tint over the whole pane would
    // pass too.
    QCOMPARE(TintedPixels(*window, screen, 9, 4), 0);

    // Escape closes the bar, the pane has the focus and its selection is the match.
    QTest::keyClick(window->FindBar1->SearchField, Qt::Key_Escape);
    QTRY_VERIFY(!window->FindBar1->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), window->RichEdit1);
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), u"Rand"_qs);
    // The term's letters went to the bar and not into the text.
    QCOMPARE(window->RichEdit1->toPlainText(), u"Der alte Turm\nsteht am Rand der Wueste"_qs);
}

void TestFindDisplay::tabGoesFromTermToReplacement()
{
    const auto window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    Type(window->RichEdit1, u"Der Drache schläft"_qs);
    FindBar *bar = window->FindBar1;

    QTest::keyClick(window->RichEdit1, Qt::Key_H, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), bar->SearchField);
    QTest::keyClicks(bar->SearchField, u"Drache"_qs);
    QTest::keyClick(bar->SearchField, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), bar->ReplaceField);
    QTest::keyClicks(bar->ReplaceField, u"Lindwurm"_qs);
    QTest::keyClick(bar->ReplaceField, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), bar->NextButton);
    QTest::keyClick(bar->NextButton, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), bar->ReplaceField);
    // Return in the replacement field swaps the found word for the typed one.
    QTest::keyClick(bar->ReplaceField, Qt::Key_Return);
    QCOMPARE(window->RichEdit1->toPlainText(), u"Der Lindwurm schläft"_qs);

    // With the replace row hidden, Tab goes on to the buttons.
    QTest::keyClick(bar->ReplaceField, Qt::Key_Escape);
    QTRY_COMPARE(QApplication::focusWidget(), window->RichEdit1);
    QTest::keyClick(window->RichEdit1, Qt::Key_F, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), bar->SearchField);
    // The same bar was last open with its replace row, so Ctrl+F has to hide that row again.
    QVERIFY(!bar->ReplaceField->isVisible());
    QTest::keyClick(bar->SearchField, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), bar->NextButton);
}

BUCH_TEST_MAIN(TestFindDisplay)
#include "tst_finddisplay.moc"
