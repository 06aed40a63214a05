// The pane's limit on edits that add a book's worth of text at once: the count a check makes
// before the edit agrees with the book the edit makes, and an import, paste or drop past
// the limit is refused whole with the book unchanged.
#include "bookdocument.h"
#include "bookimport.h"
#include "bookpaste.h"
#include "booksession.h"
#include "panelimit.h"
#include "windowfixture.h"
#include "windowsession.h"

#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTemporaryDir>
#include <QTextDocument>

using namespace Qt::StringLiterals;

class TestPaneLimit : public QObject
{
    Q_OBJECT

private slots:
    void linesAfterInsert_data();
    void linesAfterInsert();
    void importAndPasteAtTheLimit_data();
    void importAndPasteAtTheLimit();
    void unbreakableStretch_data();
    void unbreakableStretch();
    void textTheLayoutCannotBreakIsRefused_data();
    void textTheLayoutCannotBreakIsRefused();
    void plainLinesCountedBeforeReading_data();
    void plainLinesCountedBeforeReading();
    void deeplyNestedHtmlIsRefused();
};

namespace {

qsizetype LinesOf(const QTextDocument &document)
{
    qsizetype lines = 0;
    // A block's length counts its paragraph separator, so one is taken off to get the characters.
    // An empty document still has one block and so adds that paragraph's line.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines += ParagraphPaneLines(block.length() - 1);
    return lines;
}

QString Letters(qsizetype count, char letter = 'a')
{
    return QString(count, QChar::fromLatin1(letter));
}

} // namespace

void TestPaneLimit::linesAfterInsert_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<qsizetype>("lines");

    // Texts are built from the width, so the expected counts follow from it: width characters take
    // one line, width + 1 take two.
    const qsizetype width = BookSession::NarrowLineCharacters;
    const QString line = Letters(width);
    QTest::newRow("nothing into nothing") << QString() << 0 << 0 << QString() << qsizetype(1);
    QTest::newRow("one full line") << QString() << 0 << 0 << line << qsizetype(1);
    QTest::newRow("one character more wraps") << QString() << 0 << 0 << line + u'b' << qsizetype(2);
    // The width - 2 letters already there and the three added make width + 1, so the joined
    // paragraph wraps.
    QTest::newRow("joins the paragraph it lands in") << Letters(width - 2) << int(width - 2) << int(width - 2)
                                                      << u"bcd"_s << qsizetype(2);
    // Two full lines in one paragraph become two paragraphs of one full line each, so the break
    // adds nothing to the count.
    QTest::newRow("a break splits a long paragraph") << line + line << int(width) << int(width) << u"\n"_s
                                                      << qsizetype(2);
    QTest::newRow("trailing break adds an empty paragraph") << QString() << 0 << 0 << u"abc\n"_s << qsizetype(2);
    QTest::newRow("CR LF is one break, CR and LF alone each one") << QString() << 0 << 0 << u"a\r\nb\rc\nd"_s
                                                                  << qsizetype(4);
    QTest::newRow("paragraph separator") << QString() << 0 << 0 << u"a\u2029b"_s << qsizetype(2);
    // Three paragraphs of two lines each; the selection runs from the first into the third.
    const QString three = line + u'x' + u'\n' + line + u'y' + u'\n' + line + u'z';
    // Each paragraph takes width + 2 positions with its break. Ten letters of the first, the q and
    // the last width - 9 characters of the third remain: width + 2 in one paragraph, so two lines.
    QTest::newRow("replaces paragraphs, joins their ends") << three << 10 << int(2 * (width + 2) + 10) << u"q"_s
                                                            << qsizetype(2);
    // The selection is just the first break. The joined paragraph has 2 * width + 2 characters,
    // three lines, and the third paragraph keeps its two.
    QTest::newRow("deleting the selection joins its ends") << three << int(width + 1) << int(width + 2) << QString()
                                                            << qsizetype(5);
    // The anchor lies after the position here. The inserted break leaves paragraphs of 11 and
    // width - 8 characters, a line each.
    QTest::newRow("selection made backwards") << three << int(2 * (width + 2) + 10) << 10 << u"q\nr"_s << qsizetype(2);
    // The result is a, bx, 999 paragraphs of x and the empty one after the last break: 1002.
    QTest::newRow("many short paragraphs") << u"a\nb"_s << 3 << 3 << QString(u"x\n"_s).repeated(1000)
                                           << qsizetype(1002);
}

// The count made before the edit is the count of the book the edit makes.
void TestPaneLimit::linesAfterInsert()
{
    QFETCH(QString, book);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, inserted);
    QFETCH(qsizetype, lines);

    QTextDocument document;
    QTextCursor(&document).insertText(book);
    // This has to run before the cursor edits the document, because it takes the book as it stands
    // and the range to be replaced.
    QCOMPARE(PaneLinesAfterInsert(document, from, to, TextPieces(inserted)), lines);
    QTextCursor cursor(&document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.insertText(inserted);
    QCOMPARE(LinesOf(document), lines);
}

void TestPaneLimit::importAndPasteAtTheLimit_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<qsizetype>("over");

    for (const QString &how : {u"import"_s, u"paste text"_s, u"paste html"_s, u"drop"_s}) {
        QTest::addRow("%s, up to the limit", qPrintable(how)) << how << qsizetype(0);
        QTest::addRow("%s, a line past it", qPrintable(how)) << how << qsizetype(1);
    }
}

// A book a few lines short of the limit takes text that fills it, and refuses text that
// goes one line past it, leaving the book and its undo as they were.
void TestPaneLimit::importAndPasteAtTheLimit()
{
    QFETCH(QString, how);
    QFETCH(qsizetype, over);

    const auto window = OpenWindow();
    QTextDocument *document = window->RichEdit1->document();
    // Short paragraphs, a line each, cheap to lay out; the caret ends in the last (empty) one.
    constexpr qsizetype Room = 30;
    QTextCursor(document).insertText(QString(u"Zeile\n"_s).repeated(BookSession::MaxPaneLines - Room));
    window->RichEdit1->moveCursor(QTextCursor::End);
    QCOMPARE(LinesOf(*document), BookSession::MaxPaneLines - Room + 1);
    const QString before = BookMarkup(*document);
    const int undoSteps = document->availableUndoSteps();

    // Each added paragraph is a line; the first fills the caret's empty one.
    const qsizetype paragraphs = Room + over;
    QString text;
    QString html;
    QString markup;
    for (qsizetype i = 0; i < paragraphs; ++i) {
        // The last paragraph gets no break, since a trailing one would add an empty paragraph and
        // spoil the count.
        text += u"Neue Zeile "_s + QString::number(i) + (i + 1 < paragraphs ? u"\n"_s : QString());
        html += u"<p>Neue Zeile "_s + QString::number(i) + u"</p>"_s;
        markup += u"Neue Zeile "_s + QString::number(i) + (i + 1 < paragraphs ? u"<BR>\r\n"_s : QString());
    }
    const qsizetype expected = BookSession::MaxPaneLines - Room + paragraphs;

    if (how == u"import") {
        QApplication::clipboard()->setText(markup);
        window->Importieren1->trigger();
    } else if (how == u"drop") {
        // Drag events do not take ownership of the data, so it is deleted below. The enter event
        // has to come first: Qt sends move and drop to the target it set.
        auto *data = new QMimeData;
        data->setText(text);
        QWidget *viewport = window->RichEdit1->viewport();
        // The caret stands in the last, empty paragraph, so a drop at its centre lands where a
        // paste would.
        const QPoint at = window->RichEdit1->cursorRect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        delete data;
    } else {
        auto *data = new QMimeData;
        // The HTML case carries no plain text beside it, so the paste has to go through the HTML.
        // The clipboard takes ownership of this data.
        if (how == u"paste html")
            data->setHtml(html);
        else
            data->setText(text);
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(window->RichEdit1, Qt::Key_V, Qt::ControlModifier);
    }

    if (over == 0) {
        QCOMPARE(LinesOf(*document), BookSession::MaxPaneLines);
        QCOMPARE(document->lastBlock().text(), u"Neue Zeile "_s + QString::number(paragraphs - 1));
        QVERIFY(!window->ImportMessage);
        return;
    }
    QCOMPARE(BookMarkup(*document), before);
    QCOMPARE(document->availableUndoSteps(), undoSteps);
    QVERIFY(window->ImportMessage);
    QCOMPARE(window->ImportMessage->windowTitle(), how == u"import" ? u"Importieren"_s : u"Einfügen"_s);
    const bool imported = how == u"import";
    // The first check ties the message to the predicted count. The next spells the wording out, so
    // a mistake inside InsertRefusal itself shows up too.
    QCOMPARE(window->ImportMessage->text(), InsertRefusal(expected, imported));
    QVERIFY(window->ImportMessage->text().startsWith((imported ? u"Der importierte"_s : u"Der eingefügte"_s)
                                                     + u" Text ist zu lang für das Fenster: das Buch hätte danach etwa "
                                                       u"250.001 Zeilen, der Editor zeigt höchstens 250.000."_s));
}

void TestPaneLimit::unbreakableStretch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("longest");

    const qsizetype over = MaxUnbreakableRun + 5;
    QTest::newRow("words") << u"Der alte Turm"_s << qsizetype(4);
    QTest::newRow("one long stretch") << u"vor "_s + Letters(over) + u" nach"_s << over;
    QTest::newRow("stretch at the end") << Letters(over) << over;
    // The layout breaks after a hyphen, so such a stretch is no problem.
    QTest::newRow("hyphenated") << (Letters(600) + u"-"_s).repeated(20) << qsizetype(601);
    // Between ideographs a line may break anywhere.
    QTest::newRow("ideographs") << QString(over, QChar(0x6587)) << qsizetype(1);
}

void TestPaneLimit::unbreakableStretch()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, longest);
    QCOMPARE(LongestUnbreakableRun(text) > MaxUnbreakableRun, longest > MaxUnbreakableRun);
    if (longest > MaxUnbreakableRun)
        QCOMPARE(LongestUnbreakableRun(text), longest);
}

void TestPaneLimit::textTheLayoutCannotBreakIsRefused_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<qsizetype>("stretch");

    for (const QString &how : {u"open"_s, u"import"_s, u"paste text"_s, u"paste html"_s}) {
        QTest::addRow("%s, at the limit", qPrintable(how)) << how << MaxUnbreakableRun;
        QTest::addRow("%s, past it", qPrintable(how)) << how << qsizetype(300'000);
    }
}

// A stretch in which no line can break takes the layout a time that grows with its square:
// longer ones are refused before the book changes, with the reason.
void TestPaneLimit::textTheLayoutCannotBreakIsRefused()
{
    QFETCH(QString, how);
    QFETCH(qsizetype, stretch);

    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Bleibt "_s);
    QTextDocument *document = window->RichEdit1->document();
    const QString before = BookMarkup(*document);
    const QString run = Letters(stretch - 2, 'x');
    // Across two runs of different colours: still one stretch.
    const QString markup = u"<FONT COLOR=\"FF0000\">a"_s + run + u"</FONT><FONT COLOR=\"0000FF\">b</FONT><BR>\r\n"_s;
    QString message;
    if (how == u"open") {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"lang.txt"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(markup.toUtf8());
        file.close();
        window->Session->Ask = [](const QString &, const QStringList &) { return 1; };
        window->Session->openFile(path);
        if (window->Session->Message)
            message = window->Session->Message->text();
    } else if (how == u"import") {
        QApplication::clipboard()->setText(markup);
        window->Importieren1->trigger();
    } else {
        auto *data = new QMimeData;
        if (how == u"paste html")
            data->setHtml(u"<p><span style=\"color:#ff0000\">a"_s + run + u"</span><span>b</span></p>"_s);
        else
            data->setText(u"a"_s + run + u"b"_s);
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(window->RichEdit1, Qt::Key_V, Qt::ControlModifier);
    }
    if (window->ImportMessage)
        message = window->ImportMessage->text();
    if (stretch <= MaxUnbreakableRun) {
        // Only the report of the colour change within the paragraph, if any.
        QVERIFY2(!message.contains(u"Zeichenfolge"_s), qPrintable(message));
        QVERIFY(document->toPlainText().contains(run));
        return;
    }
    QVERIFY(message.contains(u"eine Zeichenfolge von 300.000 Zeichen ohne Stelle, an der eine Zeile umbrechen kann"_s));
    QVERIFY(message.endsWith(u"Das Buch bleibt unverändert."_s));
    QCOMPARE(BookMarkup(*document), before);
}

void TestPaneLimit::plainLinesCountedBeforeReading_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<qsizetype>("lines");

    QTest::newRow("bare CRs") << u"\r\r\r"_s << qsizetype(3);
    QTest::newRow("CR LF is one") << u"a\r\nb\r\n"_s << qsizetype(2);
    // A line of tags may add no paragraph, so it is not counted.
    QTest::newRow("tag lines") << u"<DIV ALIGN=\"LEFT\">\r\na<BR>\r\nb\n"_s << qsizetype(1);
}

void TestPaneLimit::plainLinesCountedBeforeReading()
{
    QFETCH(QString, markup);
    QFETCH(qsizetype, lines);
    QCOMPARE(PlainLineCount(markup), lines);
    // Never more than the reader makes.
    QVERIFY(ReadBookMarkup(markup).paragraphs.size() >= lines);
}

// HTML that nests deeper than the toolkit's reader can take in reasonable time is refused up
// front; ordinary HTML with many unclosed paragraphs is not taken for nesting.
void TestPaneLimit::deeplyNestedHtmlIsRefused()
{
    QCOMPARE(HtmlNesting(u"<p>a<p>b<br><img src=x><b>c</b><i>d</i>"_s), 1);
    QCOMPARE(HtmlNesting(u"<span><span/></span>"_s), 1);
    const auto window = OpenWindow();
    auto *data = new QMimeData;
    data->setHtml(u"<b>"_s.repeated(100'000) + u"tief"_s);
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(window->RichEdit1, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(window->ImportMessage);
    QCOMPARE(window->ImportMessage->text(), u"Die Formatierung des eingefügten Textes ist 100000 Ebenen tief verschachtelt; der "
                                            u"Editor liest höchstens 8000. Das Buch bleibt unverändert."_s);
    QVERIFY(window->RichEdit1->document()->isEmpty());
}

BUCH_TEST_MAIN(TestPaneLimit)
#include "tst_panelimit.moc"
