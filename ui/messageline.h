#pragma once

#include <QFrame>

class QLabel;
class QToolButton;

// A line above the pane for what the author must be able to read whole: notes and lasting
// warnings, word-wrapped, with an icon and a close button. It never crowds the status bar.
class MessageLine : public QFrame
{
    Q_OBJECT

public:
    enum class Kind { Information, Warning };

    explicit MessageLine(QWidget *parent);

    // Shows the text, replacing whatever the line held.
    void showMessage(const QString &text, Kind kind);
    Kind kind() const { return m_kind; }
    // Keeps the line as tall as its text needs at its width, so even at the window's least
    // size the text is read whole: the window grows, the pane gives way. Runs on every
    // change of the text and of the width.
    void fitText();

    QLabel *TextLabel = nullptr;
    QToolButton *CloseButton = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_icon = nullptr;
    int m_fittedWidth = -1;
    Kind m_kind = Kind::Information;
};
