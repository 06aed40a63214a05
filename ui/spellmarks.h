#pragma once

#include "spellchecker.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <optional>
#include <utility>

class QPainter;
class QTextBlock;
class QTextEdit;

// Marks misspelled words of a pane with a red wavy line, drawn over the pane's text. The
// marks are kept here, never in the document or its layouts: no format, undo step or change
// signal comes from them. Changed paragraphs are checked as they change, the paragraphs in
// view next, the rest of the book in short slices while the program is idle.
class SpellMarks : public QObject
{
    Q_OBJECT

public:
    // Word positions in a paragraph: start and length.
    using Marks = QList<std::pair<int, int>>;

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
    Marks marksOf(const QTextBlock &block) const;
    // Takes the marks off the paragraphs in [from, to] without checking them again until
    // they change or are scrolled into view; lets a benchmark repeat the first check.
    void forget(int from, int to);

    // Draws the marks of the paragraphs in the viewport's rectangle.
    void paint(QPainter &painter, const QRect &rect);

signals:
    // The whole book has been checked.
    void idle();

private:
    struct Entry {
        std::size_t textHash = 0;
        quint32 pass = 0;
        Marks marks;
    };

    void contentsChange(int from, int removed, int added);
    void checkFrom(int position);
    void slice();
    // With the rectangle being drawn, paragraphs inside it need no repaint of their own.
    void checkVisible(const QRect &painting = QRect());
    Marks marksFor(const QString &text);
    // Keeps the paragraph's marks; repaints it when they changed and it is in view.
    void store(const QTextBlock &block, bool repaint, const QRect &painting = QRect());

    QTextEdit *m_edit;
    SpellChecker m_checker;
    QTimer m_timer;
    bool m_enabled = false;
    bool m_visibleDirty = false;
    // Marks were taken off without a pass to bring them back: the next scroll checks the view.
    bool m_forgotten = false;
    // Position from which the idle pass goes on checking, or -1.
    int m_scan = -1;
    // The pass that started at the book's start, to drop marks of paragraphs gone since.
    quint32 m_pass = 0;
    bool m_passFromStart = false;
    // By the paragraph's block, which keeps its index while it exists; the text's hash
    // tells a paragraph that changed, or a new one that took a deleted one's index.
    QHash<int, Entry> m_marks;
};
