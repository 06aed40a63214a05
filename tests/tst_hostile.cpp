// Hostile input through the real window: huge, strange and malicious pastes and typing.
// For each: nothing crashes, the pane holds exactly what arrived less the dropped objects,
// the export mirrors the pane line for line, nothing is read from disk, and the window
// still takes the next command.

#include "bookcheck.h"
#include "spellmarks.h"
#include "bookdocument.h"
#include "bookfile.h"
#include "bookimport.h"
#include "bookmarkup.h"
#include "recoverystore.h"
#include "startup.h"
#include "windowfixture.h"
#include "windowsession.h"

#include <QFile>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// How the input reaches the pane.
enum class Via { Text, Html, Markdown, Keys, KeyText, InputMethod };

// The pane's paragraphs when the plain text breaks at CR, LF and CR LF only.
QStringList Paragraphs(const QString &text)
{
    // Starting with one empty paragraph means n breaks give n + 1 paragraphs: empty text gives one
    // empty paragraph, and a trailing break leaves an empty one at the end, as a text document
    // does.
    QStringList paragraphs{QString()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // CR LF counts as one break because the CR swallows the LF after it. The reverse order
        // does not: "a\n\rb" gives "a", an empty paragraph and "b".
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            paragraphs.append(QString());
        } else {
            paragraphs.last() += c;
        }
    }
    return paragraphs;
}

QString Repeat(QStringView piece, qsizetype times)
{
    QString out;
    out.reserve(piece.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The three clipboard ways differ only in the format offered and share one Ctrl+V; the other three
// send events straight to the pane and leave the clipboard alone.
void Deliver(TForm1 &window, Via via, const QString &input)
{
    switch (via) {
    case Via::Text:
    case Via::Html:
    case Via::Markdown: {
        // The clipboard takes ownership of the object in setMimeData, so it is not deleted here.
        // Just one format is set, which leaves the pane no other version of the content to fall
        // back on.
        auto *data = new QMimeData;
        if (via == Via::Text)
            data->setText(input);
        else if (via == Via::Html)
            data->setHtml(input);
        else
            data->setData(QStringLiteral("text/markdown"), input.toUtf8());
        QApplication::clipboard()->setMimeData(data);
        // Ctrl+V, as the author pastes.
        QTest::keyClick(window.RichEdit1, Qt::Key_V, Qt::ControlModifier);
        break;
    }
    case Via::Keys:
        // Each UTF-16 unit becomes a key event of its own, so a surrogate pair would arrive as two
        // separate halves. KeyText sends the whole string in one event instead.
        for (const QChar c : input)
            QTest::sendKeyEvent(QTest::Click, window.RichEdit1, Qt::Key_unknown, QString(c), Qt::NoModifier);
        break;
    case Via::KeyText:
        // One key that carries several characters, as a compose sequence may.
        QTest::sendKeyEvent(QTest::Click, window.RichEdit1, Qt::Key_unknown, input, Qt::NoModifier);
        break;
    case Via::InputMethod: {
        // The event has no preedit text, only a commit string with the default replacement range,
        // so it inserts at the caret and leaves no composition open.
        QInputMethodEvent event;
        event.setCommitString(input);
        QApplication::sendEvent(window.RichEdit1, &event);
        break;
    }
    }
}

// Exports through the menu action and returns what it put on the clipboard, so whatever the
// clipboard held before is lost. Tests that go on editing trigger Bearbeiten1 first to get back to
// the pane.
QString Markup(TForm1 &window)
{
    window.Exportieren1->trigger();
    return ClipboardText();
}

} // namespace

// Via travels through QVariant as a test data column. The macro has to stand at global scope,
// hence its place after the unnamed namespace closes.
Q_DECLARE_METATYPE(Via)

class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase before the other slots and cleanupTestCase after them, and takes
    // the rows for a test from the slot of the same name ending in _data. The files and the watch
    // therefore exist before any row is built.
    void initTestCase();
    void cleanupTestCase();
    void input_data();
    void input();
    void nothingReadFromDisk_data();
    void nothingReadFromDisk();
    void unfinishedCompositionThenKeys_data();
    void unfinishedCompositionThenKeys();
    void editingKeysStillEdit();
    void inputMethodKeepsPairsWhole_data();
    void inputMethodKeepsPairsWhole();
    void import_data();
    void import();
    void importWithoutLayout();
    void hostileFiles_data();
    void hostileFiles();
    void pipeAsRecoveryCopy();

private:
    // Files an HTML paste may name; the watch reports any open or read of them.
    QTemporaryDir m_dir;
    // Stays -1 until initTestCase opens the watch, so cleanupTestCase closes nothing if the set-up
    // failed earlier.
    int m_watch = -1;
    QString drainWatch() const;
};

void TestHostile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The files are written before the watch exists, so their creation is not reported. Both get
    // some content, because a read of an empty file would have nothing to access.
    for (const char *name : {"bild.png", "stil.css"}) {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name == QByteArrayView("stil.css") ? "p { color: red }" : "\x89PNG\r\n\x1a\n");
    }
    // Without IN_NONBLOCK the read in drainWatch would block as soon as the queue was empty, and
    // its loop would never return.
    m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(m_watch >= 0);
    // Watching the directory covers both files at once; an event then carries the name of the file
    // it concerns, which drainWatch returns.
    QVERIFY(inotify_add_watch(m_watch, QFile::encodeName(m_dir.path()).constData(), IN_OPEN | IN_ACCESS) >= 0);
    // The watch must see a read, or its silence later proves nothing.
    QFile probe(m_dir.filePath(QStringLiteral("bild.png")));
    QVERIFY(probe.open(QIODevice::ReadOnly));
    probe.readAll();
    probe.close();
    // This also empties the queue, so the probe's own events do not show up in a later test.
    QVERIFY(!drainWatch().isEmpty());
}

void TestHostile::cleanupTestCase()
{
    if (m_watch >= 0)
        ::close(m_watch);
}

// Empties the event queue and returns the file names, each followed by a space. An empty string
// therefore means that nothing was opened or read since the last call. The call consumes the
// events, so a second one right after it finds nothing.
QString TestHostile::drainWatch() const
{
    QString names;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // One read returns as many whole events as fit the buffer, so the outer loop reads on.
        // With the queue empty the non-blocking read fails with -1, which ends the loop; any other
        // error ends it too.
        const ssize_t got = ::read(m_watch, buffer, sizeof buffer);
        if (got <= 0)
            return names;
        // Events vary in length: a fixed header, then len bytes of name padded with NULs, so the
        // step has to add both. An event about the directory itself has len 0 and no name, and is
        // listed as "?", which keeps the result from being empty.
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            names += QString::fromLocal8Bit(event->len ? event->name : "?") + u' ';
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

// A row gives the way in, the input and the paragraphs the pane must hold afterwards. Where the
// text should arrive unchanged or nearly so, Paragraphs computes the list; where characters split
// or join paragraphs in another way, the list is written out by hand.
void TestHostile::input_data()
{
    QTest::addColumn<Via>("via");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("paragraphs");

    {
        QString text;
        // As much as the pane's line limit lets a paste bring (about 240,000 of its 250,000 lines).
        text.reserve(9'500'000);
        // A line has about 73 characters, so the loop stops after somewhat more than 120,000
        // lines, at the first length of 9,000,000 or more. The reserve above leaves room for the
        // last line without a reallocation.
        for (int i = 0; text.size() < 9'000'000; ++i)
            text += QStringLiteral("Zeile %1: Es war einmal ein König, der über das Land herrschte. שלום\n").arg(i);
        QTest::newRow("9 MB of plain text") << Via::Text << text << Paragraphs(text);
    }
    {
        QString text = Repeat(u"Wort ", 200'000);
        QTest::newRow("one paragraph of 1,000,000 characters") << Via::Text << text << QStringList{text};
    }
    QTest::newRow("100,000 empty paragraphs") << Via::Text << Repeat(u"\n", 100'000) << QStringList(100'001, QString());
    {
        // C0 controls but tab, DEL and C1 controls are dropped; CR and LF end paragraphs.
        QString text;
        // Grows alongside the input but leaves out the characters that must be dropped. The number
        // in angle brackets before each character survives either way, so a mismatch shows which
        // one went wrong.
        QString kept;
        // Runs over 0x00 to 0x9F and skips the printable 0x20 to 0x7E, which leaves C0, DEL and
        // C1.
        for (char16_t c = 0; c < 0xA0; ++c) {
            if (c >= 0x20 && c < 0x7F)
                continue;
            text += QStringLiteral("<%1>").arg(int(c));
            text += QChar(c);
            kept += QStringLiteral("<%1>").arg(int(c));
            if (c == u'\t' || c == u'\r' || c == u'\n')
                kept += QChar(c);
        }
        // In the loop a CR is followed by "<14>", never by an LF, so the pair needs its own case.
        // In all there are four paragraphs: up to "<10>", "<11><12><13>", "<14>" to "CRLF", and
        // "Ende".
        text += u"CRLF\r\nEnde";
        kept += u"CRLF\r\nEnde";
        QTest::newRow("every control character") << Via::Text << text << Paragraphs(kept);
        QTest::newRow("every control character as markdown") << Via::Markdown << text << Paragraphs(kept);
    }
    {
        // Built from single units because a string literal cannot hold a lone surrogate. Each lone
        // half must become U+FFFD, and the reversed pair 0xDE00 0xD83D becomes two; only 0xD83D
        // 0xDE00 stays a character. 0xDBFF and 0xDFFF have a line feed between them, so they must
        // not join across the paragraph break.
        static constexpr char16_t Units[] = {u'a', 0xD800, u'b', u' ', 0xDC00, u' ', u'c', 0xDBFF, u'\n', 0xDFFF, u'd',
                                             u' ', 0xD83D, 0xDE00, u' ', 0xDE00, 0xD83D, u' ', u'z', 0xD800};
        const QString text = QString::fromUtf16(Units, std::size(Units));
        const QStringList paragraphs{QStringLiteral("a\uFFFDb \uFFFD c\uFFFD"),
                                     QStringLiteral("\uFFFDd \U0001F600 \uFFFD\uFFFD z\uFFFD")};
        QTest::newRow("lone and reversed surrogates") << Via::Text << text << paragraphs;
        QTest::newRow("lone surrogates from an input method") << Via::InputMethod << text << paragraphs;
        QTest::newRow("lone surrogates in one key") << Via::KeyText << text << paragraphs;
    }
    {
        const QString text = QStringLiteral("a\u0000b\u0007c\u001Bd\u007Fe\tf");
        const QStringList paragraphs{QStringLiteral("abcde\tf")};
        QTest::newRow("controls pasted") << Via::Text << text << paragraphs;
        QTest::newRow("controls from an input method") << Via::InputMethod << text << paragraphs;
        QTest::newRow("controls in one key") << Via::KeyText << QStringLiteral("x") + text << QStringList{u"x"_qs + paragraphs[0]};
        // The tab comes out as a space here, unlike in the three rows before, because HTML treats
        // it as ordinary white space. The controls vanish whether they are written as character
        // references or raw.
        QTest::newRow("controls in html")
            << Via::Html << u"<p>a&#1;b&#x7F;c&#27;d\u0000e\u0008f\u007Fg&#9;h</p>"_qs << QStringList{u"abcdefg h"_qs};
    }
    {
        // Whichever way text comes in, the pane holds it composed and without C1 controls.
        struct Case {
            // Both strings are read up to their terminating NUL, so a case in this table cannot
            // contain U+0000.
            const char *name;
            const char16_t *input;
            const char16_t *held;
        };
        static constexpr Case Cases[] = {
            {"decomposed umlaut", u"Ko\u0308nig", u"K\u00F6nig"},
            {"decomposed capital and marks out of order", u"A\u0308rger U\u0323\u0302", u"\u00C4rger \u1EE4\u0302"},
            {"singletons", u"\u212B \u2126", u"\u00C5 \u03A9"},
            {"composed and Windows-1252 stay", u"\u20AC \u201Eja\u201C \u2013 \u00C4\u00DF", u"\u20AC \u201Eja\u201C \u2013 \u00C4\u00DF"},
            {"pairs stay, a mark after one too", u"\U0001F600\u0308 \U0001D400", u"\U0001F600\u0308 \U0001D400"},
            // U+0085 is not here: HTML reads it as a space, as it should.
            {"C1 controls", u"a\u0080b\u0086c\u009Fd", u"abcd"},
            {"mark after a C1 control joins the letter before", u"o\u0086\u0308", u"\u00F6"},
        };
        // With keys, a letter and its mark arrive in separate events, so the pane must compose the
        // mark with text it already holds. The other ways deliver both together.
        const std::pair<Via, const char *> ways[] = {{Via::Text, "paste"},        {Via::Html, "html"},
                                                     {Via::Markdown, "markdown"},  {Via::Keys, "keys"},
                                                     {Via::KeyText, "one key"},    {Via::InputMethod, "input method"}};
        // Seven cases by six ways, less the surrogate pair case typed by keys, give 41 rows. That
        // case is the one whose UTF-16 length, 6, differs from its 4 code points.
        for (const Case &c : Cases) {
            for (const auto &[via, way] : ways) {
                // Keys one unit at a time type halves of a pair, each alone.
                if (via == Via::Keys && QStringView(c.input).size() != QString::fromUtf16(c.input).toUcs4().size())
                    continue;
                QString input = QString::fromUtf16(c.input);
                if (via == Via::Html)
                    input = u"<p>"_qs + input + u"</p>"_qs;
                QTest::addRow("%s, %s", c.name, way) << via << input << QStringList{QString::fromUtf16(c.held)};
            }
        }
    }
    {
        // A short run would compose, "e" with one U+0301 giving U+00E9, but 300 marks must stay as
        // they came. The second paragraph begins with marks that have no letter to join, and they
        // must not reach back over the break.
        const QString text = QStringLiteral("e") + Repeat(u"\u0301", 300)
            + QStringLiteral("\n\u0301\u0308 am Anfang\nZ\u0351\u0362\u0334a\u0337l\u0353g\u0489o");
        // Composed: marks in canonical order; a run longer than any script needs stays as it came.
        const QString composed = QStringLiteral("e") + Repeat(u"\u0301", 300)
            + QStringLiteral("\n\u0301\u0308 am Anfang\nZ\u0334\u0351\u0362a\u0337l\u0353g\u0489o");
        QTest::newRow("combining marks") << Via::Text << text << Paragraphs(composed);
    }
    {
        // The direction controls U+202A to U+202E, U+2066 to U+2069, U+200E and U+200F are format
        // characters, not C0 or C1 controls. Those used here must survive, so the expected text is
        // the input itself.
        const QString text = QStringLiteral("שלום עולם 123\nمرحبا بالعالم\n\u202Eumgekehrt\u202C \u2067isoliert\u2069 \u200Fא\u200E"
                                            "\nLinks שמאל Rechts");
        QTest::newRow("right-to-left text") << Via::Text << text << Paragraphs(text);
    }
    // Paragraphs does not break at these characters, so the list is written out. U+2028, U+2029,
    // U+FDD0 and U+FDD1 each end a paragraph, the last two being marks QTextDocument uses inside
    // itself for frame boundaries. U+FFFC, its placeholder for an embedded object, is dropped, so
    // "c" and "d" join.
    QTest::newRow("separators and marks in plain text")
        << Via::Text << QStringLiteral("a\u2028b\u2029c\uFFFCd\uFDD0e\uFDD1f") << QStringList{u"a"_qs, u"b"_qs, u"cd"_qs, u"e"_qs, u"f"_qs};
    QTest::newRow("separators and marks typed")
        << Via::Keys << QStringLiteral("a\u2028b\uFFFCc\u2029d") << QStringList{u"a"_qs, u"bc"_qs, u"d"_qs};
    QTest::newRow("separators from an input method")
        << Via::InputMethod << QStringLiteral("a\u2028b\uFFFCc") << QStringList{u"a"_qs, u"bc"_qs};
    QTest::newRow("tab first in one key, then controls and a lone surrogate")
        << Via::KeyText << u"\tI.6\u0001&"_qs + QChar(0xD800) + u"(/*"_qs << QStringList{u"\tI.6&\uFFFD(/*"_qs};
    QTest::newRow("control characters typed are not inserted")
        << Via::Keys << QStringLiteral("a\u0001\u0000\u001B\u007Fb") << QStringList{u"ab"_qs};

    // Each cell becomes a paragraph of its own, in reading order, and no table is left. The
    // nesting must not leave empty paragraphs behind where inner tables begin or end.
    QTest::newRow("nested tables")
        << Via::Html
        << u"<table border=1><tr><td>A1</td><td><table><tr><td>B1</td><td>B2</td></tr>"
           u"<tr><td><table><tr><td>C1</td></tr></table></td></tr></table></td></tr>"
           u"<tr><td colspan=2>Fuß</td></tr></table><p>Nach</p>"_qs
        << QStringList{u"A1"_qs, u"B1"_qs, u"B2"_qs, u"C1"_qs, u"Fuß"_qs, u"Nach"_qs};
    QTest::newRow("tables nested 100 deep")
        << Via::Html << Repeat(u"<table><tr><td>x", 100) + Repeat(u"</td></tr></table>", 100)
        << QStringList(100, u"x"_qs);
    // 2147483647 is the largest signed 32-bit integer. The spans must not be turned into real
    // columns and rows, which would exhaust memory; just the two cells' text is left.
    QTest::newRow("huge column and row spans")
        << Via::Html << u"<table><tr><td colspan=\"2147483647\" rowspan=\"99999999\">weit</td><td>b</td></tr></table>"_qs
        << QStringList{u"weit"_qs, u"b"_qs};
    // /dev/zero never ends, so an attempt to load the picture would not return. An image leaves
    // nothing in its place: "vor" and "nach" close up to one word, and a literal U+FFFC is dropped
    // the same way.
    QTest::newRow("images of every kind")
        << Via::Html
        << u"<p>vor<img src=\"/dev/zero\">nach</p><p><img src=\"/dev/zero\" width=\"100000\" height=\"100000\">"
           u"<img src=\"data:image/png;base64,iVBORw0KGgo=\">bild</p><p>&#xFFFC;ende</p>"_qs
        << QStringList{u"vornach"_qs, u"bild"_qs, u"ende"_qs};
    QTest::newRow("lists nested")
        << Via::Html << u"<ul><li>eins<ol><li>zwei<ul><li>drei</li></ul></li></ol></li><li>vier</li></ul>"_qs
        << QStringList{u"eins"_qs, u"zwei"_qs, u"drei"_qs, u"vier"_qs};
    // The three elements repeated 2,000 times nest 6,000 deep. Their text must come out once, and
    // the rules inside the style element must not appear as text.
    QTest::newRow("styles, fonts and colours in depth")
        << Via::Html
        << u"<style>p { color: #ff0000; font-family: Tahoma }</style>"_qs
               + Repeat(u"<span style=\"color:#00ff00\"><font face=\"Daedric\"><b>", 2000) + u"tief"_qs
               + Repeat(u"</b></font></span>", 2000) + u"<p style=\"text-align:justify\">block</p>"_qs
        << QStringList{u"tief"_qs, u"block"_qs};
    // In HTML a line separator is white space like any other.
    QTest::newRow("separators and marks in html")
        << Via::Html << u"<p>a&#x2028;b&#8233;c&#xFFFC;d&#xFDD0;e<br>f</p>"_qs
        << QStringList{u"a b"_qs, u"cd"_qs, u"e"_qs, u"f"_qs};
    // A link element has no closing tag, so nothing after it may be taken for its content. The ">"
    // inside the quoted title does not end the tag, and "linkx" merely begins like a link and must
    // swallow nothing either.
    QTest::newRow("unclosed link tags")
        << Via::Html
        << u"<meta charset=\"utf-8\"><link rel=\"icon\" href=\"/dev/zero\">Text<p>Absatz</p><LINK title=\"a>b\">"
           u"Ende<linkx>"_qs
        << QStringList{u"Text"_qs, u"Absatz"_qs, u"Ende"_qs};
    QTest::newRow("unclosed head")
        << Via::Html << u"<html><head><meta charset=\"utf-8\"><p>Nach dem Kopf</p><p>Zweiter</p>"_qs
        << QStringList{u"Nach dem Kopf"_qs, u"Zweiter"_qs};
    // "header" and "titles" begin with the names of hidden elements but are not hidden themselves,
    // so a match has to cover the whole tag name. "Kopf" and "t" share a paragraph because neither
    // tag starts a new one here.
    QTest::newRow("closed head: title, style and script stay hidden")
        << Via::Html
        << u"<HEAD><title>Titel</title><style>p { color: red }</style><script>alert(1)</script></HEAD>"
           u"<body><p>Text</p><header>Kopf</header><titles>t</titles></body>"_qs
        << QStringList{u"Text"_qs, u"Kopft"_qs};
    // A script left open hides everything up to the end of the input, "weg" included. An unclosed
    // title, in the next row, does the opposite and shows its text.
    QTest::newRow("unclosed style and script stay hidden")
        << Via::Html << u"<p>vor</p><script>alert(1)<p>weg</p>"_qs << QStringList{u"vor"_qs};
    QTest::newRow("unclosed title")
        << Via::Html << u"<title data-x=\"a>b\">Offen<p>Danach</p>"_qs << QStringList{u"Offen"_qs, u"Danach"_qs};
    // The first closing tag ends the title, however many opening tags came before it, so "a" and
    // "b" are hidden and "c" is shown.
    QTest::newRow("title within title") << Via::Html << u"<title>a<title>b</title>c"_qs << QStringList{u"c"_qs};
    // Nested deeper than the toolkit's reader takes in reasonable time, it would be refused.
    QTest::newRow("closed title, then unclosed ones")
        << Via::Html << u"<title>weg</title>eins<title>zwei"_qs + Repeat(u"<title>x", 5'000)
        << QStringList{u"einszwei"_qs + Repeat(u"x", 5'000)};
    {
        // Markdown comes in as its own source: the expected paragraphs are the input lines with
        // their asterisks, pipes and image references, and nothing is interpreted or loaded.
        const QString text = QStringLiteral("# Titel\n\n* **fett** und _schräg_\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                                            "![Bild](/dev/zero)\n<img src=\"/dev/zero\">\n```\ncode\n```");
        QTest::newRow("markdown") << Via::Markdown << text << Paragraphs(text);
    }
}

void TestHostile::input()
{
    QFETCH(Via, via);
    QFETCH(QString, input);
    QFETCH(QStringList, paragraphs);

    // Each row gets a window of its own, so no text, format or undo step carries over from the row
    // before.
    const auto window = OpenWindow();
    QTextDocument &book = *window->RichEdit1->document();
    Deliver(*window, via, input);
    // With spell checking on, the whole book is checked before it is read back.
    QVERIFY(QTest::qWaitFor([&] { return SpellMarks::of(window->RichEdit1)->isIdle(); }, 300000));

    // QCOMPARE on lists of 100,000 items prints nothing useful; say where they part.
    const QStringList held = bookcheck::PaneLines(book);
    // Only the common part is compared here, so the first differing paragraph is reported by
    // number. A missing or surplus paragraph at the end is caught by the size comparison that
    // follows.
    for (qsizetype i = 0; i < qMin(held.size(), paragraphs.size()); ++i) {
        if (held[i] != paragraphs[i])
            QFAIL(qPrintable(QStringLiteral("paragraph %1 is \"%2\", not \"%3\"")
                                 .arg(i)
                                 .arg(bookcheck::Shorten(held[i]), bookcheck::Shorten(paragraphs[i]))));
    }
    QCOMPARE(held.size(), paragraphs.size());
    // The bookcheck functions return a description of the first thing that is wrong, or an empty
    // string when all agrees. Comparing with QString() makes Qt Test print that description on
    // failure.
    QCOMPARE(bookcheck::PaneContentMismatch(book), QString());

    const QString markup = Markup(*window);
    QCOMPARE(bookcheck::MarkupMismatch(book, markup), QString());
    QCOMPARE(bookcheck::SourcePaneMismatch(*window->Memo1->document(), markup), QString());

    // The window still takes the next command.
    window->Bearbeiten1->trigger();
    QVERIFY(!window->Memo1->isVisible());
    // Ctrl+End and Return put "Ende" into a new last paragraph, so the check of the last export
    // line works whatever the input was. ToolButton3 has to centre just that paragraph.
    QTest::keyClick(window->RichEdit1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(window->RichEdit1, Qt::Key_Return);
    Type(window->RichEdit1, u"Ende"_qs);
    Click(*window, window->ToolButton3);
    const QString after = Markup(*window);
    QCOMPARE(bookcheck::MarkupMismatch(book, after), QString());
    QStringList lines;
    QCOMPARE(bookcheck::SplitMarkup(after, lines), QString());
    // Start and end of the line are checked separately because the font attributes in between may
    // depend on the format carried over from the pasted text.
    QVERIFY(lines.last().startsWith(u"<DIV ALIGN=\"CENTER\">"));
    QVERIFY(lines.last().endsWith(u"\">Ende</FONT></DIV><BR>"));
}

void TestHostile::nothingReadFromDisk_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("paragraphs");
    const QString image = m_dir.filePath(QStringLiteral("bild.png"));
    const QString sheet = m_dir.filePath(QStringLiteral("stil.css"));
    // The same file is named both as a plain path and as a file URL, since HTML may carry either
    // and a loader may treat them differently.
    const QString imageUrl = QUrl::fromLocalFile(image).toString();
    QTest::newRow("image path") << QStringLiteral("<p>a<img src=\"%1\">b</p>").arg(image) << QStringList{u"ab"_qs};
    QTest::newRow("image file url") << QStringLiteral("<p>a<img src=\"%1\" width=\"9\">b</p>").arg(imageUrl)
                                    << QStringList{u"ab"_qs};
    // arg replaces every %1 in the string, so the one path lands in all three background
    // attributes.
    QTest::newRow("background attributes")
        << QStringLiteral("<body background=\"%1\"><table background=\"%1\"><tr><td background=\"%1\">z</td></tr></table></body>")
               .arg(image)
        << QStringList{u"z"_qs};
    QTest::newRow("background in a style")
        << QStringLiteral("<p style=\"background-image:url(%1)\">s</p>").arg(imageUrl) << QStringList{u"s"_qs};
    QTest::newRow("linked style sheet")
        << QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"><p>l</p>").arg(sheet)
        << QStringList{u"l"_qs};
    QTest::newRow("imported style sheet")
        << QStringLiteral("<style>@import url(%1);</style><p>i</p>").arg(QUrl::fromLocalFile(sheet).toString())
        << QStringList{u"i"_qs};
    QTest::newRow("list image") << QStringLiteral("<ul style=\"list-style-image:url(%1)\"><li>li</li></ul>").arg(imageUrl)
                                << QStringList{u"li"_qs};
}

void TestHostile::nothingReadFromDisk()
{
    QFETCH(QString, html);
    QFETCH(QStringList, paragraphs);
    // Empties the queue first, so that a name found at the end can come only from this row.
    drainWatch();
    const auto window = OpenWindow();
    Deliver(*window, Via::Html, html);
    QCOMPARE(bookcheck::PaneLines(*window->RichEdit1->document()), paragraphs);
    const QString markup = Markup(*window);
    QCOMPARE(bookcheck::MarkupMismatch(*window->RichEdit1->document(), markup), QString());
    // Pictures and backgrounds may be fetched only when the text is painted. The pane is therefore
    // shown and repainted, and pending events are run, before the watch is asked; asking earlier
    // could miss such a read.
    window->Bearbeiten1->trigger();
    window->RichEdit1->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(drainWatch(), QString());
}

void TestHostile::unfinishedCompositionThenKeys_data()
{
    QTest::addColumn<QList<QKeyCombination>>("keys");
    QTest::addColumn<QStringList>("paragraphs");
    // Undo and redo cancel out, Page Down leaves the caret at the end, and the "q" lands after
    // "d". In the second row the paste at the start of the book splits into "v" and "w" before
    // "abc%". The composing text "xy" must appear in neither.
    QTest::newRow("undo, redo, page down, type")
        << QList<QKeyCombination>{Qt::CTRL | Qt::Key_Z, Qt::CTRL | Qt::Key_Y, QKeyCombination(Qt::Key_PageDown),
                                  QKeyCombination(Qt::Key_Q)}
        << QStringList{u"abc%"_qs, u"dq"_qs};
    QTest::newRow("paste, end, type")
        << QList<QKeyCombination>{Qt::CTRL | Qt::Key_Home, Qt::CTRL | Qt::Key_V, QKeyCombination(Qt::Key_End),
                                  QKeyCombination(Qt::Key_Q)}
        << QStringList{u"v"_qs, u"wabc%q"_qs, u"d"_qs};
}

// An input method leaves unfinished text in the pane and then lets keys through.
void TestHostile::unfinishedCompositionThenKeys()
{
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(QStringList, paragraphs);
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"abcs\nd"_qs);
    // The caret is at 6, after "abcs", the break and "d". The commit goes back 3 to position 3 and
    // replaces one character there, so "s" becomes "%", while "xy" stays in the pane as unfinished
    // text.
    QInputMethodEvent composing(QStringLiteral("xy"), {});
    composing.setCommitString(QStringLiteral("%"), -3, 1);
    QApplication::sendEvent(window->RichEdit1, &composing);
    QApplication::clipboard()->setText(QStringLiteral("v\nw"));
    for (const QKeyCombination key : keys)
        QTest::keyClick(window->RichEdit1, key.key(), key.keyboardModifiers());
    // An empty event ends the composition and removes its preedit text.
    QInputMethodEvent done;
    QApplication::sendEvent(window->RichEdit1, &done);

    QTextDocument &book = *window->RichEdit1->document();
    // characterCount includes the separator that closes the last paragraph, so the last valid
    // caret position is one less. The check catches a caret left beyond the text when the
    // composition went away.
    QVERIFY(window->RichEdit1->textCursor().position() < book.characterCount());
    QCOMPARE(bookcheck::PaneLines(book), paragraphs);
    QCOMPARE(bookcheck::MarkupMismatch(book, Markup(*window)), QString());
}

// Backspace, Delete and Ctrl+letter carry a control character as their text; the filter
// that keeps such characters out of the pane must let the keys act.
void TestHostile::editingKeysStillEdit()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"abcd"_qs);
    // Backspace turns "abcd" into "abc", and Delete at the start of the line leaves "bc".
    QTest::keyClick(window->RichEdit1, Qt::Key_Backspace);
    QTest::keyClick(window->RichEdit1, Qt::Key_Home);
    QTest::keyClick(window->RichEdit1, Qt::Key_Delete);
    QCOMPARE(window->RichEdit1->toPlainText(), QStringLiteral("bc"));
    QTest::keyClick(window->RichEdit1, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(window->RichEdit1->textCursor().selectedText(), QStringLiteral("bc"));
    // Escape arrives while the whole text is selected, so a character inserted by mistake would
    // replace "bc" instead of merely adding to it.
    QTest::keyClick(window->RichEdit1, Qt::Key_Escape);
    QCOMPARE(window->RichEdit1->toPlainText(), QStringLiteral("bc"));
}

void TestHostile::inputMethodKeepsPairsWhole_data()
{
    // In UTF-16 units "a" is at 0, the halves at 1 and 2, and "b" at 3, so the end is 4. start
    // counts from the caret: from 4, -2 points between the halves and -3 before the pair. A
    // selectFrom of 4 selects nothing.
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expected");
    // The book is "a", U+1F600 (two halves), "b"; the caret at the end unless a selection is made.
    QTest::newRow("insert between the halves") << 4 << -2 << 0 << u"a\U0001F600Xb"_qs;
    // A range that touches one half has to grow to the whole pair, so both this row and the next
    // end as "aXb". Removing one half alone would leave a lone surrogate in the book.
    QTest::newRow("replace the low half") << 4 << -2 << 1 << u"aXb"_qs;
    QTest::newRow("replace the high half") << 4 << -3 << 1 << u"aXb"_qs;
    QTest::newRow("replace from the middle on") << 4 << -2 << 2 << u"aX"_qs;
    // The selected "b" goes first, which leaves the caret at 3, and -1 then points at 2, between
    // the halves. The insertion has to move behind the pair.
    QTest::newRow("insert between the halves over a selection") << 3 << -1 << 0 << u"a\U0001F600X"_qs;
}

// An input method counting from the caret may aim between the halves of a surrogate pair.
void TestHostile::inputMethodKeepsPairsWhole()
{
    QFETCH(int, selectFrom);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, expected);
    const auto window = OpenWindow();
    QTest::sendKeyEvent(QTest::Click, window->RichEdit1, Qt::Key_unknown, u"a\U0001F600b"_qs, Qt::NoModifier);
    QTextCursor cursor = window->RichEdit1->textCursor();
    // The anchor goes to selectFrom and the caret to 4, so the caret is at the end of the text in
    // every row and the offsets keep the same meaning.
    cursor.setPosition(selectFrom);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    window->RichEdit1->setTextCursor(cursor);
    QInputMethodEvent event;
    event.setCommitString(QStringLiteral("X"), start, length);
    QApplication::sendEvent(window->RichEdit1, &event);

    QCOMPARE(window->RichEdit1->toPlainText(), expected);
    QCOMPARE(bookcheck::PaneContentMismatch(*window->RichEdit1->document()), QString());
}

void TestHostile::import_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QStringList>("paragraphs");

    {
        QString markup;
        QStringList paragraphs;
        markup.reserve(10'500'000);
        // Five fonts, three alignments and eleven colour steps have no common factor, so a
        // combination repeats only after 165 lines. Step 10 takes clWindowText in place of a table
        // entry, which keeps the index into BookColor between 0 and 9.
        for (int i = 0; markup.size() < 10'000'000; ++i) {
            const QString text = QStringLiteral("Zeile %1: Es war einmal ein König, der über das Land herrschte. שלום").arg(i);
            markup += FormatBookLine(text, BookFont[i % 5].DisplayFont, BookAlignment[i % 3].Alignment,
                                     i % 11 == 10 ? clWindowText : BookColor[i % 11].DisplayColor);
            // The line break after the tag is part of the form the export writes, which lets
            // import() demand that this row come back character for character.
            markup += u"\r\n";
            paragraphs.append(text);
        }
        // The last BR ends its paragraph, and an empty one follows it.
        paragraphs.append(QString());
        QTest::newRow("10 MB of markup") << markup << paragraphs;
    }
    // The toolkit's layout never finishes a pass that takes the pane past 8,388,607 pixels
    // (some 330,000 empty paragraphs), pasted or imported alike; the window gets 100,000, and
    // importWithoutLayout takes the 1,000,000.
    QTest::newRow("100,000 BR") << Repeat(u"<BR>", 100'000) << QStringList(100'001, QString());
    QTest::newRow("100,000 nested DIV and FONT")
        << Repeat(u"<DIV ALIGN=\"CENTER\"><FONT COLOR=\"FF0000\" FACE=\"2\">", 100'000) + u"tief<BR>"_qs
               + Repeat(u"</FONT></DIV>", 100'000)
        << QStringList{u"tief"_qs, {}};
    // Unclosed tags still count as tags and vanish from the text. Without a BR everything stays in
    // a single paragraph.
    QTest::newRow("100,000 DIV and FONT never closed")
        << Repeat(u"<DIV ALIGN=RIGHT><FONT FACE=3>x ", 100'000) << QStringList{Repeat(u"x ", 100'000)};
    // With no ">" anywhere the "<" starts no tag, and the whole input has to stay as text instead
    // of being cut off.
    QTest::newRow("a less-than that never closes") << u"a<FONT COLOR=\"FF0000\""_qs + Repeat(u" b", 1'000'000)
                                                   << QStringList{u"a<FONT COLOR=\"FF0000\""_qs + Repeat(u" b", 1'000'000)};
    // The input has 1,400,000 characters and 200,000 openings. A reader that looked for the
    // closing ">" to the end of the input anew from each of them would take quadratic time.
    QTest::newRow("200,000 tags that never close") << Repeat(u"<FONT a", 200'000) << QStringList{Repeat(u"<FONT a", 200'000)};
    // The open quote must not swallow the BR tags after it: each still breaks the paragraph, which
    // gives the stray start of the tag and then 200,000 times " x".
    QTest::newRow("a quote that never closes") << u"<FONT COLOR=\"FF0000 "_qs + Repeat(u"<BR> x", 200'000)
                                               << QStringList{u"<FONT COLOR=\"FF0000 "_qs} + QStringList(200'000, u" x"_qs);
    QTest::newRow("200,000 quotes that never close") << Repeat(u"<DIV ALIGN='", 200'000)
                                                     << QStringList{Repeat(u"<DIV ALIGN='", 200'000)};
    {
        // The NUL is added as a QChar on its own. Each line ends in a BR, so one empty paragraph
        // follows the 100,000 lines.
        const QString line = u"a"_qs + QChar(0) + u"b\u0001<BR>\r\n"_qs;
        QTest::newRow("NUL and control characters") << Repeat(line, 100'000) << QStringList(100'000, u"ab"_qs) + QStringList{{}};
    }
    {
        const QString line = u"x"_qs + QChar(0xD800) + u"y"_qs + QChar(0xDC00) + QChar(0xD83D) + QChar(0xDE00) + u"<BR>\r\n"_qs;
        QTest::newRow("lone surrogates") << Repeat(line, 100'000)
                                         << QStringList(100'000, u"x\uFFFDy\uFFFD\U0001F600"_qs) + QStringList{{}};
    }
}

// Hostile markup through Ctrl+I: the pane holds what the reader read, the export mirrors it,
// one more import of that export changes nothing, and the window takes the next command.
void TestHostile::import()
{
    QFETCH(QString, markup);
    QFETCH(QStringList, paragraphs);

    const auto window = OpenWindow();
    QTextDocument &book = *window->RichEdit1->document();
    QApplication::clipboard()->setText(markup);
    QTest::keyClick(window->RichEdit1, Qt::Key_I, Qt::ControlModifier);
    // A message may come up for markup the reader objects to. It has to be gone, and the window
    // active again, before the test goes on sending keys to the pane.
    if (window->ImportMessage) {
        QTest::keyClick(window->ImportMessage, Qt::Key_Escape);
        QTRY_VERIFY(!window->ImportMessage);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    const QStringList held = bookcheck::PaneLines(book);
    for (qsizetype i = 0; i < qMin(held.size(), paragraphs.size()); ++i) {
        if (held[i] != paragraphs[i])
            QFAIL(qPrintable(QStringLiteral("paragraph %1 is \"%2\", not \"%3\"")
                                 .arg(i)
                                 .arg(bookcheck::Shorten(held[i]), bookcheck::Shorten(paragraphs[i]))));
    }
    QCOMPARE(held.size(), paragraphs.size());
    QCOMPARE(bookcheck::PaneContentMismatch(book), QString());

    const QString exported = Markup(*window);
    QCOMPARE(bookcheck::MarkupMismatch(book, exported), QString());
    // This is the one row whose markup is already in the exact form the export writes, so import
    // and export together must give it back unchanged.
    if (QTest::currentDataTag() == QByteArrayView("10 MB of markup"))
        QVERIFY(exported == markup);

    // The export reads back as itself.
    window->Bearbeiten1->trigger();
    // The clipboard still holds the export that Markup put there, and with the whole book selected
    // the import replaces it. Nothing may write to the clipboard between that call and Ctrl+I.
    QTest::keyClick(window->RichEdit1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->RichEdit1, Qt::Key_I, Qt::ControlModifier);
    if (window->ImportMessage)
        window->ImportMessage->close();
    QVERIFY(Markup(*window) == exported);

    window->Bearbeiten1->trigger();
    Type(window->RichEdit1, u"Ende"_qs);
    QVERIFY(book.lastBlock().text().endsWith(u"Ende"));
}

// The reader and the insertion alone, on a document nothing lays out.
void TestHostile::importWithoutLayout()
{
    // One million BR tags give one million paragraphs in the import but 1,000,001 blocks in the
    // document, since an empty block follows the last break. That last block adds no BR to the
    // export, which therefore has exactly one million again.
    const QString markup = Repeat(u"<BR>", 1'000'000);
    const BookImport import = ReadBookMarkup(markup);
    QCOMPARE(import.paragraphs.size(), 1'000'000);
    QCOMPARE(import.findingCount(), 0);
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    InsertBookImport(cursor, import);
    cursor.endEditBlock();
    QCOMPARE(document.blockCount(), 1'000'001);
    QVERIFY(BookMarkup(document) == Repeat(u"<BR>\r\n", 1'000'000));
}

void TestHostile::hostileFiles_data()
{
    QTest::addColumn<bool>("commandLine");
    QTest::addColumn<QString>("kind");
    // The whole message, %1 standing for the path as the message quotes it; empty where the
    // file opens.
    QTest::addColumn<QString>("message");

    const QString kept = u" Das Buch bleibt unverändert."_qs;
    const QString notRegular =
        u"„%1“ ist keine gewöhnliche Datei, sondern etwa eine Pipe, ein Socket oder ein Gerät, und wird nicht geöffnet."_qs + kept;
    // The first string is also the key by which hostileFiles() builds the file, so a new kind
    // needs a branch there or the test fails with "no such kind of file". /proc/self/status looks
    // like a regular file of size 0, so neither its type nor its size tells it from the empty file
    // that must open.
    const QList<std::pair<const char *, QString>> kinds{
        {"named pipe", notRegular},
        {"socket", notRegular},
        {"device /dev/zero", notRegular},
        {"/proc/self/status",
         u"„%1“ ist keine gewöhnliche Datei: ihr Inhalt entsteht erst beim Lesen. Sie wird nicht geöffnet."_qs + kept},
        {"directory", u"„%1“ ist ein Ordner, keine Buchdatei."_qs + kept},
        {"symbolic link loop", u"Die Datei „%1“ gibt es nicht."_qs + kept},
        {"growing file",
         u"Die Datei „%1“ hat sich beim Lesen verändert; vielleicht schreibt ein anderes Programm gerade daran. "
         u"Bitte später noch einmal öffnen."_qs + kept},
        {"over the size limit", u"Die Datei „%1“ ist zu groß für ein Buch (mehr als 16 MB)."_qs + kept},
        {"more lines than the pane holds",
         u"Das Buch in der Datei „%1“ ist zu lang für das Fenster: es hätte etwa 250.001 Zeilen, der Editor zeigt "
         u"höchstens 250.000. Bitte teilen Sie es auf mehrere Dateien auf."_qs + kept},
        {"unreadable", u"Keine Berechtigung, die Datei „%1“ zu lesen."_qs + kept},
        // An empty file is an empty book, and opens as one.
        {"0 bytes", QString()},
    };
    for (const bool commandLine : {false, true}) {
        for (const auto &[kind, message] : kinds)
            QTest::addRow("%s, %s", kind, commandLine ? "command line" : "Öffnen") << commandLine << QString::fromUtf8(kind)
                                                                                 << message;
    }
}

// Files that are no book, or that a book file must not be, through "Öffnen" and the command
// line: each gets its message at once and leaves the book as it was.
void TestHostile::hostileFiles()
{
    QFETCH(bool, commandLine);
    QFETCH(QString, kind);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(u"buch.txt"_qs);
    // Kept in the file system's encoding for the POSIX calls, and still naming the file in the
    // temporary folder when path is later pointed at a device.
    const QByteArray name = QFile::encodeName(path);
    int socketFd = -1;
    std::atomic<bool> stop{false};
    std::thread writer;
    // The check macros return from the function on failure, so clean-up cannot wait for its end.
    // The guard is declared after the flag and the thread and thus runs before they are destroyed;
    // destroying a thread that was not joined would end the whole test program.
    const auto cleanup = qScopeGuard([&] {
        stop = true;
        if (writer.joinable())
            writer.join();
        if (socketFd >= 0)
            ::close(socketFd);
    });
    const auto write = [&](const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    if (kind == u"named pipe") {
        // Nothing ever opens the pipe for writing, so a plain blocking open for reading would hang
        // the editor.
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == u"socket") {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // Strictly less leaves room for the terminating NUL, which the zeroed structure already
        // supplies.
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        QCOMPARE(::listen(socketFd, 1), 0);
    } else if (kind == u"device /dev/zero") {
        path = u"/dev/zero"_qs;
    } else if (kind == u"/proc/self/status") {
        path = u"/proc/self/status"_qs;
    } else if (kind == u"directory") {
        QVERIFY(QDir(dir.path()).mkdir(u"buch.txt"_qs));
    } else if (kind == u"symbolic link loop") {
        // The two links point at each other, and both targets are relative to the temporary
        // folder. Following them never reaches a file, which is why the message says that there is
        // none.
        QCOMPARE(::symlink("schleife.txt", name.constData()), 0);
        QCOMPARE(::symlink("buch.txt", QFile::encodeName(dir.filePath(u"schleife.txt"_qs)).constData()), 0);
    } else if (kind == u"growing file") {
        QVERIFY(write(Repeat(u"<BR>\r\n", 100'000).toUtf8()));
        // Another program goes on writing it while the editor reads.
        writer = std::thread([&stop, name] {
            QFile file(QFile::decodeName(name));
            if (!file.open(QIODevice::Append))
                return;
            const QByteArray line("<BR>\r\n");
            // Flushing after each line passes it to the file at once, so the file grows in small
            // steps that another reader can see.
            while (!stop) {
                file.write(line);
                file.flush();
            }
        });
        // Grown once before the editor looks, so the writer is surely under way.
        const qint64 size = QFileInfo(path).size();
        QTRY_VERIFY(QFileInfo(path).size() > size);
    } else if (kind == u"over the size limit") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Setting the length one byte past the limit is enough, and no content has to be written
        // for it.
        QVERIFY(file.resize(MaxBookFileSize + 1));
    } else if (kind == u"more lines than the pane holds") {
        QVERIFY(write(Repeat(u"<BR>\r\n", BookSession::MaxPaneLines + 1).toUtf8()));
    } else if (kind == u"unreadable") {
        QVERIFY(write("<BR>\r\n"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        if (QFile(path).open(QIODevice::ReadOnly))
            QSKIP("permission bits do not stop this user (root)");
    } else if (kind == u"0 bytes") {
        QVERIFY(write(QByteArray()));
    } else {
        QFAIL("no such kind of file");
    }

    const auto window = OpenWindow();
    // Both questions are answered by functions, so no dialog waits for a person. ChoosePath refers
    // to the local path, which is no longer changed from here on.
    window->Session->Ask = [](const QString &, const QStringList &) { return 1; };
    window->Session->ChoosePath = [&path](bool) { return path; };
    // The book now holds unsaved text, so a refusal that lost or altered it would show in the
    // comparison with this export.
    Type(window->RichEdit1, u"Bleibt"_qs);
    const QString before = Markup(*window);
    window->Bearbeiten1->trigger();

    if (commandLine) {
        ShowThenOpen(*window, {path});
    } else {
        window->ffnen1->trigger();
    }
    // No message means that the file must open: the path is taken over and the typed text gives
    // way to the empty book.
    if (message.isEmpty()) {
        QTRY_COMPARE(window->Session->filePath(), QFileInfo(path).absoluteFilePath());
        QVERIFY(!window->Session->Message);
        QCOMPARE(window->RichEdit1->document()->toPlainText(), QString());
        return;
    }
    if (kind == u"growing file") {
        // Whether the writer got in between the editor's look and its last read is up to the
        // scheduler: the file is either refused, or opened as it was at one moment.
        QTRY_VERIFY(window->Session->Message || !window->Session->filePath().isEmpty());
        if (!window->Session->Message) {
            const QTextDocument &book = *window->RichEdit1->document();
            // The file had 100,000 lines before the writer began, so any complete reading has more
            // blocks than that. All its lines are bare breaks, so nothing but white space may
            // appear.
            QVERIFY(book.blockCount() > 100'000);
            QCOMPARE(book.toPlainText().trimmed(), QString());
            return;
        }
    }
    QTRY_VERIFY(window->Session->Message);
    QCOMPARE(window->Session->Message->text(), message.arg(path));
    window->Session->Message->close();
    // A refused file must leave no trace: the same text, still marked as modified, and no path
    // that a later save could write to.
    QCOMPARE(Markup(*window), before);
    QVERIFY(window->RichEdit1->document()->isModified());
    QVERIFY(window->Session->filePath().isEmpty());
}

// A pipe where a crashed editor's copy should be is never waited on: the start goes on with
// an empty book.
void TestHostile::pipeAsRecoveryCopy()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString slot = folder.filePath(u"tot"_qs);
    QVERIFY(QDir().mkpath(slot));
    // A pipe without a writer makes a blocking open for reading wait forever, so a start that
    // opened the copy that way would hang here instead of failing.
    QCOMPARE(::mkfifo(QFile::encodeName(slot + u"/kopie-0"_qs).constData(), 0600), 0);
    const auto window = OpenWindow();
    window->Session->startRecovery(folder.path());
    QVERIFY(window->Session->recovery()->isRunning());
    QVERIFY(window->RichEdit1->document()->isEmpty());
    // Ends the session while its folder still exists; the window was created after the folder and
    // is destroyed before it.
    window->Session->finish();
}

// The class with Q_OBJECT is defined in a source file, so the code moc generates for it has to be
// included after the class, at the end.
BUCH_TEST_MAIN(TestHostile)
#include "tst_hostile.moc"
