#include "richedit.h"

#include "bookpaste.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

RichEdit::RichEdit(QWidget *parent)
    : QTextEdit(parent)
{
}

QPoint RichEdit::CaretPos() const
{
    const QTextDocument *doc = document();
    const int end = textCursor().selectionEnd();
    const QTextBlock block = doc->findBlock(end);
    if (!block.isValid())
        return {};
    // Lays out every block up to this one, so the line counts before it are real.
    doc->documentLayout()->blockBoundingRect(block);
    const int inBlock = end - block.position();
    const QTextLine line = block.layout() ? block.layout()->lineForTextPosition(inBlock) : QTextLine();
    if (!line.isValid())
        return {inBlock, block.firstLineNumber()};
    return {inBlock - line.textStart(), block.firstLineNumber() + line.lineNumber()};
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

void RichEdit::keyPressEvent(QKeyEvent *event)
{
    const bool isTab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (isTab && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Tab only moves the focus; with no other pane to go to it does nothing.
        event->accept();
        return;
    }
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && (event->modifiers() & Qt::ShiftModifier)) {
        // A soft line break has no place in the markup: Shift+Enter ends the paragraph.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text(),
                        event->isAutoRepeat(), ushort(event->count()));
        QTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    if (!isReadOnly() && NeedsCleaning(event->text())) {
        QTextCursor cursor = textCursor();
        cursor.insertText(CleanPlainText(event->text()));
        setTextCursor(cursor);
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void RichEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (!NeedsCleaning(event->commitString())) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent clean(event->preeditString(), event->attributes());
    clean.setCommitString(CleanPlainText(event->commitString()), event->replacementStart(),
                          event->replacementLength());
    QTextEdit::inputMethodEvent(&clean);
    event->setAccepted(clean.isAccepted());
}

void RichEdit::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        emit rewrapped();
}

bool RichEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasHtml() || source->hasText() || source->hasFormat(QStringLiteral("text/markdown"));
}

void RichEdit::insertFromMimeData(const QMimeData *source)
{
    if (isReadOnly() || !source)
        return;
    QTextCursor cursor = textCursor();
    InsertBookMimeData(cursor, *source);
    setTextCursor(cursor);
    ensureCursorVisible();
}
