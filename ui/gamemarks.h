#pragma once

#include "paneoverlay.h"

#include <QColor>
#include <QObject>

class QTextEdit;

// Marks each character the game cannot show (gamecharset.h) with an orange box over the pane's
// text: unlike the spelling's red wave and the find bar's fill. Display only: nothing of it is
// in the document, its formats or its undo steps. Only painted lines are looked at; text
// coming in tells whether there is anything to look for at all, so a book the game shows
// whole costs nothing to paint. Made a child of the pane it marks.
class GameMarks : public QObject, public OverlayLayer
{
    Q_OBJECT

public:
    explicit GameMarks(QTextEdit *pane);

    static constexpr QColor MarkColor = QColor(0xE0, 0x6C, 0x00);

    // The book may hold a character the game cannot show: what came in since the book was
    // last read whole held one.
    bool mayHoldUnshowable() const { return m_mayHold; }
    // How many marks the last paint drew.
    int paintedMarks() const { return m_painted; }

    bool preparePaint(const QRect &rect) override;
    void paint(QPainter &painter, const QRect &rect, const QList<OverlayParagraph> &paragraphs) override;

private:
    void contentsChange(int from, int removed, int added);

    QTextEdit *m_pane;
    bool m_mayHold = false;
    int m_painted = 0;
};
