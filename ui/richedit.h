#pragma once

#include <QKeySequence>
#include <QList>
#include <QPoint>
#include <QTextBlock>
#include <QTextEdit>

class QMenu;
class SpellMarks;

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

    SpellMarks *spelling() const { return m_spelling; }
    // The pane's context menu for a point in the viewport: suggestions for a misspelled word
    // there, then the editing entries. The caller owns the menu.
    QMenu *createContextMenu(const QPoint &viewportPos);

signals:
    // Re-wrapping moved the lines, so the caret's line and column may have changed.
    void rewrapped();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // An input method's unfinished text sits in the caret paragraph's layout, outside the
    // document. A key or paste that reaches the pane while it is there ends it first, as a
    // click does: once the caret left that paragraph (undo, paste), the stale text would
    // shift the layout's positions past the document's end and the toolkit would crash.
    void finishComposition();
    void markLinesStale(int from, int removed, int added);
    void syncLineCounts(const QTextBlock &upTo);

    void replaceWord(int start, int end, const QString &expected, const QString &replacement);

    QList<QKeySequence> m_reservedShortcuts;
    SpellMarks *m_spelling = nullptr;
    // The document keeps each block's display line count, so a block's first line number is
    // found without summing the book. These positions bound the blocks whose count may be
    // out of date, both ends included.
    bool m_linesStale = false;
    int m_staleFrom = 0;
    int m_staleTo = 0;
    qreal m_countedWidth = -1;
};
