#pragma once

#include <QFrame>

class QLabel;
class QPushButton;
class QToolButton;

// A line above the pane for what the author must be able to read whole: notes and lasting
// warnings, word-wrapped, with an icon and a close button. It never crowds the status bar.
class MessageLine : public QFrame
{
    Q_OBJECT

public:
    enum class Kind { Information, Warning };

    explicit MessageLine(QWidget *parent);

    // Shows the text, replacing whatever the line held; with an offer, a button named so
    // beside it, whose click is told by offerTaken.
    void showMessage(const QString &text, Kind kind, const QString &offer = QString());
    Kind kind() const { return m_kind; }
    // The line shows an offer.
    bool offering() const;

    QLabel *TextLabel = nullptr;
    QPushButton *OfferButton = nullptr;
    QToolButton *CloseButton = nullptr;

signals:
    void offerTaken();

private:
    QLabel *m_icon = nullptr;
    Kind m_kind = Kind::Information;
};
