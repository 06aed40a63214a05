#pragma once

#include <QKeySequence>
#include <QList>
#include <QPoint>
#include <QTextEdit>

// The edit pane: a rich-text pane that holds only what the book markup can carry.
class RichEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit RichEdit(QWidget *parent);

    // Line (y) and column (x), both from zero, of the selection's end on display lines.
    QPoint CaretPos() const;

    // Keys the window's menu handles even while this pane has the focus.
    void setReservedShortcuts(const QList<QKeySequence> &shortcuts);

signals:
    // Re-wrapping moved the lines, so the caret's line and column may have changed.
    void rewrapped();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    QList<QKeySequence> m_reservedShortcuts;
};
