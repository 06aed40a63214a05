#pragma once

#include <QObject>
#include <QString>

class QMenu;
class QPoint;
class RichEdit;
class SpellMarks;

// Puts suggestions for a misspelled word, and "Ignorieren", at the top of the pane's context
// menu when it is made for a point on that word. Made a child of the pane.
class SpellMenu : public QObject
{
    Q_OBJECT

public:
    SpellMenu(RichEdit *edit, SpellMarks *marks);

    // At most this many suggestions are offered.
    static constexpr int MaxSuggestions = 8;

private:
    void addSuggestions(QMenu *menu, const QPoint &viewportPos);
    void replaceWord(int start, int end, const QString &expected, const QString &replacement);

    RichEdit *m_edit;
    SpellMarks *m_marks;
};
