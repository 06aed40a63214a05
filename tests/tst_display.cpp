// What the pane draws: the five book fonts in five faces, alignments drawn as the markup
// says them in either text direction, and the wait cursor while long work runs; what the
// status bar shows as its texts change.

#include "bookdocument.h"
#include "busycursor.h"
#include "windowfixture.h"

#include <QAbstractTextDocumentLayout>
#include <QBackingStore>
#include <QClipboard>
#include <QCursor>
#include <QFontInfo>
#include <QImage>
#include <QMimeData>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <stdexcept>

namespace {

void PutCaretIn(TForm1 &window, int blockNumber)
{
    const QTextBlock block = window.RichEdit1->document()->findBlockByNumber(blockNumber);
    window.RichEdit1->setTextCursor(QTextCursor(block));
}

// The first line of a paragraph, laid out.
QTextLine FirstLine(TForm1 &window, int blockNumber)
{
    QTextDocument *book = window.RichEdit1->document();
    const QTextBlock block = book->findBlockByNumber(blockNumber);
    book->documentLayout()->blockBoundingRect(block);
    return block.layout()->lineAt(0);
}

// The label as the window shows it: its pixels in the window's backing store.
QImage Shown(TForm1 &window, QWidget &label)
{
    QCoreApplication::sendPostedEvents();
    const QPaintDevice *device = window.backingStore()->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return {};
    const auto &store = *static_cast<const QImage *>(device);
    const qreal ratio = store.devicePixelRatio();
    const QRect rect(label.mapTo(&window, QPoint(0, 0)) * ratio, label.size() * ratio);
    return store.copy(rect).convertToFormat(QImage::Format_RGB32);
}

// The label drawn whole, afresh.
QImage Drawn(QWidget &label)
{
    QImage image = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

Qt::CursorShape OverrideShape()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::ArrowCursor;
}

} // namespace

class TestDisplay : public QObject
{
    Q_OBJECT

private slots:
    void fiveFontsDrawnInFiveFaces();
    void alignmentDrawnAbsolute_data();
    void alignmentDrawnAbsolute();
    void newParagraphsDrawnLeft();
    void waitCursorWhilePasting();
    void waitCursorWhileExporting();
    void waitCursorRestoredOnError();
    void statusShowsWholeTextAsItChanges();
};

void TestDisplay::fiveFontsDrawnInFiveFaces()
{
    const auto window = OpenWindow();
    const int rows = int(BookFont.size());
    for (int row = 0; row < rows; ++row) {
        if (row > 0)
            QTest::keyClick(window->RichEdit1, Qt::Key_Return);
        Type(window->RichEdit1, u"Es war einmal ein Koenig"_qs);
    }
    const std::array<void (TForm1::*)(), 5> commands{&TForm1::ToolButton10Click, &TForm1::ToolButton11Click,
                                                      &TForm1::ToolButton8Click, &TForm1::ToolButton12Click,
                                                      &TForm1::ToolButton19Click};
    for (int row = 0; row < rows; ++row) {
        PutCaretIn(*window, row);
        (window.get()->*commands[row])();
    }

    QTextDocument *book = window->RichEdit1->document();
    QList<QRect> lineRects;
    int height = 0;
    for (int row = 0; row < rows; ++row) {
        const QTextBlock block = book->findBlockByNumber(row);
        // The document keeps the display-font name and nothing more.
        const QTextCharFormat format = block.begin().fragment().charFormat();
        QCOMPARE(FaceName(format, {}), BookFont[row].DisplayFont.toString());
        QVERIFY(!format.hasProperty(QTextFormat::FontWeight));
        const QRect rect = book->documentLayout()->blockBoundingRect(block).toAlignedRect();
        lineRects.append(rect);
        height = height == 0 ? rect.height() : qMin(height, rect.height());
    }

    window->Exportieren1->trigger();
    const QStringList lines = ClipboardText().split(u"\r\n"_qs);
    QCOMPARE(lines.size(), rows + 1);
    for (int row = 0; row < rows; ++row)
        QVERIFY2(lines[row].contains(QStringLiteral("FACE=\"%1\"").arg(BookFont[row].FaceCode)), qPrintable(lines[row]));
    window->Bearbeiten1->trigger();

    // No caret in the picture: it would tell one line from the others by itself.
    window->RichEdit1->clearFocus();
    const QImage shot = window->RichEdit1->viewport()->grab().toImage();
    QList<QImage> samples;
    for (const QRect &rect : lineRects) {
        QVERIFY(rect.bottom() < shot.height());
        samples.append(shot.copy(0, rect.top(), shot.width(), height));
    }
    for (int a = 0; a < rows; ++a) {
        for (int b = a + 1; b < rows; ++b) {
            if (samples[a] == samples[b])
                QFAIL(qPrintable(QStringLiteral("%1 and %2 are drawn alike (%3, %4)")
                                     .arg(BookFont[a].Caption.toString(), BookFont[b].Caption.toString(),
                                          QFontInfo(QFont(BookFont[a].DisplayFont.toString())).family(),
                                          QFontInfo(QFont(BookFont[b].DisplayFont.toString())).family())));
        }
    }
}

void TestDisplay::alignmentDrawnAbsolute_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("pasted");
    const QList<std::pair<const char *, QString>> texts{{"left-to-right", u"Es war einmal"_qs},
                                                        {"Hebrew", u"שלום עולם"_qs},
                                                        {"Arabic", u"مرحبا بالعالم"_qs}};
    for (const auto &[direction, text] : texts) {
        for (int row = 0; row < int(BookAlignment.size()); ++row) {
            for (const bool pasted : {false, true}) {
                QTest::addRow("%s, %s, %s", direction, qPrintable(BookAlignment[row].Keyword.toString()),
                              pasted ? "pasted" : "button")
                    << text << row << pasted;
            }
        }
    }
}

void TestDisplay::alignmentDrawnAbsolute()
{
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(bool, pasted);
    const auto window = OpenWindow();
    if (pasted) {
        static constexpr std::array<const char16_t *, 3> Html{u"left", u"center", u"right"};
        auto *data = new QMimeData;
        data->setHtml(QStringLiteral("<p dir=\"rtl\" align=\"%1\">%2</p>")
                          .arg(QStringView(Html[std::size_t(row)]), text));
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(window->RichEdit1, Qt::Key_V, Qt::ControlModifier);
    } else {
        window->RichEdit1->insertPlainText(text);
        window->AlignmentButtons[std::size_t(row)]->trigger();
    }
    QCOMPARE(window->RichEdit1->document()->firstBlock().text(), text);

    const QTextLine line = FirstLine(*window, 0);
    const QRectF drawn = line.naturalTextRect();
    QVERIFY(drawn.width() > 10);
    QVERIFY(drawn.width() < line.width() / 2);
    // Within two pixels (rounding of the glyph advances) of where the alignment puts it;
    // the wrong side is hundreds of pixels away.
    const QByteArray where = QStringLiteral("drawn from %1 to %2 in %3").arg(drawn.left()).arg(drawn.right()).arg(line.width()).toUtf8();
    switch (BookAlignment[row].Alignment) {
    case taLeftJustify:
        QVERIFY2(drawn.left() < 2, where.constData());
        break;
    case taCenter:
        QVERIFY2(qAbs(drawn.center().x() - line.width() / 2) < 2, where.constData());
        break;
    case taRightJustify:
        QVERIFY2(qAbs(drawn.right() - line.width()) < 2, where.constData());
        break;
    }

    // The markup says what is drawn.
    window->Exportieren1->trigger();
    QVERIFY2(ClipboardText().startsWith(QStringLiteral("<DIV ALIGN=\"%1\">").arg(BookAlignment[row].Keyword)),
             qPrintable(ClipboardText()));
}

// Typed right-to-left text, never aligned by a command, and the paragraphs Enter starts
// from it are drawn at the left, as exported.
void TestDisplay::newParagraphsDrawnLeft()
{
    const auto window = OpenWindow();
    window->RichEdit1->insertPlainText(u"שלום"_qs);
    QTest::keyClick(window->RichEdit1, Qt::Key_Return);
    window->RichEdit1->insertPlainText(u"مرحبا"_qs);
    for (int block = 0; block < 2; ++block) {
        const QTextLine line = FirstLine(*window, block);
        QVERIFY(line.naturalTextRect().width() > 10);
        QVERIFY2(line.naturalTextRect().left() < 2, qPrintable(QString::number(line.naturalTextRect().left())));
    }
    window->Exportieren1->trigger();
    QCOMPARE(ClipboardText().count(u"<DIV ALIGN=\"LEFT\">"_qs), 2);
}

void TestDisplay::waitCursorWhilePasting()
{
    const auto window = OpenWindow();
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("Zeile %1\n").arg(i);
    QApplication::clipboard()->setText(text);
    QList<Qt::CursorShape> seen;
    connect(window->RichEdit1->document(), &QTextDocument::contentsChange, this,
            [&seen] { seen.append(OverrideShape()); });
    QTest::keyClick(window->RichEdit1, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(!seen.isEmpty());
    QVERIFY(!seen.contains(Qt::ArrowCursor));
    QCOMPARE(seen.constFirst(), Qt::WaitCursor);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(window->RichEdit1->document()->blockCount(), 2001);
}

void TestDisplay::waitCursorWhileExporting()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"eins\nzwei"_qs);
    QList<Qt::CursorShape> seen;
    // Gone with the window: some platforms tell of a clipboard change later, from their own message.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, window.get(), [&seen] { seen.append(OverrideShape()); });
    connect(window->Memo1->document(), &QTextDocument::contentsChange, window.get(), [&seen] { seen.append(OverrideShape()); });
    QTest::keyClick(window->RichEdit1, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(window->Memo1->isVisible());
    QVERIFY(seen.size() >= 2);
    QVERIFY(!seen.contains(Qt::ArrowCursor));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// An error that ends the work early, out of memory for example, must not leave the
// wait cursor behind.
void TestDisplay::waitCursorRestoredOnError()
{
    try {
        const BusyCursor busy;
        QCOMPARE(OverrideShape(), Qt::WaitCursor);
        throw std::runtime_error("Testfehler");
    } catch (const std::runtime_error &) {
    }
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// The status texts repaint only from their first changed number on; what the window shows
// is still the whole new text, as longer, shorter and wholly new texts replace each other.
void TestDisplay::statusShowsWholeTextAsItChanges()
{
    const auto window = OpenWindow();
    // Some platforms give the backing store its image only when the window first paints.
    window->repaint();
    if (Shown(*window, *window->StatusPanel).isNull())
        QSKIP("the platform's backing store is not an image");
    // Columns 2 to 11 (one digit to two and back), a new line, then back over the break.
    const QList<Qt::Key> keys{Qt::Key_A, Qt::Key_B, Qt::Key_C, Qt::Key_D, Qt::Key_E, Qt::Key_F,  Qt::Key_G,
                              Qt::Key_H, Qt::Key_I, Qt::Key_J, Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Backspace};
    for (const Qt::Key key : keys) {
        QTest::keyClick(window->RichEdit1, key);
        const QString text = window->StatusPanel->text();
        QVERIFY2(Shown(*window, *window->StatusPanel) == Drawn(*window->StatusPanel), qPrintable(text));
    }
    QCOMPARE(window->StatusPanel->text(), QStringLiteral("Zeile: 1, Spalte: 10"));
    for (const QString &text : {u"Absätze: 1 · Wörter: 1 · Zeichen: 9"_qs, u"Absätze: 12 · Wörter: 1.234 · Zeichen: 9"_qs,
                                u"Absätze: 1 · Wörter: 1 · Zeichen: 9"_qs, u"leer"_qs, u"Absätze: 1 · Wörter: 1 · Zeichen: 9"_qs}) {
        window->SizePanel->setText(text);
        QVERIFY2(Shown(*window, *window->SizePanel) == Drawn(*window->SizePanel), qPrintable(text));
    }
}

BUCH_TEST_MAIN(TestDisplay)
#include "tst_display.moc"
