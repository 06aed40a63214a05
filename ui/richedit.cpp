#include "richedit.h"

#include "bookpaste.h"
#include "booksession.h"
#include "panelimit.h"
#include "busycursor.h"
#include "displaylines.h"
#include "panetext.h"

#include <QAbstractTextDocumentLayout>
#include <QAbstractUndoItem>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextOption>


namespace {

// Redo as authors from Windows know it, beside the desktop's own key.
constexpr QKeyCombination RedoKey(Qt::ControlModifier, Qt::Key_Y);

} // namespace

// What is typed into an empty paragraph takes the character format the toolkit keeps at the end
// of the paragraph before, so a change of it starts there; for the first paragraph the toolkit
// keeps it outside the text and records no undo step for it. This step sets the format itself,
// so that undo and redo restore it for the first paragraph too, and tells the pane which
// paragraph changed.
class RichEdit::EmptyParagraphStep : public QAbstractUndoItem
{
public:
    EmptyParagraphStep(RichEdit *pane, int position, const QTextCharFormat &before, const QTextCharFormat &after)
        : m_document(pane->document())
        , m_pane(pane)
        , m_position(position)
        , m_before(before)
        , m_after(after)
    {
    }

    void undo() override { apply(m_before); }
    void redo() override { apply(m_after); }

private:
    void apply(const QTextCharFormat &format)
    {
        QTextCursor cursor(m_document);
        cursor.setPosition(m_position);
        cursor.setBlockCharFormat(format);
        if (m_pane)
            m_pane->m_steppedParagraph = m_position;
    }

    // The document owns the step.
    QTextDocument *m_document;
    QPointer<RichEdit> m_pane;
    int m_position;
    QTextCharFormat m_before;
    QTextCharFormat m_after;
};

RichEdit::RichEdit(QWidget *parent)
    : QTextEdit(parent)
{
    m_lines = new DisplayLines(document());
    // A paragraph with no alignment of its own is left-aligned in the markup whatever its
    // direction, so it is drawn at the left too.
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    document()->setDefaultTextOption(option);
}

QPoint RichEdit::CaretPos()
{
    return m_lines->positionOf(textCursor().selectionEnd());
}

void RichEdit::setReservedShortcuts(const QList<QKeySequence> &shortcuts)
{
    m_reservedShortcuts = shortcuts;
}

bool RichEdit::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
        if (m_reservedShortcuts.contains(pressed)) {
            // Left unaccepted, the key goes to the window's shortcut instead of the text.
            event->ignore();
            return true;
        }
    }
    return QTextEdit::event(event);
}

void RichEdit::finishComposition()
{
    const auto composing = [this] {
        const QTextLayout *layout = textCursor().block().layout();
        return layout && !layout->preeditAreaText().isEmpty();
    };
    if (!composing())
        return;
    QGuiApplication::inputMethod()->commit();
    if (!composing())
        return;
    // No input method took the text back: drop it, as the toolkit does on a click.
    QTextLayout *layout = textCursor().block().layout();
    layout->setPreeditArea(-1, QString());
    layout->clearFormats();
}

void RichEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta &&
        key != Qt::Key_AltGr)
        finishComposition();
    const bool undoKey = event == QKeySequence::Undo;
    if (!isReadOnly() && (undoKey || event == QKeySequence::Redo || event->keyCombination() == RedoKey)) {
        stepHistory(undoKey);
        event->accept();
        return;
    }
    const bool isTab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (isTab && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Tab only moves the focus; with no other pane to go to it does nothing.
        event->accept();
        return;
    }
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && !isReadOnly() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Enter, with or without Shift, always ends the paragraph: a soft line break has no
        // place in the markup, and the toolkit would otherwise only reset an empty aligned
        // paragraph instead of ending it.
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        cursor.insertBlock(cursor.blockFormat(), cursor.charFormat());
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    // Editing keys and shortcuts carry a control character first; the toolkit inserts
    // nothing for them and acts on the key. A tab first is inserted, with all that follows it.
    const QString text = event->text();
    const bool editingKey =
        !text.isEmpty() && text[0] != u'\t' && (text[0].unicode() < 0x20 || text[0].unicode() == 0x7F);
    if (!isReadOnly() && !editingKey && (NeedsCleaning(text) || MayCompose(text))) {
        QTextCursor cursor = textCursor();
        const QString clean = CleanPlainText(text);
        const std::optional<QString> joined = cursor.hasSelection() ? std::nullopt : composedWithBefore(clean);
        if (joined) {
            // A combining mark typed after its letter becomes one character with it.
            const QTextCharFormat format = cursor.charFormat();
            cursor.beginEditBlock();
            cursor.setPosition(cursor.position() - characterBeforeLength(cursor), QTextCursor::KeepAnchor);
            cursor.insertText(*joined, format);
            cursor.endEditBlock();
        } else {
            cursor.insertText(clean);
        }
        setTextCursor(cursor);
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

int RichEdit::characterBeforeLength(const QTextCursor &cursor) const
{
    if (cursor.positionInBlock() == 0)
        return 0;
    const int position = cursor.position();
    return position >= 2 && document()->characterAt(position - 1).isLowSurrogate()
                   && document()->characterAt(position - 2).isHighSurrogate()
               ? 2
               : 1;
}

std::optional<QString> RichEdit::composedWithBefore(const QString &text) const
{
    const QTextCursor cursor = textCursor();
    const int before = characterBeforeLength(cursor);
    if (before == 0 || text.isEmpty() || !MayCompose(text))
        return std::nullopt;
    QString joined;
    for (int i = before; i > 0; --i)
        joined += document()->characterAt(cursor.position() - i);
    joined += text;
    std::optional<QString> composed = ComposedText(joined);
    // Only a change that reaches back into the character before is a joining.
    if (!composed || composed->startsWith(QStringView(joined).left(before)))
        return std::nullopt;
    return composed;
}

void RichEdit::mergeEmptyParagraphCharFormat(const QTextCharFormat &format)
{
    QTextCursor cursor = textCursor();
    const QTextCharFormat before = cursor.blockCharFormat();
    cursor.beginEditBlock();
    cursor.mergeBlockCharFormat(format);
    document()->appendUndoItem(new EmptyParagraphStep(this, cursor.block().position(), before, cursor.blockCharFormat()));
    cursor.endEditBlock();
}

void RichEdit::stepHistory(bool back)
{
    // Undoing or redoing a big import or paste takes long on this thread.
    emit changeStarting();
    const BusyCursor busy;
    const int characters = document()->characterCount();
    int changedFrom = -1;
    const QMetaObject::Connection watch =
        connect(document(), &QTextDocument::contentsChange, this, [&changedFrom](int from, int, int) {
            changedFrom = changedFrom < 0 ? from : qMin(changedFrom, from);
        });
    m_steppedParagraph = -1;
    back ? undo() : redo();
    disconnect(watch);
    // A format change taken back or made again leaves the text as it was, yet the toolkit puts
    // the caret after the paragraph it changed; it goes to the change's start instead.
    QTextCursor cursor = textCursor();
    if (m_steppedParagraph >= 0) {
        // Into the empty paragraph, without the format the caret held for typing before.
        cursor.setPosition(m_steppedParagraph);
        setTextCursor(cursor);
        m_steppedParagraph = -1;
    } else if (changedFrom >= 0 && document()->characterCount() == characters && !cursor.hasSelection()
        && document()->findBlock(cursor.position()) != document()->findBlock(changedFrom)) {
        cursor.setPosition(qMin(changedFrom, characters - 1));
        setTextCursor(cursor);
    }
    ensureCursorVisible();
    emit historyStepped();
}

void RichEdit::inputMethodEvent(QInputMethodEvent *event)
{
    QString commit = NeedsCleaning(event->commitString()) || MayCompose(event->commitString())
                         ? CleanPlainText(event->commitString())
                         : event->commitString();
    int start = event->replacementStart();
    int length = event->replacementLength();
    if (!commit.isEmpty() || length > 0)
        keepPairsWhole(start, length);
    if (start == 0 && length == 0 && !textCursor().hasSelection()) {
        // A combining mark committed after its letter replaces the letter, joined with it.
        if (const std::optional<QString> joined = composedWithBefore(commit)) {
            const int before = characterBeforeLength(textCursor());
            commit = *joined;
            start = -before;
            length = before;
        }
    }
    if (commit == event->commitString() && start == event->replacementStart()
        && length == event->replacementLength()) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent clean(event->preeditString(), event->attributes());
    clean.setCommitString(commit, start, length);
    QTextEdit::inputMethodEvent(&clean);
    event->setAccepted(clean.isAccepted());
}

// An input method counts its replacement from the caret, and may start or end it between the
// halves of a surrogate pair, which would leave half a character in the book. A replacement
// then takes the whole character; an insertion goes after it.
void RichEdit::keepPairsWhole(int &start, int &length) const
{
    // The toolkit removes the selection first and counts from where it began.
    const QTextCursor cursor = textCursor();
    const int base = cursor.selectionStart();
    const int removed = cursor.selectionEnd() - base;
    const QTextDocument *book = document();
    const auto splitsPair = [&](int position) {
        const auto at = [&](int p) { return book->characterAt(p < base ? p : p + removed); };
        return position > 0 && at(position - 1).isHighSurrogate() && at(position).isLowSurrogate();
    };
    int from = base + start;
    int to = from + length;
    if (length == 0) {
        if (splitsPair(from))
            to = ++from;
    } else {
        if (splitsPair(from))
            --from;
        if (splitsPair(to))
            ++to;
    }
    start = from - base;
    length = to - from;
}

bool RichEdit::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        // The pane re-wraps its text after this event, so tell once that is done.
        if (resize->size().width() != resize->oldSize().width())
            QMetaObject::invokeMethod(this, &RichEdit::rewrapped, Qt::QueuedConnection);
    }
    return QTextEdit::viewportEvent(event);
}

bool RichEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasHtml() || source->hasText() || source->hasFormat(QStringLiteral("text/markdown"));
}

void RichEdit::insertFromMimeData(const QMimeData *source)
{
    if (isReadOnly() || !source)
        return;
    finishComposition();
    emit changeStarting();
    const BusyCursor busy;
    QTextCursor cursor = textCursor();
    // A paste the pane cannot hold is refused before it changes anything.
    const auto fits = [&](const QList<qsizetype> &pieces, qsizetype unbreakable) {
        if (unbreakable > MaxUnbreakableRun)
            return QStringLiteral("Der eingefügte Text enthält %1 Das Buch bleibt unverändert.")
                .arg(UnbreakableReason(unbreakable));
        const qsizetype lines = PaneLinesAfterInsert(*document(), cursor.selectionStart(), cursor.selectionEnd(), pieces);
        return lines > BookSession::MaxPaneLines ? InsertRefusal(lines) : QString();
    };
    if (const QString refusal = InsertBookMimeData(cursor, *source, fits); !refusal.isEmpty()) {
        emit insertRefused(refusal);
        return;
    }
    setTextCursor(cursor);
    ensureCursorVisible();
}

void RichEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // A menu from the keyboard comes to the pane itself, a click's through its viewport.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? viewport()->mapFrom(this, event->pos())
                                                                      : event->pos();
    QMenu *menu = createContextMenu(at);
    menu->exec(event->globalPos());
    delete menu;
    event->accept();
}

QMenu *RichEdit::createContextMenu(const QPoint &viewportPos)
{
    auto *menu = new QMenu(this);
    const bool selection = textCursor().hasSelection();
    const bool editable = !isReadOnly();
    const auto add = [&](const QString &text, QKeySequence::StandardKey key, bool enabled, auto slot) {
        QAction *item = menu->addAction(text);
        item->setShortcut(key);
        item->setShortcutContext(Qt::WidgetShortcut);
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, slot);
        return item;
    };
    add(QStringLiteral("&Rückgängig"), QKeySequence::Undo, editable && document()->isUndoAvailable(),
        [this] { stepHistory(true); });
    QAction *redoItem = add(QStringLiteral("&Wiederherstellen"), QKeySequence::Redo,
                            editable && document()->isRedoAvailable(), [this] { stepHistory(false); });
    const QList<QKeySequence> redoKeys{QKeySequence(RedoKey), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)};
    redoItem->setShortcuts(redoKeys);
    // The menu shows one key of an item; both are named.
    QStringList redoNames;
    for (const QKeySequence &key : std::as_const(redoKeys))
        redoNames.append(key.toString(QKeySequence::NativeText));
    redoItem->setText(redoItem->text() + u'\t' + redoNames.join(QStringLiteral(", ")));
    menu->addSeparator();
    add(QStringLiteral("A&usschneiden"), QKeySequence::Cut, editable && selection, &QTextEdit::cut);
    add(QStringLiteral("&Kopieren"), QKeySequence::Copy, selection, &QTextEdit::copy);
    add(QStringLiteral("&Einfügen"), QKeySequence::Paste, editable && canPaste(), &QTextEdit::paste);
    add(QStringLiteral("&Löschen"), QKeySequence::Delete, editable && selection, [this] {
        QTextCursor cursor = textCursor();
        cursor.removeSelectedText();
        setTextCursor(cursor);
    });
    menu->addSeparator();
    add(QStringLiteral("Alles &auswählen"), QKeySequence::SelectAll, !document()->isEmpty(), &QTextEdit::selectAll);
    emit contextMenuCreated(menu, viewportPos);
    return menu;
}
