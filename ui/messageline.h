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
    // Keeps the line as tall as its text needs at its width, so even at the window's least
    // size the text is read whole: the window grows, the pane gives way. Runs on every
    // change of the text and of the width.
    void fitText();

    QLabel *TextLabel = nullptr;
    QPushButton *OfferButton = nullptr;
    QToolButton *CloseButton = nullptr;

signals:
    void offerTaken();
protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_icon = nullptr;
    int m_fittedWidth = -1;
    Kind m_kind = Kind::Information;
};
