#pragma once

#include "findbar.h"
#include "messageline.h"
#include "richedit.h"
#include "spellchecker.h"
#include "statuslabel.h"

#include <QIcon>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>

class BookSize;
class GameMarks;
class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QMessageBox;
class QPlainTextEdit;
class QStatusBar;
class QTextCharFormat;
class QTextEdit;
class QToolBar;
class QToolButton;
class SpellMarks;
class WindowSession;

// The toolbar's 14 pictures, by index.
class ImageList
{
public:
    static constexpr int Count = 14;
    QIcon icon(int index) const;
};

// The editor's one window.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // Spell checking looks for its dictionaries in the folder.
    explicit TForm1(QWidget *parent = nullptr, const QString &dictionaryFolder = SpellChecker::DefaultFolder());
    ~TForm1() override;

    // The program's icon. The window gets it once its first frame is shown: the window system's
    // copy is drawn at four sizes, which the first frame does not need.
    static QIcon ProgramIcon();

    // Components, in the order the window declares them.
    RichEdit *RichEdit1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QAction *ToolButton1 = nullptr;
    QWidget *ToolButton2 = nullptr;
    QAction *ToolButton3 = nullptr;
    QAction *ToolButton4 = nullptr;
    ImageList ImageList1;
    QWidget *ToolButton6 = nullptr;
    QWidget *ToolButton9 = nullptr;
    QAction *ToolButton10 = nullptr;
    QAction *ToolButton11 = nullptr;
    QAction *ToolButton12 = nullptr;
    QWidget *ToolButton13 = nullptr;
    QToolButton *ToolButton14 = nullptr;
    QMenuBar *MainMenu1 = nullptr;
    QMenu *Datei1 = nullptr;
    QAction *Beenden1 = nullptr;
    QAction *ToolButton5 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Schwarz1 = nullptr;
    QAction *Dunkelgrau1 = nullptr;
    QAction *Hellgrau1 = nullptr;
    QAction *Wei1 = nullptr;
    QAction *Rot1 = nullptr;
    QAction *Gelb1 = nullptr;
    QAction *Grn1 = nullptr;
    QAction *Cyan1 = nullptr;
    QAction *Blau1 = nullptr;
    QAction *Violett1 = nullptr;
    QAction *Exportieren1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QAction *Bearbeiten1 = nullptr;
    QWidget *ToolButton15 = nullptr;
    QAction *ToolButton16 = nullptr;
    QAction *ToolButton17 = nullptr;
    QTextEdit *RichEdit2 = nullptr;
    QWidget *ToolButton18 = nullptr;
    QAction *ToolButton7 = nullptr;
    QAction *ToolButton8 = nullptr;
    QAction *ToolButton19 = nullptr;
    QMenu *Extras1 = nullptr;
    QAction *Rechtschreibungprfen1 = nullptr;
    QMenu *Sprache1 = nullptr;
    QAction *Importieren1 = nullptr;
    QAction *Neu1 = nullptr;
    QAction *ffnen1 = nullptr;
    QAction *Sicherungskopien1 = nullptr;
    QMenu *Zuletztgeffnet1 = nullptr;
    QAction *Speichern1 = nullptr;
    QAction *Speichernunter1 = nullptr;
    // The paragraph commands from the keyboard, and the help.
    QMenu *Format1 = nullptr;
    QMenu *Hilfe1 = nullptr;
    QAction *Hilfeanzeigen1 = nullptr;

    // Notes and lasting warnings above the panes.
    MessageLine *MessageLine1 = nullptr;
    // The spelling marks of the edit pane.
    SpellMarks *Spelling = nullptr;
    // The marks over characters the game cannot show.
    GameMarks *UnshowableMarks = nullptr;

    // The book's file, unsaved changes and recovery copy.
    WindowSession *Session = nullptr;
    QAction *Suchen1 = nullptr;
    QAction *Ersetzen1 = nullptr;
    FindBar *FindBar1 = nullptr;
    QAction *Anleitung1 = nullptr;
    // Shows the authors' guide; the tests replace it, so no browser starts.
    std::function<bool(const QUrl &)> OpenGuide;

    // The status bar's one panel.
    StatusLabel *StatusPanel = nullptr;
    // The book's size, on the right of the status bar, and what keeps its counts.
    StatusLabel *SizePanel = nullptr;
    BookSize *SizeCounter = nullptr;

    // The buttons and items of the style tables, in table order.
    std::array<QAction *, 3> AlignmentButtons{};
    std::array<QAction *, 5> FontButtons{};
    std::array<QAction *, 10> ColorItems{};
    // The installed dictionaries, one item each, in the language menu's order.
    QList<QAction *> LanguageItems;

    // Commands.
    void ToolButton1Click();
    void ToolButton3Click();
    void ToolButton4Click();
    void ToolButton10Click();
    void ToolButton11Click();
    void ToolButton8Click();
    void ToolButton12Click();
    void ToolButton19Click();
    void Schwarz1Click();
    void Dunkelgrau1Click();
    void Hellgrau1Click();
    void Wei1Click();
    void Rot1Click();
    void Gelb1Click();
    void Grn1Click();
    void Cyan1Click();
    void Blau1Click();
    void Violett1Click();
    void ToolButton5Click();
    void Exportieren1Click();
    void ToolButton17Click();
    // Replaces what the game cannot show by look-alikes, as one undo step, and says what it left.
    void replaceUnshowable();
    // The message line's offer for characters the game cannot show; with no note, an earlier
    // offer goes.
    void showUnshowable(const QString &note);
    static constexpr QStringView ReplaceOffer = u"Ersetzen";
    void Bearbeiten1Click();
    void Importieren1Click();
    void ToolButton16Click();
    void ToolButton7Click();
    void Hilfeanzeigen1Click();
    void Beenden1Click();
    void Rechtschreibungprfen1Click();
    void Neu1Click();
    void ffnen1Click();
    void Sicherungskopien1Click();
    void Speichern1Click();
    void Speichernunter1Click();
    void Suchen1Click();
    void Ersetzen1Click();
    void Anleitung1Click();
    // The installed authors' guide, or an empty string where it is missing.
    static QString GuidePath();

    // Caret status and the font and alignment buttons, brought up to date from the edit pane.
    void RichEditChange();
    // The size panel brought up to date from the book.
    void SizePanelChange();
    // Hides the source and help panes, so the book is what the window shows.
    void ShowBook();
    // Every key sequence of the window's menus and actions.
    QList<QKeySequence> WindowShortcuts() const;
    // Selects the text of the paragraph that holds the selection's lower end.
    void SelectCaretParagraph();

    // The message an import left open, until the author closes it; it blocks no caller.
    QPointer<QMessageBox> ImportMessage;

    static constexpr QStringView ImageTag = u"<IMG SRC=\"test.dds\" WIDTH=\"128\" HEIGHT=\"128\">";

signals:
    // A command that changes the book has run.
    void commandApplied();
    // A command the table marks as changing the book is about to run.
    void commandStarting();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    static void describe(QWidget *widget, QStringView name, QStringView description);
    void createPanes(const QString &dictionaryFolder);
    // The toolbar and the menus, from the window's table of actions.
    void createActions();
    void createSpellingItems(QMenu *menu);
    void createStatusBar();
    void createSession();
    void createFindBar();
    void createSizePanel();
    QAction *addToolButton(QStringView name, QStringView caption, QStringView hint, int imageIndex,
                           QActionGroup *group);
    QWidget *addGap(QStringView name, int width);
    // Back from the source pane to the book, its button pressed.
    void returnToBook(bool focusPane);
    void hidePane(QWidget *pane);
    void applyBookAlignment(int row);
    void applyParagraphCharFormat(const QTextCharFormat &format);
    void applyBookFont(int row);
    void applyBookColor(int row);
    void showImportMessage(const QString &text, const QString &title = QStringLiteral("Importieren"));
};

// The one window of the running program.
extern TForm1 *Form1;
