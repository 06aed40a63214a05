// Runs on a real X display: the marks under misspelled words are read back as screen pixels.
#include "spellmarks.h"
#include "windowfixture.h"

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>

// Both tests open a real window, type into its pane and judge it by a grab of the screen. What
// counts is what was drawn, not what SpellMarks reports.
class TestSpellDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void redMarksUnderMisspelledWordsOnly();
    void noMarkUnderWordBeingTyped();
};

namespace {

// Pure red (255, 0, 0) passes. Black text fails on its red part and white paper on its green, and
// an even blend of red and white, about (255, 128, 128), is not counted.
bool IsRed(QRgb pixel)
{
    return qRed(pixel) > 150 && qGreen(pixel) < 100 && qBlue(pixel) < 100;
}

// Red pixels on the screen in the band from the middle of a word's line to just below it.
int RedPixelsUnder(TForm1 &window, const QImage &screen, const QString &word)
{
    RichEdit *pane = window.RichEdit1;
    // Takes the first occurrence, so the word must be in the pane and must not appear earlier
    // inside another word.
    const int at = int(pane->document()->toPlainText().indexOf(word));
    QTextCursor cursor(pane->document());
    cursor.setPosition(at);
    const QRect start = pane->cursorRect(cursor);
    cursor.setPosition(at + int(word.size()));
    const QRect end = pane->cursorRect(cursor);
    // One pixel is cut off at each side to keep a neighbouring word's mark out, and four are added
    // below the line, where an underline may reach.
    const QPoint topLeft = pane->viewport()->mapToGlobal(QPoint(start.left() + 1, start.center().y()));
    const QPoint bottomRight = pane->viewport()->mapToGlobal(QPoint(end.left() - 1, end.bottom() + 4));
    // The corners are in logical pixels but the grab is in device pixels. At a ratio of 2, a point
    // at x = 100 is read at column 200.
    const qreal ratio = screen.devicePixelRatio();
    int red = 0;
    for (int y = int(topLeft.y() * ratio); y <= int(bottomRight.y() * ratio); ++y) {
        for (int x = int(topLeft.x() * ratio); x <= int(bottomRight.x() * ratio); ++x) {
            if (screen.valid(x, y) && IsRed(screen.pixel(x, y)))
                ++red;
        }
    }
    return red;
}

} // namespace

void TestSpellDisplay::initTestCase()
{
    // A failure here makes Qt Test skip the other tests.
    if (QGuiApplication::platformName() != u"xcb")
        QFAIL("needs an X display (the test command runs this under Xvfb)");
}

void TestSpellDisplay::redMarksUnderMisspelledWordsOnly()
{
    const auto window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(SpellMarks::of(window->RichEdit1)->isEnabled());
    Type(window->RichEdit1, u"Das Haus und der Hsuo.\nEin alter Kinig im Garten"_qs);
    QVERIFY(QTest::qWaitFor([&] { return SpellMarks::of(window->RichEdit1)->isIdle(); }, 10000));

    // The screen's own pixels, once the pane has drawn the marks.
    QImage screen;
    // Each try grabs anew. The last grab stays in screen, so the loop over correct words reads the
    // same picture in which both marks were found.
    const auto marked = [&] {
        screen = window->screen()->grabWindow(0).toImage();
        return RedPixelsUnder(*window, screen, u"Hsuo"_qs) > 0 && RedPixelsUnder(*window, screen, u"Kinig"_qs) > 0;
    };
    QVERIFY2(QTest::qWaitFor(marked, 10000), "no red marks under the misspelled words");
    for (const QString &word : {u"Das"_qs, u"Haus"_qs, u"der"_qs, u"alter"_qs, u"Garten"_qs})
        QVERIFY2(RedPixelsUnder(*window, screen, word) == 0, qPrintable(u"red under "_qs + word));

    // Switched off, the marks leave the screen.
    window->Rechtschreibungprfen1->trigger();
    QVERIFY(QTest::qWaitFor([&] { return SpellMarks::of(window->RichEdit1)->isIdle(); }, 10000));
    const auto cleared = [&] {
        screen = window->screen()->grabWindow(0).toImage();
        return RedPixelsUnder(*window, screen, u"Hsuo"_qs) == 0 && RedPixelsUnder(*window, screen, u"Kinig"_qs) == 0;
    };
    QVERIFY2(QTest::qWaitFor(cleared, 10000), "marks still drawn after switching off");
}

void TestSpellDisplay::noMarkUnderWordBeingTyped()
{
    const auto window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    Type(window->RichEdit1, u"Ein Hsuo"_qs);
    QVERIFY(QTest::qWaitFor([&] { return SpellMarks::of(window->RichEdit1)->isIdle(); }, 10000));
    // Idle means checked, not yet painted. Without this pause a count of 0 could come from a
    // screen drawn too early.
    QTest::qWait(300);
    QCOMPARE(RedPixelsUnder(*window, window->screen()->grabWindow(0).toImage(), u"Hsuo"_qs), 0);

    Type(window->RichEdit1, u" "_qs);
    const auto marked = [&] {
        return RedPixelsUnder(*window, window->screen()->grabWindow(0).toImage(), u"Hsuo"_qs) > 0;
    };
    QVERIFY2(QTest::qWaitFor(marked, 10000), "no mark once the caret left the word");
}

BUCH_TEST_MAIN(TestSpellDisplay)
#include "tst_spelldisplay.moc"
