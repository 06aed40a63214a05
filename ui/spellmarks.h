#pragma once

#include "spellchecker.h"

#include <QObject>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>

#include <optional>
#include <utility>

class QTextBlock;
class QTextEdit;

// Draws the checker's marks under misspelled words of a pane. The marks live only in the
// block layouts (as additional formats), never in the document: no format, undo step or
// change signal comes from them. Changed paragraphs are checked as they change, the
// paragraphs in view next, the rest of the book in short slices while the program is idle.
class SpellMarks : public QObject
{
    Q_OBJECT

public:
    SpellMarks(QTextEdit *edit, const QString &folder = SpellChecker::DefaultFolder());

    SpellChecker &checker() { return m_checker; }

    // On when a dictionary could be loaded.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool setLanguage(const QString &name);

    // Document positions [start, end) of the misspelled word at a position, if there is one.
    std::optional<std::pair<int, int>> misspelledAt(int position);
    // Accepts the word for the rest of the run and takes its marks away.
    void ignoreWord(const QString &word);

    // No paragraph waits to be checked.
    bool isIdle() const { return m_scan < 0 && !m_visibleDirty; }
    // The marks of a paragraph as they are drawn.
    static QList<QTextLayout::FormatRange> MarksOf(const QTextBlock &block);
    // Checks one paragraph again now (an input method's text in it replaced its formats).
    void recheck(const QTextBlock &block);
    // Takes the marks off the paragraphs in [from, to] without checking them again until
    // they change or are scrolled into view; lets a benchmark repeat the first check.
    void forget(int from, int to);

signals:
    // The whole book has been checked.
    void idle();

private:
    void contentsChange(int from, int removed, int added);
    void checkFrom(int position);
    void slice();
    void checkVisible();
    QList<QTextLayout::FormatRange> marksFor(const QTextBlock &block);
    // Puts the marks into the block's layout; with relayout, lays its lines out again.
    void apply(const QTextBlock &block, const QList<QTextLayout::FormatRange> &marks, bool relayout);

    QTextEdit *m_edit;
    SpellChecker m_checker;
    QTextCharFormat m_format;
    QTimer m_timer;
    bool m_enabled = false;
    bool m_visibleDirty = false;
    // Position from which the idle pass goes on checking, or -1.
    int m_scan = -1;
};
