// The window's assembly: its panes, status bar, find bar and session, and the wiring between
// them. The toolbar and menus come from the table in windowactions.cpp.

#include "tform1.h"

#include "bookdocument.h"
#include "booksize.h"
#include "bookstyle.h"
#include "gamemarks.h"
#include "sourcepane.h"
#include "spellmarks.h"
#include "spellmenu.h"
#include "windowsession.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextCursor>
#include <QUrl>

#include <memory>

TForm1 *Form1 = nullptr;

namespace {

constexpr int ClientWidth = 736;
constexpr int MinimumClientWidth = 480;
constexpr int ToolBarHeight = 28;
constexpr int PaneHeight = 562;
constexpr int StatusBarHeight = 19;

constexpr std::array<QStringView, 10> HelpLines{
    u"Tessaryn Bucheditor",
    u"",
    u"1. Dieser Editor ermöglicht die Gestaltung von Büchern für das Tessaryn Construction Set.",
    u"2. Damit er korrekt funktioniert, muss die Schriftart Daedric installiert sein.",
    u"3. Sobald man auf Exportieren (oder die Diskette) klickt, wird der Quelltext angezeigt und "
    u"gleichzeitig in die Zwischenablage kopiert. Diesen kann man ",
    u"dann mit Strg+V in das Construction Set einfügen.",
    u"",
    u"Version 0.9 (Dezember 2010)",
    u"Geschrieben für die Autorinnen und Autoren von Tessaryn.",
    u"Benutzung auf eigenes Risiko.",
};

// Drawn from SVG where the toolkit can; a build without SVG support carries PNG renderings at
// single and double size.
QIcon Picture(const QString &stem)
{
    if (QFile::exists(stem + QStringLiteral(".svg")))
        return QIcon(stem + QStringLiteral(".svg"));
    QIcon icon(stem + QStringLiteral(".png"));
    icon.addFile(stem + QStringLiteral("@2x.png"));
    return icon;
}

// The toolkit's menu for a read-only pane, with an access letter for every item: its own
// "Alles auswählen" has none.
template <class Pane>
void GiveMenuLetters(Pane *pane)
{
    pane->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(pane, &QWidget::customContextMenuRequested, pane, [pane](const QPoint &pos) {
        const std::unique_ptr<QMenu> menu(pane->createStandardContextMenu(pos));
        for (QAction *item : menu->actions()) {
            if (item->objectName() != u"select-all")
                continue;
            const QString text = item->text();
            const qsizetype key = text.indexOf(u'\t');  // the shortcut the menu shows
            item->setText(QStringLiteral("Alles &auswählen") + (key >= 0 ? text.sliced(key) : QString()));
        }
        menu->exec(pane->viewport()->mapToGlobal(pos));
    });
}

} // namespace

void InitBookResources()
{
    Q_INIT_RESOURCE(resources);
}

QIcon ImageList::icon(int index) const
{
    return Picture(QStringLiteral(":/toolbar/%1").arg(index));
}

QIcon TForm1::ProgramIcon()
{
    return Picture(QStringLiteral(":/icons/tessaryn-bucheditor"));
}

TForm1::TForm1(QWidget *parent, const QString &dictionaryFolder)
    : QMainWindow(parent)
{
    InitBookResources();
    if (!Form1)
        Form1 = this;

    setWindowTitle(QStringLiteral("Tessaryn Bucheditor"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setContextMenuPolicy(Qt::NoContextMenu);
    OpenGuide = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

    createPanes(dictionaryFolder);
    createActions();
    createStatusBar();
    createSession();
    createFindBar();
    createSizePanel();

    const int menuHeight = MainMenu1->sizeHint().height();
    // The longest book a file may hold is measured at this width: a narrower pane would
    // wrap it into more lines than the toolkit's layout can take.
    setMinimumWidth(MinimumClientWidth);
    // The designed size where the screen has room for it; on a smaller screen, or at a larger
    // scale, all of the window stays on the screen, the status bar too.
    QSize designed(ClientWidth, menuHeight + ToolBarHeight + PaneHeight + StatusBarHeight);
    if (const QScreen *display = screen())
        designed = designed.boundedTo(display->availableSize()).expandedTo(minimumSizeHint());
    resize(designed);

    connect(RichEdit1, &QTextEdit::cursorPositionChanged, this, &TForm1::RichEditChange);
    connect(RichEdit1, &QTextEdit::selectionChanged, this, &TForm1::RichEditChange);
    connect(RichEdit1, &RichEdit::rewrapped, this, &TForm1::RichEditChange);
    connect(RichEdit1, &RichEdit::historyStepped, this, &TForm1::RichEditChange);

    qApp->installEventFilter(this);
    RichEdit1->setFocus(Qt::OtherFocusReason);
    RichEditChange();
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::describe(QWidget *widget, QStringView name, QStringView description)
{
    widget->setAccessibleName(name.toString());
    widget->setAccessibleDescription(description.toString());
}

void TForm1::createPanes(const QString &dictionaryFolder)
{
    auto *client = new QWidget(this);
    auto *layout = new QGridLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Created edit, source, help: later siblings lie in front.
    RichEdit1 = new RichEdit(client);
    connect(RichEdit1, &RichEdit::insertRefused, this,
            [this](const QString &text) { showImportMessage(text, QStringLiteral("Einfügen")); });
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    QFont bookFont(BookFont[0].DisplayFont.toString());
    bookFont.setPointSize(16);
    RichEdit1->setFont(bookFont);
    RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit1->setTabChangesFocus(true);
    RichEdit1->setAcceptRichText(true);
    RichEdit1->setMinimumSize(0, 0);
    // The selection is not shown while the pane has no focus.
    QPalette palette = RichEdit1->palette();
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, palette.brush(QPalette::Inactive, QPalette::Base));
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText, palette.brush(QPalette::Inactive, QPalette::Text));
    RichEdit1->setPalette(palette);
    describe(RichEdit1, u"Buch", u"Buchtext");
    new ParagraphFormatIndex(RichEdit1->document());
    Spelling = new SpellMarks(RichEdit1, dictionaryFolder);
    new SpellMenu(RichEdit1, Spelling);
    UnshowableMarks = new GameMarks(RichEdit1);

    Memo1 = new SourcePane(client);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // Only the export fills it; there is nothing to undo.
    Memo1->setUndoRedoEnabled(false);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFocusPolicy(Qt::StrongFocus);
    Memo1->setVisible(false);
    describe(Memo1, u"Quelltext", u"Quelltext des Buches");
    GiveMenuLetters(Memo1);

    RichEdit2 = new QTextEdit(client);
    RichEdit2->setObjectName(QStringLiteral("RichEdit2"));
    RichEdit2->setReadOnly(true);
    RichEdit2->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    RichEdit2->setLineWrapMode(QTextEdit::WidgetWidth);
    RichEdit2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit2->setFocusPolicy(Qt::StrongFocus);
    RichEdit2->setTabChangesFocus(true);
    QStringList help;
    for (const QStringView line : HelpLines)
        help.append(line.toString());
    RichEdit2->setPlainText(help.join(u'\n'));
    RichEdit2->setVisible(false);
    describe(RichEdit2, u"Hilfe", u"Hilfetext");
    GiveMenuLetters(RichEdit2);

    for (QWidget *pane : {static_cast<QWidget *>(RichEdit1), static_cast<QWidget *>(Memo1),
                          static_cast<QWidget *>(RichEdit2)})
        layout->addWidget(pane, 1, 0);
    // Above the panes, so a long note or lasting warning is read whole and leaves the status
    // bar's panels alone.
    MessageLine1 = new MessageLine(client);
    MessageLine1->setAccessibleName(QStringLiteral("Meldung"));
    layout->addWidget(MessageLine1, 0, 0);
    setTabOrder(RichEdit1, Memo1);
    setTabOrder(Memo1, RichEdit2);
    setCentralWidget(client);
}

void TForm1::createStatusBar()
{
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setAccessibleName(QStringLiteral("Statusleiste"));
    StatusBar1->setSizeGripEnabled(true);
    StatusPanel = new StatusLabel(QStringLiteral("Zeile: 0 Spalte: 0"), StatusBar1);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusBar1->addWidget(StatusPanel, 1);
    // Grows only where the system's status font would not fit the designed height.
    StatusBar1->setFixedHeight(qMax(StatusBarHeight, StatusPanel->fontMetrics().height() + 4));
}

void TForm1::createSession()
{
    Session = new WindowSession(this, RichEdit1, MessageLine1, Zuletztgeffnet1);
    connect(Session, &BookSession::bookChosen, this, &TForm1::returnToBook);
    connect(Session, &BookSession::bookReplaced, this, &TForm1::RichEditChange);
    // The copy follows every command the table marks as changing the book, once it has run.
    connect(this, &TForm1::commandApplied, Session, &BookSession::copyNow);
    // Changes the book is waiting to copy go first when a change may take long: a signal
    // meanwhile then keeps the book as it was just before it (terminationsignals.cpp).
    connect(this, &TForm1::commandStarting, Session, &BookSession::copyChanges);
    connect(RichEdit1, &RichEdit::changeStarting, Session, &BookSession::copyChanges);
    connect(Session, &BookSession::savedUnshowable, this, &TForm1::showUnshowable);
    connect(MessageLine1, &MessageLine::offerTaken, this, &TForm1::replaceUnshowable);
    MessageLine1->OfferButton->setAccessibleName(QStringLiteral("Nicht darstellbare Zeichen ersetzen"));
}

void TForm1::createFindBar()
{
    FindBar1 = new FindBar(RichEdit1, centralWidget());
    FindBar1->setAccessibleName(QStringLiteral("Suchleiste"));
    static_cast<QGridLayout *>(centralWidget()->layout())->addWidget(FindBar1, 2, 0);
    addAction(FindBar1->FindNextAction);
    addAction(FindBar1->FindPreviousAction);
    RichEdit1->setReservedShortcuts(RichEdit1->reservedShortcuts() << FindBar1->FindNextAction->shortcut()
                                                                   << FindBar1->FindPreviousAction->shortcut());
    connect(FindBar1, &FindBar::paneNeeded, this, &TForm1::ShowBook);
    connect(FindBar1, &FindBar::replacingAll, Session, &BookSession::copyChanges);
}

void TForm1::Suchen1Click()
{
    FindBar1->openFind();
}

void TForm1::Ersetzen1Click()
{
    FindBar1->openReplace();
}

QString TForm1::GuidePath()
{
    const QDir folder(QCoreApplication::applicationDirPath());
#ifdef Q_OS_WIN
    const QString path = folder.filePath(QStringLiteral("Anleitung.html"));
#else
    // Installed in the data folder beside the program's own: wherever the package put both.
    const QString path = folder.filePath(QStringLiteral("../share/tessaryn-bucheditor/anleitung.html"));
#endif
    return QFileInfo(path).isFile() ? QFileInfo(path).canonicalFilePath() : QString();
}

void TForm1::Anleitung1Click()
{
    const QString path = GuidePath();
    if (path.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Tessaryn Bucheditor"), QStringLiteral("Die Anleitung ist nicht installiert."));
        return;
    }
    if (!OpenGuide(QUrl::fromLocalFile(path)))
        QMessageBox::warning(this, QStringLiteral("Tessaryn Bucheditor"),
                             QStringLiteral("Die Anleitung ließ sich nicht öffnen. Sie liegt in %1.")
                                 .arg(QDir::toNativeSeparators(path)));
}

void TForm1::ShowBook()
{
    if (Memo1->isVisible()) {
        Bearbeiten1Click();
        ToolButton16->setChecked(true);
    }
    if (RichEdit2->isVisible()) {
        ToolButton7->setChecked(false);
        ToolButton7Click();
    }
}

void TForm1::returnToBook(bool focusPane)
{
    Bearbeiten1Click();
    ToolButton16->setChecked(true);
    if (focusPane)
        RichEdit1->setFocus(Qt::OtherFocusReason);
}

void TForm1::createSizePanel()
{
    SizePanel = new StatusLabel(QString(), StatusBar1);
    SizePanel->setObjectName(QStringLiteral("SizePanel"));
    SizePanel->setWidthSample(BookCountsText({100000, 1000000, 10000000}));
    StatusBar1->addPermanentWidget(SizePanel);
    SizeCounter = new BookSize(RichEdit1->document());
    connect(SizeCounter, &BookSize::changed, this, &TForm1::SizePanelChange);
    SizePanelChange();
}

void TForm1::SizePanelChange()
{
    SizePanel->setText(BookCountsText(SizeCounter->counts()));
}

QList<QKeySequence> TForm1::WindowShortcuts() const
{
    QList<QKeySequence> keys;
    QList<QAction *> pending = actions() + MainMenu1->actions();
    while (!pending.isEmpty()) {
        const QAction *action = pending.takeLast();
        keys.append(action->shortcuts());
        if (action->menu())
            pending.append(action->menu()->actions());
    }
    return keys;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Shift+F10 opens the context menu as the menu key does, where the caret is: many keyboards
    // have no menu key, and the toolkit knows only that one.
    if (type == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QKeyEvent *>(event)->keyCombination() == QKeyCombination(Qt::SHIFT | Qt::Key_F10)) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->window() == this && widget->isEnabled()) {
            const QPoint at = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at));
            QCoreApplication::sendEvent(widget, &menu);
            return true;
        }
    }
    // Alt with a letter that is no access letter opens nothing and types nothing. Ctrl+Alt
    // stays: on Windows it is AltGr, which types "@" and the like.
    if (type == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers held = key->modifiers();
        if (held.testFlag(Qt::AltModifier) && !held.testFlag(Qt::ControlModifier) && !key->text().isEmpty()
            && key->text().front().isPrint())
            return true;
    }
    if ((type == QEvent::ToolTip || type == QEvent::ShortcutOverride) && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this) {
        // Tooltips are off for the whole window.
        if (type == QEvent::ToolTip)
            return true;
        // A line edit or pane that would take the key for itself (Ctrl+E as "end of line")
        // leaves it to the window's command, wherever the focus is.
        const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
        if (WindowShortcuts().contains(pressed)) {
            event->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TForm1::event(QEvent *event)
{
    // Hints never reach the status bar.
    if (event->type() == QEvent::StatusTip || event->type() == QEvent::ToolTip)
        return true;
    return QMainWindow::event(event);
}

void TForm1::RichEditChange()
{
    const QPoint caret = RichEdit1->CaretPos();
    const QString status = QStringLiteral("Zeile: %1, Spalte: %2").arg(caret.y() + 1).arg(caret.x() + 1);
    StatusPanel->setText(status);

    const QString face = FaceName(RichEdit1->currentCharFormat(), RichEdit1->document()->defaultFont().family());
    if (const auto row = FindBookFont(face))
        FontButtons[*row]->setChecked(true);
    const TAlignment alignment = ToTAlignment(RichEdit1->textCursor().blockFormat().alignment());
    AlignmentButtons[FindBookAlignment(alignment)]->setChecked(true);
}

void TForm1::ToolButton7Click()
{
    if (ToolButton7->isChecked())
        RichEdit2->setVisible(true);
    else
        hidePane(RichEdit2);
}

// A focused pane that hides hands the focus to the pane now in front, where the author goes
// on, and never along the tab chain: with the find bar open, that would be its search field.
void TForm1::hidePane(QWidget *pane)
{
    const bool focused = pane->hasFocus();
    pane->setVisible(false);
    if (!focused)
        return;
    if (RichEdit2->isVisible())
        RichEdit2->setFocus(Qt::OtherFocusReason);
    else if (Memo1->isVisible())
        Memo1->setFocus(Qt::OtherFocusReason);
    else
        RichEdit1->setFocus(Qt::OtherFocusReason);
}

// The menu's help item flips the help button, whose state is the help pane's.
void TForm1::Hilfeanzeigen1Click()
{
    ToolButton7->setChecked(Hilfeanzeigen1->isChecked());
    ToolButton7Click();
}

void TForm1::Beenden1Click()
{
    close();
}

void TForm1::Neu1Click()
{
    Session->newBook();
}

void TForm1::ffnen1Click()
{
    Session->open();
}

void TForm1::Sicherungskopien1Click()
{
    Session->openRecoveryCopy();
}

void TForm1::Speichern1Click()
{
    Session->save();
}

void TForm1::Speichernunter1Click()
{
    Session->saveAs();
}
