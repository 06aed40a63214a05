#pragma once

#include <QKeySequence>
#include <QList>
#include <QPoint>
#include <QTextEdit>

#include <optional>

class DisplayLines;
class QMenu;
class QTextCharFormat;

// The edit pane: a rich-text pane that holds only what the book markup can carry.
class RichEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit RichEdit(QWidget *parent);

    // Line (y) and column (x), both from zero, of the selection's end on display lines.
    QPoint CaretPos();

    // Keys the window's menu handles even while this pane has the focus.
    void setReservedShortcuts(const QList<QKeySequence> &shortcuts);
    QList<QKeySequence> reservedShortcuts() const { return m_reservedShortcuts; }

    // The pane's context menu for a point in the viewport: the editing entries and what the
    // objects attached to the pane add for that point. The caller owns the menu.
    QMenu *createContextMenu(const QPoint &viewportPos);

    // Merges the format into the character format of the caret's paragraph, which is empty, so
    // that what is typed into it takes the format: one undo step of its own, whose undo and
    // redo leave the caret in that paragraph.
    void mergeEmptyParagraphCharFormat(const QTextCharFormat &format);

signals:
    // A paste, drop, undo or redo is about to change the book; it may take long.
    void changeStarting();
    // A paste or drop was refused, the book unchanged; the text says why.
    void insertRefused(const QString &text);
    // Re-wrapping moved the lines, so the caret's line and column may have changed.
    void rewrapped();
    // An undo or redo changed the book; the caret's paragraph may have another format now,
    // though the caret did not move.
    void historyStepped();
    // A context menu for the point was made; entries added now come with it.
    void contextMenuCreated(QMenu *menu, const QPoint &viewportPos);

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    class EmptyParagraphStep;

    // An input method's unfinished text sits in the caret paragraph's layout, outside the
    // document. A key or paste that reaches the pane while it is there ends it first, as a
    // click does: once the caret left that paragraph (undo, paste), the stale text would
    // shift the layout's positions past the document's end and the toolkit would crash.
    void finishComposition();
    // Undo (back) or redo, with the busy cursor, the caret kept at the change and the window told.
    void stepHistory(bool back);
    void keepPairsWhole(int &start, int &length) const;
    // Positions the character before the cursor takes in its paragraph: 0, 1, or 2 for a pair.
    int characterBeforeLength(const QTextCursor &cursor) const;
    // The character before the caret and the text, composed, when composing joins them.
    std::optional<QString> composedWithBefore(const QString &text) const;

    QList<QKeySequence> m_reservedShortcuts;
    DisplayLines *m_lines = nullptr;
    // The empty paragraph whose format the running undo or redo set; -1 for none.
    int m_steppedParagraph = -1;
};
