/*
 * Turns a misspelled word under the point of a context menu into menu entries, and a chosen entry
 * into an edit of the book. The pane's signal starts it, the marks say which word lies there, and
 * their checker supplies the suggestions. Each entry carries the word's positions and text by
 * value, because it fires after the building has returned and has to prove that its word still
 * stands there.
 */
#include "spellmenu.h"

#include "accessletters.h"
#include "bookdocument.h"
#include "bookpaste.h"
#include "booksearch.h"
#include "richedit.h"
#include "spellmarks.h"

#include <QAction>
#include <QMenu>
#include <QTextCursor>
#include <QTextDocument>

SpellMenu::SpellMenu(RichEdit *edit, SpellMarks *marks)
    : QObject(edit)
    , m_edit(edit)
    , m_marks(marks)
{
    connect(edit, &RichEdit::contextMenuCreated, this, &SpellMenu::addSuggestions);
}

void SpellMenu::addSuggestions(QMenu *menu, const QPoint &viewportPos)
{
    const int position = m_edit->cursorForPosition(viewportPos).position();
    const auto word = m_marks->misspelledAt(position);
    if (!word || m_edit->isReadOnly())
        return;
    const int start = word->first;
    const int end = word->second;
    QTextCursor cursor(m_edit->document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    const QString misspelled = cursor.selectedText();
    // The old first entry is the fixed anchor: inserting each item before it keeps the suggestions
    // in the checker's order. In an empty menu it is null, and insertAction then appends, giving
    // the same order.
    QAction *before = menu->actions().value(0);
    const QStringList suggestions = m_marks->checker().suggestions(misspelled, MaxSuggestions);
    // Each suggestion takes the first of its letters that no entry of the menu has taken.
    const QString ignoreCaption = QStringLiteral("&Ignorieren");
    // The ignore entry's letter is reserved here although it is inserted last, so no suggestion
    // can claim it first.
    QString used = UsedAccessLetters(*menu) + AccessLetter(ignoreCaption);
    for (const QString &suggestion : suggestions) {
        auto *item = new QAction(WithFreeAccessLetter(suggestion, used), menu);
        connect(item, &QAction::triggered, this,
                [this, start, end, misspelled, suggestion] { replaceWord(start, end, misspelled, suggestion); });
        menu->insertAction(before, item);
    }
    if (suggestions.isEmpty()) {
        auto *none = new QAction(QStringLiteral("(keine Vorschläge)"), menu);
        none->setEnabled(false);
        menu->insertAction(before, none);
    }
    auto *ignore = new QAction(ignoreCaption, menu);
    // With the marks as receiver, the connection ends when they are destroyed, so the captured
    // pointer can't outlive them.
    connect(ignore, &QAction::triggered, m_marks, [marks = m_marks, misspelled] { marks->ignoreWord(misspelled); });
    menu->insertAction(before, ignore);
    menu->insertSeparator(before);
}

void SpellMenu::replaceWord(int start, int end, const QString &expected, const QString &replacement)
{
    // The book may have changed since the menu was made: replace only the word it offered.
    QTextDocument *document = m_edit->document();
    // characterCount includes the final paragraph separator: a book holding "abc" counts 4, and
    // the last valid end is 3.
    if (m_edit->isReadOnly() || start < 0 || end <= start || end > document->characterCount() - 1)
        return;
    QTextCursor cursor(document);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // A letter typed ahead of the word shifts it, so the old range selects other text and nothing
    // is replaced.
    if (cursor.selectedText() != expected)
        return;
    cursor.beginEditBlock();
    ReplaceKeepingFormat(cursor, start, end, CleanPlainText(replacement));
    SealUndoStep(*document);
    cursor.endEditBlock();
    m_edit->setTextCursor(cursor);
}
