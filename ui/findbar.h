#pragma once

#include "booksearch.h"
#include "paneoverlay.h"

#include <QWidget>

#include <optional>

class QAction;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QToolButton;

// The slim bar below the edit pane that finds and replaces text in the book. Matches in view
// are highlighted in a layer over the pane's text, never in the document.
class FindBar : public QWidget, public OverlayLayer
{
    Q_OBJECT

public:
    FindBar(QTextEdit *pane, QWidget *parent);

    // Shows the bar with or without the replace row, the search field focused and filled
    // with the pane's selection if it lies in one paragraph.
    void openFind();
    void openReplace();
    // Hides the bar and gives the focus back to the pane.
    void closeBar();

    // Select the next or previous match, going round the book; with no term, open the bar.
    void findNext();
    void findPrevious();
    // Replaces the selected match, if the selection is one, and selects the next.
    void replaceOne();
    // Replaces every match as one undo step and tells how many.
    int replaceAll();
    // Selects the next character the game cannot show, going round the book.
    void findUnshowable();

    QString note() const;
    // Where the note is shown.
    QLabel *noteLabel() const { return m_note; }
    SearchOptions options() const;

    QLineEdit *SearchField = nullptr;
    QLineEdit *ReplaceField = nullptr;
    QPushButton *NextButton = nullptr;
    QPushButton *PreviousButton = nullptr;
    QPushButton *ReplaceButton = nullptr;
    QPushButton *ReplaceAllButton = nullptr;
    QCheckBox *CaseBox = nullptr;
    QCheckBox *WordBox = nullptr;
    QPushButton *UnshowableButton = nullptr;
    QToolButton *CloseButton = nullptr;
    // F3 and Shift+F3; the window adds them, so they work wherever its focus is.
    QAction *FindNextAction = nullptr;
    QAction *FindPreviousAction = nullptr;

signals:
    // The bar is about to work on the pane: the pane must be the one shown.
    void paneNeeded();
    // Every match is about to be replaced, which may take long.
    void replacingAll();

protected:
    bool preparePaint(const QRect &rect) override;
    void paint(QPainter &painter, const QRect &rect, const QList<OverlayParagraph> &paragraphs) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void open(bool replacing);
    // The options share the first row where it is wide enough, and take a row of their own
    // at a narrow window, so that the fields keep room to type in.
    void placeOptions();
    void searchAsTyped();
    // typed: the term changed, so a selection that matched the old term is let go when
    // nothing matches; F3 keeps the author's selection.
    void find(int from, bool backward, bool typed = false);
    // Selects a match in the pane and scrolls it into view.
    void selectInPane(int start, int length);
    // Says so and returns true when there is no term to search for.
    bool askForTerm();
    void setNote(const QString &text);
    // The replacement as the pane would take it, or a null string after refusing it.
    QString acceptedReplacement();
    bool selectionIsMatch() const;
    bool highlighting() const;

    QTextEdit *m_pane;
    QLabel *m_searchLabel = nullptr;
    QLabel *m_replaceLabel = nullptr;
    QLabel *m_note = nullptr;
    QGridLayout *m_layout = nullptr;
    QWidget *m_options = nullptr;
    bool m_optionsOnOwnRow = false;
    // A replacement changed the book after the fields were last edited.
    bool m_bookChangedLast = false;
    // The term being highlighted, compiled for the paint under way.
    std::optional<SearchTerm> m_highlighted;
};
