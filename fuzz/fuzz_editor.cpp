// A byte string read as a sequence of things an author does to the window: typing, Enter,
// deleting, moving and selecting, pasting plain text, HTML and Markdown, every command,
// undo and redo, export, import of any clipboard text, Bearbeiten, the help toggle,
// resizing, the pane's context menu and the spelling menu, with spell checking on. After
// every step the
// edit pane holds only what the markup can carry; after every export the markup, the
// clipboard and the source pane mirror the pane.

#include "bookcheck.h"
#include "fuzzsupport.h"
#include "spellmarks.h"
#include "tform1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolBar>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using fuzzsupport::Fail;
using fuzzsupport::Quiet;

// BUCH_FUZZ_TRACE=1 lists the steps of an input, to read a crash or a broken invariant.
const bool Tracing = qEnvironmentVariableIsSet("BUCH_FUZZ_TRACE");

QString Escaped(const QString &text)
{
    QString out = u"\""_qs;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'\\' && c != u'"')
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out + u'"';
}

// Only the printing depends on Tracing: callers build the string either way, so a trace never
// changes which input bytes a step uses up.
void Trace(const QString &what)
{
    if (Tracing)
        std::fprintf(stderr, "step: %s\n", qPrintable(what));
}

// Builds up to maxUnits UTF-16 units, each chosen by a kind byte. Kinds below 80 index Special, 80
// to 175 give printable ASCII, and the rest take a whole unit from the input. Kind 100, for
// example, gives 100 % 95 = 5, so 0x25, a percent sign. Units are chosen singly, so surrogate
// halves often stand alone.
QString ConsumeText(FuzzedDataProvider &data, std::size_t maxUnits)
{
    // Characters likely to upset a text document: among them U+2028 and U+2029, which Qt uses as
    // line and paragraph separators, U+FDD0 and U+FDD1, which QTextDocument uses internally as
    // frame borders, and U+FFFC, its placeholder for objects. With 51 entries, kinds 51 to 79 wrap
    // round, so the first 29 entries come up twice as often.
    static constexpr char16_t Special[] = {
        0x0000, 0x0009, 0x000A, 0x000D, 0x000B, 0x000C, 0x001B, 0x007F, 0x0085, 0x00A0, 0x00AD, 0x0301,
        0x05D0, 0x05D1, 0x0627, 0x0644, 0x200B, 0x200D, 0x200E, 0x200F, 0x202A, 0x202E, 0x2066, 0x2069,
        0x2028, 0x2029, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00, 0xFDD0, 0xFDD1, 0xFEFF, 0xFFFC,
        0xFFFD, 0xFFFF, u'<', u'>', u'&', u'"', u'*', u'#', u'-', u'`', u'|', u'a', u'Z', u' ', u'\u00e4',
    };
    QString text;
    const std::size_t units = data.ConsumeIntegralInRange<std::size_t>(0, maxUnits);
    // An exhausted provider returns the lowest value of a range, here kind 0 and so U+0000.
    // Without the check on the remaining bytes, a text cut short would be padded with NUL
    // characters.
    for (std::size_t i = 0; i < units && data.remaining_bytes() > 0; ++i) {
        const std::uint8_t kind = data.ConsumeIntegral<std::uint8_t>();
        if (kind < 80)
            text += QChar(Special[kind % std::size(Special)]);
        else if (kind < 176)
            text += QChar(char16_t(0x20 + kind % 0x5F));
        else
            text += QChar(data.ConsumeIntegral<char16_t>());
    }
    return text;
}

// HTML as other programs put it on the clipboard, assembled from pieces that carry what
// the pane must drop or flatten, with text of any kind in between.
QString ConsumeHtml(FuzzedDataProvider &data)
{
    // Pieces are picked independently, so tags seldom balance and tables, lists and comments may
    // stay open to the end. The /dev/zero names stand for resources that must not be loaded:
    // reading that device never reaches an end.
    static constexpr const char16_t *Pieces[] = {
        u"<table border=1>", u"</table>", u"<tr>", u"</tr>", u"<td>", u"</td>", u"<th>",
        u"<td colspan=\"3\" rowspan=\"2\">", u"<table><tr><td><table><tr><td>", u"</td></tr></table>",
        u"<img src=\"/dev/zero\">", u"<img src=\"file:///etc/passwd\" width=\"64\">",
        u"<img src=\"data:image/png;base64,iVBORw0KGgo=\">", u"<img src=\"/dev/zero\" width=\"4000\" height=\"4000\">",
        u"<ul>", u"<ol type=\"a\">", u"<li>", u"</li>", u"</ul>", u"</ol>", u"<dl><dt>", u"<dd>",
        u"<p>", u"</p>", u"<p align=\"center\">", u"<p align=\"right\">", u"<p align=\"justify\">",
        u"<p dir=\"rtl\">", u"<div style=\"text-align:right\">", u"<div style=\"text-align:justify\">", u"</div>",
        u"<font face=\"Arial Black\" color=\"#ff0000\">", u"<font face=\"Daedric\">", u"<font color=\"lime\">",
        u"</font>", u"<span style=\"color:#c0c0c0;font-family:'Courier New'\">", u"<span style=\"font-family:''\">",
        u"</span>", u"<b>", u"</b>", u"<i>", u"<u>", u"<s>", u"<sub>", u"<sup>", u"<h1>", u"</h1>",
        u"<pre>", u"</pre>", u"<code>", u"<blockquote>", u"</blockquote>", u"<hr>", u"<br>", u"<br/>",
        u"<a href=\"file:///dev/zero\">", u"</a>", u"<object data=\"/dev/zero\"></object>",
        u"<style>p { color: red; font-family: Tahoma }</style>", u"<link rel=\"stylesheet\" href=\"/dev/zero\">",
        u"&#x2028;", u"&#8233;", u"&#xFFFC;", u"&#xFDD0;", u"&#xFDD1;", u"&#0;", u"&nbsp;", u"&amp;", u"&lt;",
        u"<!--", u"-->", u"<", u">", u"\n", u"\r\n", u"\t", u"<html><body>", u"</body></html>",
        u"<meta charset=\"utf-8\">", u"<!--StartFragment-->", u"<!--EndFragment-->",
        u"<head>", u"</head>", u"<title>", u"</title>", u"&#1;", u"&#x1B;", u"&#127;", u"&#xD800;",
    };
    QString html;
    const int count = data.ConsumeIntegralInRange(0, 40);
    for (int i = 0; i < count && data.remaining_bytes() > 0; ++i) {
        if (data.ConsumeBool())
            html += QStringView(data.PickValueInArray(Pieces));
        else
            html += ConsumeText(data, 12);
    }
    return html;
}

// Makes plain text, HTML, HTML with a plain text beside it that need not agree with it, or
// Markdown. The caller owns the object until it hands it to the clipboard.
QMimeData *ConsumeMimeData(FuzzedDataProvider &data)
{
    auto *mime = new QMimeData;
    switch (data.ConsumeIntegralInRange(0, 4)) {
    case 0:
        mime->setText(ConsumeText(data, 80));
        break;
    case 1:
        mime->setHtml(ConsumeHtml(data));
        break;
    case 2:
        mime->setHtml(ConsumeHtml(data));
        mime->setText(ConsumeText(data, 20));
        break;
    case 3:
        // A heading, a list item and a table with only a header row, so that the Markdown route
        // also meets structures a book has no markup for.
        mime->setData(QStringLiteral("text/markdown"),
                      (QStringLiteral("# ") + ConsumeText(data, 20) + QStringLiteral("\n\n* ") + ConsumeText(data, 20)
                       + QStringLiteral("\n\n| a | b |\n|---|---|\n"))
                          .toUtf8());
        break;
    default:
        // Raw bytes here, unlike the case above: they need not be valid UTF-8 nor look like
        // Markdown.
        mime->setData(QStringLiteral("text/markdown"), QByteArray::fromStdString(data.ConsumeRandomLengthString(60)));
        break;
    }
    return mime;
}

// Book markup as exports write it and as hands and other programs spoil it, with text of
// any kind in between.
QString ConsumeMarkup(FuzzedDataProvider &data)
{
    // Besides whole tags there are open beginnings such as a FONT or DIV without its closing
    // bracket or quote. What follows one of these, text or another piece, then falls inside the
    // tag. Lower case, unquoted values and odd attributes stand in for markup typed by hand.
    static constexpr const char16_t *Pieces[] = {
        u"<BR>\r\n", u"<BR>", u"<br/>", u"<DIV ALIGN=\"CENTER\">", u"<DIV ALIGN=\"RIGHT\">", u"<div align=left>",
        u"<DIV ALIGN=JUSTIFY>", u"<DIV>", u"</DIV>", u"<FONT COLOR=\"CCCCCC\" FACE=\"5\">",
        u"<FONT COLOR=\"00FF00\" FACE=\"2\">", u"<font color=#ff0000>", u"<FONT FACE=\"9\" SIZE=3>",
        u"<FONT COLOR=\"123456\">", u"</FONT>", u"</FONT></DIV><BR>\r\n", u"<FONT ", u"<DIV ALIGN=\"", u"<",
        u"\"", u"'", u">", u"\r\n", u"\n", u"\r", u"&amp;", u"<IMG SRC=\"test.dds\" WIDTH=\"128\" HEIGHT=\"128\">",
    };
    QString markup;
    const int count = data.ConsumeIntegralInRange(0, 40);
    for (int i = 0; i < count && data.remaining_bytes() > 0; ++i) {
        if (data.ConsumeBool())
            markup += QStringView(data.PickValueInArray(Pieces));
        else
            markup += ConsumeText(data, 12);
    }
    return markup;
}

// Paired freely with MoveModifiers in step(), which makes 32 key strokes; those with Shift extend
// the selection instead of only moving the caret.
constexpr Qt::Key MoveKeys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up,     Qt::Key_Down,
                                Qt::Key_Home, Qt::Key_End,   Qt::Key_PageUp, Qt::Key_PageDown};
constexpr Qt::KeyboardModifiers MoveModifiers[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                                   Qt::ControlModifier | Qt::ShiftModifier};

// One input's run over the shared window. It holds references only, so the window and the provider
// must outlive it. The methods draw their choices from data as they go, so adding, dropping or
// reordering a draw changes what the later bytes of a stored input mean.
struct Session {
    TForm1 &window;
    FuzzedDataProvider &data;

    QTextDocument &book() const { return *window.RichEdit1->document(); }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
    {
        Trace(QStringLiteral("key %1 %2").arg(QKeySequence(QKeyCombination(modifiers, key)).toString(), Escaped(text)));
        QTest::sendKeyEvent(QTest::Click, window.RichEdit1, key, text, modifiers);
    }

    // Enters one text in one of three ways. In the key by key way, ASCII letters and digits get
    // their real key code, as Qt::Key uses the upper case ASCII value ('a' goes out as 0x41,
    // Key_A). Other characters go out as Key_unknown and are carried by the event's text alone, a
    // surrogate pair as two events.
    void type()
    {
        const QString text = ConsumeText(data, 24);
        if (data.ConsumeBool()) {
            // One key a character, as a keyboard sends them.
            for (const QChar c : text)
                key(c.isLetterOrNumber() && c.unicode() < 0x80 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown,
                    Qt::NoModifier, QString(c));
        } else if (data.ConsumeBool()) {
            // A whole word at once, as some keyboards and remote tools send it.
            key(Qt::Key_unknown, Qt::NoModifier, text);
        } else {
            // An input method committing text, now and then over what it just wrote.
            const QString preedit = data.ConsumeBool() ? ConsumeText(data, 4) : QString();
            QInputMethodEvent event(preedit, {});
            const int start = data.ConsumeIntegralInRange(-4, 0);
            const int length = data.ConsumeIntegralInRange(0, 4);
            // The start counts from the caret: start -2 with length 4 replaces two characters
            // before it and two after it. Near either end of the book the range can reach past the
            // text.
            event.setCommitString(text, start, length);
            Trace(QStringLiteral("input method: commit %1 over %2+%3, preedit %4")
                      .arg(Escaped(text)).arg(start).arg(length).arg(Escaped(preedit)));
            QApplication::sendEvent(window.RichEdit1, &event);
            return;
        }
        Trace(QStringLiteral("type %1").arg(Escaped(text)));
    }

    // The centre of the caret's rectangle at a document position, in viewport coordinates. It
    // holds only for the current scroll position and layout, and lies outside the viewport when
    // that part of the book is scrolled away.
    QPoint pointAt(int position)
    {
        QTextCursor cursor(&book());
        cursor.setPosition(position);
        return window.RichEdit1->cursorRect(cursor).center();
    }

    // A click puts the caret, a Shift+click extends the selection, either way round.
    void select()
    {
        // characterCount() includes the closing paragraph separator, so an empty book has 1 and
        // the only position is 0; "abc" has 4, and position 3 is behind the c.
        const int last = book().characterCount() - 1;
        const int anchor = data.ConsumeIntegralInRange(0, last);
        const int position = data.ConsumeIntegralInRange(0, last);
        Trace(QStringLiteral("click at %1, Shift+click at %2").arg(anchor).arg(position));
        QWidget *viewport = window.RichEdit1->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, pointAt(anchor));
        // The second point is worked out after the first click, so it is still right if that click
        // scrolled the pane.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, pointAt(position));
    }

    void paste()
    {
        QMimeData *mime = ConsumeMimeData(data);
        // Traced before setMimeData(), which passes ownership of the object to the clipboard.
        for (const QString &format : mime->formats())
            Trace(QStringLiteral("paste %1: %2").arg(format, Escaped(QString::fromUtf8(mime->data(format)))));
        QApplication::clipboard()->setMimeData(mime);
        if (data.ConsumeBool())
            window.RichEdit1->paste();
        else
            key(Qt::Key_V, Qt::ControlModifier);
    }

    void command()
    {
        // Gathers the toolbar and colour actions into one list. ToolButton5 is always in it, so
        // the index range below is never empty.
        QList<QAction *> actions{window.ToolButton5};
        for (QAction *action : window.AlignmentButtons)
            actions.append(action);
        for (QAction *action : window.FontButtons)
            actions.append(action);
        for (QAction *action : window.ColorItems)
            actions.append(action);
        QAction *action = actions[data.ConsumeIntegralInRange<qsizetype>(0, actions.size() - 1)];
        QWidget *button = window.ToolBar1->widgetForAction(action);
        Trace(QStringLiteral("command %1").arg(action->objectName()));
        // widgetForAction() gives null for an action that has no widget in the toolbar; such an
        // action can only be triggered. Where a button exists, a real click tests the mouse route
        // too.
        if (button && data.ConsumeBool())
            QTest::mouseClick(button, Qt::LeftButton);
        else
            action->trigger();
    }

    void exportBook()
    {
        // A copy, so the pane setting another cursor leaves it alone; it is compared with the
        // pane's cursor at the end.
        const QTextCursor before = window.RichEdit1->textCursor();
        // A marker in place of the old content: an export that fails to write the clipboard then
        // shows up as a mismatch, instead of passing on the markup of an earlier export.
        QApplication::clipboard()->setText(QStringLiteral("not exported"));
        Trace(QStringLiteral("export"));
        switch (data.ConsumeIntegralInRange(0, 2)) {
        case 0:
            window.Exportieren1->trigger();
            break;
        case 1:
            window.ToolButton17->trigger();
            break;
        default:
            window.Exportieren1Click();
            break;
        }
        const QString markup = QApplication::clipboard()->text();
        if (const QString error = bookcheck::MarkupMismatch(book(), markup); !error.isEmpty())
            Fail(QStringLiteral("export: ") + error);
        if (const QString error = bookcheck::SourcePaneMismatch(*window.Memo1->document(), markup); !error.isEmpty())
            Fail(QStringLiteral("source pane: ") + error);
        // isVisibleTo() asks whether the pane would show if the window did, so the answer does not
        // depend on the window itself being on screen.
        if (!window.Memo1->isVisibleTo(&window))
            Fail(QStringLiteral("source pane hidden after export"));
        const QTextCursor after = window.RichEdit1->textCursor();
        // Anchor and position are compared separately, so a selection that keeps its range but
        // swaps its ends counts as moved.
        if (after.anchor() != before.anchor() || after.position() != before.position())
            Fail(QStringLiteral("export moved the caret"));
    }

    // The pane's context menu at a point of the book, one of its items chosen (the menu is
    // built, not shown: a modal menu would wait for a click).
    void contextMenu()
    {
        const int position = data.ConsumeIntegralInRange(0, book().characterCount() - 1);
        // The menu belongs to this method and is destroyed at its end, after the chosen item has
        // been triggered.
        const std::unique_ptr<QMenu> menu(window.RichEdit1->createContextMenu(pointAt(position)));
        QList<QAction *> items;
        for (QAction *item : menu->actions()) {
            // Separators and disabled items are left out, as an author could not choose them
            // either.
            if (!item->isSeparator() && item->isEnabled())
                items.append(item);
        }
        if (items.isEmpty())
            return;
        QAction *item = items[data.ConsumeIntegralInRange<qsizetype>(0, items.size() - 1)];
        Trace(QStringLiteral("context menu at %1: %2").arg(position).arg(Escaped(item->text())));
        item->trigger();
    }

    void spelling()
    {
        switch (data.ConsumeIntegralInRange(0, 3)) {
        case 0:
            Trace(QStringLiteral("spell checking on/off"));
            window.Rechtschreibungprfen1->trigger();
            break;
        case 1:
            if (!window.LanguageItems.isEmpty()) {
                QAction *item =
                    window.LanguageItems[data.ConsumeIntegralInRange<qsizetype>(0, window.LanguageItems.size() - 1)];
                Trace(QStringLiteral("language %1").arg(item->text()));
                item->trigger();
            }
            break;
        default:
            Trace(QStringLiteral("idle"));
            // Lets work waiting in the event loop run. Most steps do not do this, so checkMarks()
            // meets marks that are still behind the text as well as settled ones.
            QCoreApplication::processEvents();
            break;
        }
    }

    // Marks lie inside their paragraph; once checking has caught up, only on words the
    // checker rejects.
    void checkMarks()
    {
        SpellMarks *marks = SpellMarks::of(window.RichEdit1);
        // Until checking has caught up, a mark may still belong to an older text, so only its
        // place is tested then, not its word.
        const bool settled = marks->isIdle();
        for (QTextBlock block = book().begin(); block.isValid(); block = block.next()) {
            const QString text = block.text();
            for (const auto &[start, length] : marks->marksOf(block)) {
                // Tested before the word is cut out below, because sliced() needs a range inside
                // the text. In a paragraph of 4 characters 0+4 passes and 1+4 fails.
                if (start < 0 || length <= 0 || start + length > text.size())
                    Fail(QStringLiteral("mark %1+%2 outside paragraph %3").arg(start).arg(length).arg(block.blockNumber()));
                if (settled && !marks->checker().isMisspelled(QStringView(text).sliced(start, length)))
                    Fail(QStringLiteral("mark on a correct word in paragraph %1").arg(block.blockNumber()));
            }
        }
    }

    void importBook()
    {
        const QString markup = ConsumeMarkup(data);
        Trace(QStringLiteral("import %1").arg(Escaped(markup)));
        // Distinguishes a clipboard with nothing on it from one that holds an empty text; both are
        // ways to import nothing.
        if (markup.isEmpty() && data.ConsumeBool())
            QApplication::clipboard()->clear();
        else
            QApplication::clipboard()->setText(markup);
        if (data.ConsumeBool())
            key(Qt::Key_I, Qt::ControlModifier);
        else
            window.Importieren1->trigger();
        // Only an import with some markup must switch to editing; for an empty one no result is
        // demanded here.
        if (!markup.isEmpty()) {
            if (window.Memo1->isVisibleTo(&window))
                Fail(QStringLiteral("source pane still shown after import"));
            if (!window.ToolButton16->isChecked())
                Fail(QStringLiteral("Bearbeiten not down after import"));
        }
        // The message waits for the author; the next step is the author's answer.
        if (window.ImportMessage) {
            window.ImportMessage->close();
            // Shortcuts act in the active window, so the main window is made active again for the
            // key strokes of later steps.
            window.activateWindow();
        }
    }

    void step()
    {
        // The number of cases is the weighting: typing has 3 of 23, while pasting, commands and
        // exporting have 2 each. A byte of 30 gives 30 % 23 = 7, a paste. Another range would give
        // the bytes of stored inputs other steps.
        switch (data.ConsumeIntegralInRange(0, 22)) {
        case 0:
        case 1:
        case 2:
            type();
            break;
        case 3:
            // With Shift, a stock QTextEdit puts in the line separator U+2028 rather than a new
            // paragraph, so both kinds of line end are tried.
            key(data.ConsumeBool() ? Qt::Key_Return : Qt::Key_Enter,
                data.ConsumeBool() ? Qt::ShiftModifier : Qt::NoModifier, QStringLiteral("\r"));
            break;
        case 4:
            key(data.ConsumeBool() ? Qt::Key_Backspace : Qt::Key_Delete,
                data.ConsumeBool() ? Qt::ControlModifier : Qt::NoModifier);
            break;
        case 5:
            key(data.PickValueInArray(MoveKeys), data.PickValueInArray(MoveModifiers));
            break;
        case 6:
            if (data.ConsumeBool())
                select();
            else
                key(Qt::Key_A, Qt::ControlModifier);
            break;
        case 7:
        case 8:
            paste();
            break;
        case 9:
        case 10:
            command();
            break;
        case 11:
            key(Qt::Key_Z, Qt::ControlModifier);
            break;
        case 12:
            // Both usual redo shortcuts, since platforms differ in which of them is bound.
            if (data.ConsumeBool())
                key(Qt::Key_Y, Qt::ControlModifier);
            else
                key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        case 13:
        case 14:
            exportBook();
            break;
        case 15:
            Trace(QStringLiteral("Bearbeiten"));
            if (data.ConsumeBool())
                window.Bearbeiten1->trigger();
            else
                window.ToolButton16->trigger();
            if (window.Memo1->isVisibleTo(&window))
                Fail(QStringLiteral("source pane still shown after Bearbeiten"));
            break;
        case 16:
            Trace(QStringLiteral("help"));
            window.ToolButton7->trigger();
            if (window.RichEdit2->isVisibleTo(&window) != window.ToolButton7->isChecked())
                Fail(QStringLiteral("help pane and its button disagree"));
            break;
        case 17: {
            // Sizes down to nothing are asked for; Qt holds the window to its minimum size.
            const QSize size(data.ConsumeIntegralInRange(0, 2400), data.ConsumeIntegralInRange(0, 1800));
            Trace(QStringLiteral("resize %1x%2").arg(size.width()).arg(size.height()));
            window.resize(size);
            // Lets the new layout take effect before the checks at the end of the step.
            QCoreApplication::processEvents();
            break;
        }
        case 18:
            key(data.ConsumeBool() ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier);
            break;
        case 19:
            contextMenu();
            break;
        case 20:
            spelling();
            break;
        case 21:
            importBook();
            break;
        default:
            key(data.ConsumeBool() ? Qt::Key_E : Qt::Key_B, Qt::ControlModifier);
            break;
        }
        // Guarded here as well as in Trace(), as copying and escaping the whole book after each
        // step would be costly for nothing.
        if (Tracing) {
            const QTextCursor cursor = window.RichEdit1->textCursor();
            Trace(QStringLiteral("  pane %1 (%2 positions), caret %3..%4%5")
                      .arg(Escaped(book().toRawText()))
                      .arg(book().characterCount())
                      .arg(cursor.anchor())
                      .arg(cursor.position())
                      .arg(cursor.block().isValid() ? QString() : QStringLiteral(" in no paragraph")));
        }
        // Runs after every step, whatever it was, so a breach is reported at the step that caused
        // it and not at a later export.
        if (const QString error = bookcheck::PaneContentMismatch(book()); !error.isEmpty())
            Fail(error);
        checkMarks();
    }
};

// Set once in LLVMFuzzerInitialize and shared by all inputs; anything an input can change in the
// window must be put back by Reset().
TForm1 *Window = nullptr;
QSize StartSize;

// Back to a fresh window: one window serves every input, as building one per input would
// cost most of the time.
void Reset(TForm1 &window)
{
    if (window.ImportMessage)
        window.ImportMessage->close();
    // The text and its undo history go together: with the history left, an undo in the next input
    // could bring back text from this one.
    window.RichEdit1->clear();
    window.RichEdit1->document()->clearUndoRedoStacks();
    // clear() keeps the typing format when the caret is already at the start, so a colour or font
    // chosen in an empty pane would otherwise carry over to the next input.
    window.RichEdit1->setCurrentCharFormat(QTextCharFormat());
    window.Memo1->clear();
    window.Memo1->hide();
    // setChecked() does not emit triggered, so the panes that go with these buttons are shown or
    // hidden explicitly.
    window.ToolButton7->setChecked(false);
    window.RichEdit2->hide();
    window.ToolButton16->setChecked(false);
    window.ToolButton17->setChecked(false);
    window.resize(StartSize);
    // Spell checking on, in the first dictionary's language, as the window starts.
    if (window.Rechtschreibungprfen1->isEnabled() && !window.Rechtschreibungprfen1->isChecked())
        window.Rechtschreibungprfen1->trigger();
    // An earlier input may have picked another language. Where no de_DE item exists, the language
    // stays as it is.
    for (QAction *item : std::as_const(window.LanguageItems)) {
        if (item->data().toString() == u"de_DE" && !item->isChecked())
            item->trigger();
    }
    window.activateWindow();
    window.RichEdit1->setFocus();
    QApplication::clipboard()->clear();
    // Works off events still queued from the last input and from the changes above, before the
    // first step of the new one.
    QCoreApplication::processEvents();
    window.RichEditChange();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The environment has to be set before the application object exists, as Qt picks its platform
    // plugin while constructing it. Offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    qInstallMessageHandler(Quiet);
    // Qt gets arguments of its own, so it never reads or removes the fuzzer's.
    static int argc = 1;
    static char name[] = "fuzz_editor";
    // QApplication keeps references to argc and argv, so they are static and outlive this call.
    static char *argv[] = {name, nullptr};
    // Never deleted, like the window after it: both serve until the process ends. The order
    // matters, as no widget may be created before the application.
    new QApplication(argc, argv);
    Window = new TForm1;
    // Taken before show(), so Reset() returns to the size the window was built with.
    StartSize = Window->size();
    Window->show();
    return 0;
}

// Resets first, so that the outcome depends on this input's bytes and not on the inputs before it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    Reset(*Window);
    FuzzedDataProvider data(bytes, size);
    Session session{*Window, data};
    // Stops when the bytes run out; the limit of 256 steps bounds the time a long input can take.
    for (int steps = 0; steps < 256 && data.remaining_bytes() > 0; ++steps)
        session.step();
    // Checks the final state even if no step exported. An empty input makes no steps and so checks
    // the export of a fresh window, through the first route, as an exhausted provider returns 0.
    session.exportBook();
    return 0;
}
