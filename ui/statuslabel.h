#pragma once

#include <QString>
#include <QWidget>

// The status bar's text. A QLabel asks its status bar for a new layout whenever its text
// changes, which costs every keystroke a posted event and a relayout of the bar; this text
// keeps one size and only repaints.
class StatusLabel : public QWidget
{
    Q_OBJECT

public:
    StatusLabel(const QString &text, QWidget *parent);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // The widest text the label is meant to show in full; it asks the bar for that width.
    void setWidthSample(const QString &sample);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QString m_widthSample = QStringLiteral("Zeile: 100000, Spalte: 100");
};
