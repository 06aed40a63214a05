#pragma once

#include <QHash>
#include <QList>
#include <QStaticText>
#include <QString>
#include <QWidget>

// The status bar's text. A QLabel asks its status bar for a new layout whenever its text
// changes, which costs every keystroke a posted event and a relayout of the bar; this text
// keeps one size and only repaints. Shaping a text costs more than drawing it, so the text
// is drawn in runs (digits, and what lies between them) whose shaped form is kept: a new
// caret position shapes at most its new numbers, and only the runs from the first changed
// one on are repainted.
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
    void changeEvent(QEvent *event) override;

private:
    struct Shaped {
        QStaticText text;
        qreal advance = 0;
        // How far its glyphs reach from its origin, which may lie outside [0, advance].
        qreal inkLeft = 0;
        qreal inkRight = 0;
    };
    struct Run {
        QString text;
        // From the contents' left edge: where the run starts, and where its glyphs reach.
        qreal x = 0;
        qreal inkLeft = 0;
        qreal inkRight = 0;
    };

    // m_runs for m_text.
    void layOut();
    const Shaped &shaped(const QString &run);

    QString m_text;
    QString m_widthSample = QStringLiteral("Zeile: 100000, Spalte: 100");
    QList<Run> m_runs;
    qreal m_textWidth = 0;
    QHash<QString, Shaped> m_shaped;
};
