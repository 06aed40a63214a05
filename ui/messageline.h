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

    QLabel *TextLabel = nullptr;
    QToolButton *CloseButton = nullptr;

private:
    QLabel *m_icon = nullptr;
    Kind m_kind = Kind::Information;
};
