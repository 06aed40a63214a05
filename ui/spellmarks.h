#pragma once

#include "paneoverlay.h"
#include "spellchecker.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <optional>
#include <thread>
#include <utility>

class QPainter;
class QTextBlock;
class QTextEdit;
class RichEdit;

// Marks misspelled words of a pane with a red wavy line, a layer over the pane's text. The
// marks are kept here, never in the document or its layouts: no format, undo step or change
// signal comes from them. Changed paragraphs are checked as they change, the paragraphs in
// view next, the rest of the book in short slices while the program is idle. Made a child
// of the pane it marks.
class SpellMarks : public QObject, public OverlayLayer
{
    Q_OBJECT

public:
    // Word positions in a paragraph: start and length.
    using Marks = QList<std::pair<int, int>>;

    // Looks for dictionaries in the folder and starts with the preferred language. A
    // dictionary not yet read in this process is read on a worker: checking counts as on
    // meanwhile, and the marks come once it is ready.
    SpellMarks(RichEdit *edit, const QString &folder);
    ~SpellMarks() override;

    // The pane's marks, or nullptr.
    static SpellMarks *of(const QTextEdit *edit);

    SpellChecker &checker() { return m_checker; }

    // On when a dictionary could be loaded.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool setLanguage(const QString &name);
    // The first dictionary is still being read.
    bool isLoading() const { return m_loading; }
    // The language in use, or the one being read.
    QString language() const { return m_loading ? m_loadingLanguage : m_checker.language(); }
    // The author's choice of language: that one if its dictionary loads, else the first
    // other language that loads, never again one that failed as a choice; with none,
    // checking goes off. The language now used, or empty.
    QString chooseLanguage(const QString &name);

    // Document positions [start, end) of the misspelled word at a position, if there is one.
    std::optional<std::pair<int, int>> misspelledAt(int position);
    // Accepts the word for the rest of the run and takes its marks away.
    void ignoreWord(const QString &word);

    // No dictionary is being read and no paragraph waits to be checked.
    bool isIdle() const { return !m_loading && m_scan < 0 && !m_visibleDirty; }
    // The marks found in a paragraph.
    Marks marksOf(const QTextBlock &block) const;
    // The marks drawn under a paragraph: those found, but for the word being typed, which is
    // marked once the caret leaves it.
    Marks shownMarksOf(const QTextBlock &block) const;

    // Checks the paragraphs in view first when they wait; whether any mark is kept.
    bool preparePaint(const QRect &rect) override;
    // Draws the marks over the paragraphs in the viewport's rectangle.
    void paint(QPainter &painter, const QRect &rect, const QList<OverlayParagraph> &paragraphs) override;

signals:
    // The dictionary read at the start could not be used and the language is now this one;
    // empty when no dictionary loads, and checking is off.
    void languageFellBack(const QString &language);

private:
    // Lets a benchmark take marks away to time their first check again.
    friend class SpellMarksProbe;

    struct Entry {
        std::size_t textHash = 0;
        quint32 pass = 0;
        Marks marks;
    };

    void contentsChange(int from, int removed, int added);
    void caretMoved();
    void checkFrom(int position);
    void slice();
    // With the rectangle being drawn, paragraphs inside it need no repaint of their own.
    void checkVisible(const QRect &painting = QRect());
    Marks marksFor(const QString &text);
    // Keeps the paragraph's marks; repaints it when they changed and it is in view.
    void store(const QTextBlock &block, bool repaint, const QRect &painting = QRect());
    // Repaints the paragraph where it is in view, unless it lies within the rectangle being drawn.
    void repaintParagraph(const QTextBlock &block, const QRect &painting = QRect());

    void startReading();
    void dictionaryRead(const QString &name);

    QTextEdit *m_edit;
    SpellChecker m_checker;
    QString m_folder;
    // The worker reading the first dictionary, and that dictionary's name.
    std::thread m_loader;
    bool m_loading = false;
    QString m_loadingLanguage;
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
    // Where the last small change of the text ended, until the caret moves next.
    int m_changeEnd = -1;
    // The caret's position in the word the author is typing, or -1.
    int m_typedAt = -1;
    // Languages whose dictionary failed to load when chosen.
    QStringList m_unloadable;
    // By the paragraph's block, which keeps its index while it exists; the text's hash
    // tells a paragraph that changed, or a new one that took a deleted one's index.
    QHash<int, Entry> m_marks;
};
