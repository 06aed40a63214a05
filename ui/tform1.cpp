#include "tform1.h"

#include "bookdocument.h"
#include "booksession.h"
#include "bookimport.h"
#include "booksize.h"
#include "bookstyle.h"
#include "busycursor.h"
#include "importreport.h"
#include "panelimit.h"
#include "spellmarks.h"
#include "spellmenu.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QFile>
#include <QGridLayout>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolBar>
#include <QStyleOptionToolButton>
#include <QToolButton>

#include <iterator>
#include <optional>

TForm1 *Form1 = nullptr;

namespace {

constexpr int ClientWidth = 736;
constexpr int MinimumClientWidth = 480;
constexpr int ToolBarHeight = 28;
constexpr int PaneHeight = 562;
constexpr int StatusBarHeight = 19;
constexpr QSize ButtonSize(23, 22);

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

// Access letters of the colour items, in table order.
constexpr std::array<QChar, 10> ColorAccessLetters{u'S', u'D', u'H', u'W', u'R', u'G', u'n', u'C', u'B', u'V'};

// A dictionary as its language calls itself, "Deutsch (Deutschland)"; a name the locale
// system does not know stays as it is.
QString LanguageCaption(const QString &dictionary)
{
    const QLocale locale(dictionary);
    if (locale.language() == QLocale::C || !dictionary.startsWith(QLocale::languageToCode(locale.language())))
        return dictionary;
    QString caption = locale.nativeLanguageName();
    if (dictionary.contains(u'_') && !locale.nativeTerritoryName().isEmpty())
        caption += QStringLiteral(" (%1)").arg(locale.nativeTerritoryName());
    if (caption.isEmpty())
        return dictionary;
    caption[0] = caption[0].toUpper();
    return caption;
}

// The caption with its access letter marked at the letter's first occurrence.
QString WithAccessLetter(QStringView caption, QChar letter)
{
    QString text = caption.toString();
    const qsizetype at = text.indexOf(letter);
    if (at >= 0)
        text.insert(at, u'&');
    return text;
}

// The caption with the first letter no other item of its menu uses as its access letter;
// the letter joins the used ones.
QString WithFreeAccessLetter(const QString &caption, QString &used)
{
    QString text = QString(caption).replace(u'&', QStringLiteral("&&"));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            ++i;
            continue;
        }
        const QChar letter = text[i].toLower();
        if (letter.isLetterOrNumber() && !used.contains(letter)) {
            used += letter;
            text.insert(i, u'&');
            return text;
        }
    }
    return text;
}

// The colour button drops its menu down but is drawn like its neighbours, without an arrow.
class DropDownButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    void initStyleOption(QStyleOptionToolButton *option) const override
    {
        QToolButton::initStyleOption(option);
        option->features &= ~QStyleOptionToolButton::HasMenu;
    }
};

void Describe(QWidget *widget, QStringView name, QStringView description)
{
    widget->setAccessibleName(name.toString());
    widget->setAccessibleDescription(description.toString());
}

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

} // namespace

void InitBookResources()
{
    Q_INIT_RESOURCE(resources);
}

QIcon ImageList::icon(int index) const
{
    return Picture(QStringLiteral(":/toolbar/%1").arg(index));
}

TForm1::TForm1(QWidget *parent, const QString &dictionaryFolder)
    : QMainWindow(parent)
{
    InitBookResources();
    if (!Form1)
        Form1 = this;

    setWindowTitle(QStringLiteral("Tessaryn Bucheditor"));
    setWindowIcon(Picture(QStringLiteral(":/icons/tessaryn-bucheditor")));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setContextMenuPolicy(Qt::NoContextMenu);

    createPanes(dictionaryFolder);
    createToolBar();
    createMenus();
    createExtrasMenu();
    createStatusBar();
    createSession();
    createFindBar();
    createSizePanel();

    const int menuHeight = MainMenu1->sizeHint().height();
    resize(ClientWidth, menuHeight + ToolBarHeight + PaneHeight + StatusBarHeight);
    // The longest book a file may hold is measured at this width: a narrower pane would
    // wrap it into more lines than the toolkit's layout can take.
    setMinimumWidth(MinimumClientWidth);

    connect(RichEdit1, &QTextEdit::cursorPositionChanged, this, &TForm1::RichEditChange);
    connect(RichEdit1, &QTextEdit::selectionChanged, this, &TForm1::RichEditChange);
    connect(RichEdit1, &RichEdit::rewrapped, this, &TForm1::RichEditChange);

    qApp->installEventFilter(this);
    RichEdit1->setFocus(Qt::OtherFocusReason);
    RichEditChange();
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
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
    Describe(RichEdit1, u"Buch", u"Buchtext");
    new ParagraphFormatIndex(RichEdit1->document());
    new SpellMenu(RichEdit1, new SpellMarks(RichEdit1, dictionaryFolder));

    Memo1 = new QPlainTextEdit(client);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFocusPolicy(Qt::StrongFocus);
    Memo1->setVisible(false);
    Describe(Memo1, u"Quelltext", u"Quelltext des Buches");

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
    Describe(RichEdit2, u"Hilfe", u"Hilfetext");

    for (QWidget *pane : {static_cast<QWidget *>(RichEdit1), static_cast<QWidget *>(Memo1),
                          static_cast<QWidget *>(RichEdit2)})
        layout->addWidget(pane, 1, 0);
    // Above the panes, so a long note or lasting warning is read whole and leaves the status
    // bar's panels alone.
    MessageLine1 = new MessageLine(client);
    layout->addWidget(MessageLine1, 0, 0);
    setTabOrder(RichEdit1, Memo1);
    setTabOrder(Memo1, RichEdit2);
    setCentralWidget(client);
}

QAction *TForm1::addToolButton(QStringView name, QStringView caption, QStringView hint, int imageIndex,
                               QActionGroup *group)
{
    auto *action = new QAction(ImageList1.icon(imageIndex), caption.toString(), this);
    action->setObjectName(name.toString());
    action->setCheckable(true);
    if (group)
        group->addAction(action);
    ToolBar1->addAction(action);
    auto *button = qobject_cast<QToolButton *>(ToolBar1->widgetForAction(action));
    button->setObjectName(name.toString());
    button->setAutoRaise(false);
    button->setFixedSize(ButtonSize);
    button->setFocusPolicy(Qt::NoFocus);
    button->installEventFilter(this);
    // The help button's caption names nothing; its hint does.
    Describe(button, caption == name ? hint : caption, hint);
    return action;
}

QWidget *TForm1::addGap(QStringView name, int width)
{
    auto *gap = new QWidget(ToolBar1);
    gap->setObjectName(name.toString());
    gap->setFixedSize(width, ButtonSize.height());
    ToolBar1->addWidget(gap);
    return gap;
}

void TForm1::createToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setFixedHeight(ToolBarHeight);
    ToolBar1->setContentsMargins(0, 0, 0, 0);
    ToolBar1->layout()->setSpacing(0);
    ToolBar1->layout()->setContentsMargins(0, 0, 0, 0);
    ToolBar1->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    auto *alignmentGroup = new QActionGroup(this);
    auto *fontGroup = new QActionGroup(this);
    auto *editExportGroup = new QActionGroup(this);

    const auto alignment = [&](int row) {
        const BookAlignmentRow &r = BookAlignment[row];
        return addToolButton(r.Button, r.Caption, r.Hint, r.ImageIndex, alignmentGroup);
    };
    const auto font = [&](int row) {
        const BookFontRow &r = BookFont[row];
        return addToolButton(r.Button, r.Caption, r.Hint, r.ImageIndex, fontGroup);
    };

    ToolButton2 = addGap(u"ToolButton2", 8);
    ToolButton1 = alignment(0);
    ToolButton3 = alignment(1);
    ToolButton4 = alignment(2);
    ToolButton9 = addGap(u"ToolButton9", 23);
    ToolButton10 = font(0);
    ToolButton11 = font(1);
    ToolButton8 = font(2);
    ToolButton12 = font(3);
    ToolButton19 = font(4);
    ToolButton13 = addGap(u"ToolButton13", 23);

    ToolButton14 = new DropDownButton(ToolBar1);
    ToolButton14->setObjectName(QStringLiteral("ToolButton14"));
    ToolButton14->setIcon(ImageList1.icon(9));
    ToolButton14->setText(QStringLiteral("Farbe wählen"));
    ToolButton14->setPopupMode(QToolButton::InstantPopup);
    ToolButton14->setAutoRaise(false);
    ToolButton14->setFixedSize(ButtonSize);
    ToolButton14->setFocusPolicy(Qt::NoFocus);
    ToolButton14->installEventFilter(this);
    Describe(ToolButton14, u"Farbe wählen", u"Farbe wählen");
    ToolBar1->addWidget(ToolButton14);

    ToolButton6 = addGap(u"ToolButton6", 23);
    ToolButton5 = addToolButton(u"ToolButton5", u"Bild einbinden", u"Bild einfügen", 10, nullptr);
    ToolButton5->setCheckable(false);
    ToolButton15 = addGap(u"ToolButton15", 23);
    ToolButton16 = addToolButton(u"ToolButton16", u"Bearbeiten", u"Buch bearbeiten", 11, editExportGroup);
    ToolButton17 = addToolButton(u"ToolButton17", u"Exportieren",
                                 u"Quelltext anzeigen und in die Zwischenablage kopieren", 12, editExportGroup);
    ToolButton18 = addGap(u"ToolButton18", 23);
    ToolButton7 = addToolButton(u"ToolButton7", u"ToolButton7", u"Hilfe anzeigen/ausblenden", 13, nullptr);

    AlignmentButtons = {ToolButton1, ToolButton3, ToolButton4};
    FontButtons = {ToolButton10, ToolButton11, ToolButton8, ToolButton12, ToolButton19};
    ToolButton1->setChecked(true);
    ToolButton10->setChecked(true);

    connect(ToolButton1, &QAction::triggered, this, &TForm1::ToolButton1Click);
    connect(ToolButton3, &QAction::triggered, this, &TForm1::ToolButton3Click);
    connect(ToolButton4, &QAction::triggered, this, &TForm1::ToolButton4Click);
    connect(ToolButton10, &QAction::triggered, this, &TForm1::ToolButton10Click);
    connect(ToolButton11, &QAction::triggered, this, &TForm1::ToolButton11Click);
    connect(ToolButton8, &QAction::triggered, this, &TForm1::ToolButton8Click);
    connect(ToolButton12, &QAction::triggered, this, &TForm1::ToolButton12Click);
    connect(ToolButton19, &QAction::triggered, this, &TForm1::ToolButton19Click);
    connect(ToolButton5, &QAction::triggered, this, &TForm1::ToolButton5Click);
    connect(ToolButton16, &QAction::triggered, this, &TForm1::ToolButton16Click);
    connect(ToolButton17, &QAction::triggered, this, &TForm1::ToolButton17Click);
    connect(ToolButton7, &QAction::triggered, this, &TForm1::ToolButton7Click);
}

void TForm1::createMenus()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    Datei1 = MainMenu1->addMenu(QStringLiteral("&Datei"));
    Datei1->setObjectName(QStringLiteral("Datei1"));

    Exportieren1 = Datei1->addAction(QStringLiteral("&Exportieren"));
    Exportieren1->setObjectName(QStringLiteral("Exportieren1"));
    Exportieren1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    Bearbeiten1 = Datei1->addAction(QStringLiteral("&Bearbeiten"));
    Bearbeiten1->setObjectName(QStringLiteral("Bearbeiten1"));
    Bearbeiten1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    Importieren1 = Datei1->addAction(QStringLiteral("&Importieren"));
    Importieren1->setObjectName(QStringLiteral("Importieren1"));
    Importieren1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    Beenden1 = Datei1->addAction(QStringLiteral("Bee&nden"));
    Beenden1->setObjectName(QStringLiteral("Beenden1"));
    RichEdit1->setReservedShortcuts({Exportieren1->shortcut(), Bearbeiten1->shortcut(), Importieren1->shortcut()});

    connect(Exportieren1, &QAction::triggered, this, &TForm1::Exportieren1Click);
    connect(Bearbeiten1, &QAction::triggered, this, &TForm1::Bearbeiten1Click);
    connect(Importieren1, &QAction::triggered, this, &TForm1::Importieren1Click);
    connect(Beenden1, &QAction::triggered, this, &TForm1::Beenden1Click);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The click that dismisses the drop-down must not press the button under it.
    PopupMenu1->setAttribute(Qt::WA_NoMouseReplay);
    for (std::size_t row = 0; row < BookColor.size(); ++row) {
        const BookColorRow &r = BookColor[row];
        QAction *item = PopupMenu1->addAction(WithAccessLetter(r.Caption, ColorAccessLetters[row]));
        item->setObjectName(r.MenuItem.toString());
        ColorItems[row] = item;
    }
    Schwarz1 = ColorItems[0];
    Dunkelgrau1 = ColorItems[1];
    Hellgrau1 = ColorItems[2];
    Wei1 = ColorItems[3];
    Rot1 = ColorItems[4];
    Gelb1 = ColorItems[5];
    Grn1 = ColorItems[6];
    Cyan1 = ColorItems[7];
    Blau1 = ColorItems[8];
    Violett1 = ColorItems[9];
    connect(Schwarz1, &QAction::triggered, this, &TForm1::Schwarz1Click);
    connect(Dunkelgrau1, &QAction::triggered, this, &TForm1::Dunkelgrau1Click);
    connect(Hellgrau1, &QAction::triggered, this, &TForm1::Hellgrau1Click);
    connect(Wei1, &QAction::triggered, this, &TForm1::Wei1Click);
    connect(Rot1, &QAction::triggered, this, &TForm1::Rot1Click);
    connect(Gelb1, &QAction::triggered, this, &TForm1::Gelb1Click);
    connect(Grn1, &QAction::triggered, this, &TForm1::Grn1Click);
    connect(Cyan1, &QAction::triggered, this, &TForm1::Cyan1Click);
    connect(Blau1, &QAction::triggered, this, &TForm1::Blau1Click);
    connect(Violett1, &QAction::triggered, this, &TForm1::Violett1Click);
    ToolButton14->setMenu(PopupMenu1);
}

void TForm1::createExtrasMenu()
{
    SpellMarks *spelling = SpellMarks::of(RichEdit1);
    // Whether one loads is known once the first is read; a fall-back then updates the menu.
    const bool found = spelling->checker().isReady() || spelling->isLoading();
    Extras1 = MainMenu1->addMenu(QStringLiteral("E&xtras"));
    Extras1->setObjectName(QStringLiteral("Extras1"));
    Rechtschreibungprfen1 = Extras1->addAction(found ? QStringLiteral("&Rechtschreibung prüfen")
                                                     : QStringLiteral("&Rechtschreibung prüfen (kein Wörterbuch gefunden)"));
    Rechtschreibungprfen1->setObjectName(QStringLiteral("Rechtschreibungprfen1"));
    Rechtschreibungprfen1->setCheckable(true);
    Rechtschreibungprfen1->setChecked(spelling->isEnabled());
    Rechtschreibungprfen1->setEnabled(found);
    Sprache1 = Extras1->addMenu(found ? QStringLiteral("&Sprache") : QStringLiteral("&Sprache (kein Wörterbuch gefunden)"));
    Sprache1->setObjectName(QStringLiteral("Sprache1"));
    Sprache1->setEnabled(found);
    connect(Rechtschreibungprfen1, &QAction::triggered, this, &TForm1::Rechtschreibungprfen1Click);

    auto *languages = new QActionGroup(this);
    QString languageLetters;
    for (const QString &name : spelling->checker().languages()) {
        QAction *item = Sprache1->addAction(WithFreeAccessLetter(LanguageCaption(name), languageLetters));
        item->setObjectName(name + u'1');
        item->setData(name);
        item->setCheckable(true);
        item->setChecked(name == spelling->language());
        languages->addAction(item);
        LanguageItems.append(item);
        connect(item, &QAction::triggered, this, [this, item, name] {
            const QString chosen = SpellMarks::of(RichEdit1)->chooseLanguage(name);
            if (chosen == name)
                return;
            item->setEnabled(false);
            for (QAction *other : std::as_const(LanguageItems)) {
                if (other->data().toString() == chosen)
                    other->setChecked(true);
            }
            if (chosen.isEmpty()) {
                Rechtschreibungprfen1->setChecked(false);
                Rechtschreibungprfen1->setEnabled(false);
            }
        });
    }
    connect(spelling, &SpellMarks::languageFellBack, this, [this](const QString &chosen) {
        for (QAction *item : std::as_const(LanguageItems))
            item->setChecked(item->data().toString() == chosen);
        if (!chosen.isEmpty())
            return;
        Rechtschreibungprfen1->setText(QStringLiteral("&Rechtschreibung prüfen (kein Wörterbuch gefunden)"));
        Rechtschreibungprfen1->setChecked(false);
        Rechtschreibungprfen1->setEnabled(false);
        Sprache1->setTitle(QStringLiteral("&Sprache (kein Wörterbuch gefunden)"));
        Sprache1->setEnabled(false);
    });
}

void TForm1::Rechtschreibungprfen1Click()
{
    SpellMarks *spelling = SpellMarks::of(RichEdit1);
    spelling->setEnabled(Rechtschreibungprfen1->isChecked());
    Rechtschreibungprfen1->setChecked(spelling->isEnabled());
}

void TForm1::createStatusBar()
{
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    StatusPanel = new StatusLabel(QStringLiteral("Zeile: 0 Spalte: 0"), StatusBar1);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusBar1->addWidget(StatusPanel, 1);
    // Grows only where the system's status font would not fit the designed height.
    StatusBar1->setFixedHeight(qMax(StatusBarHeight, StatusPanel->fontMetrics().height() + 4));
}

void TForm1::createFindBar()
{
    FindBar1 = new FindBar(RichEdit1, centralWidget());
    static_cast<QGridLayout *>(centralWidget()->layout())->addWidget(FindBar1, 2, 0);
    addAction(FindBar1->FindNextAction);
    addAction(FindBar1->FindPreviousAction);

    Extras1->addSeparator();
    Suchen1 = Extras1->addAction(QStringLiteral("S&uchen…"));
    Suchen1->setObjectName(QStringLiteral("Suchen1"));
    Suchen1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    Ersetzen1 = Extras1->addAction(QStringLiteral("&Ersetzen…"));
    Ersetzen1->setObjectName(QStringLiteral("Ersetzen1"));
    Ersetzen1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    RichEdit1->setReservedShortcuts(RichEdit1->reservedShortcuts()
                                    << Suchen1->shortcut() << Ersetzen1->shortcut()
                                    << FindBar1->FindNextAction->shortcut() << FindBar1->FindPreviousAction->shortcut());
    connect(FindBar1, &FindBar::paneNeeded, this, &TForm1::ShowBook);
    connect(Suchen1, &QAction::triggered, this, &TForm1::Suchen1Click);
    connect(Ersetzen1, &QAction::triggered, this, &TForm1::Ersetzen1Click);
}

void TForm1::Suchen1Click()
{
    FindBar1->openFind();
}

void TForm1::Ersetzen1Click()
{
    FindBar1->openReplace();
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

void TForm1::SelectCaretParagraph()
{
    QTextCursor cursor = RichEdit1->textCursor();
    const QTextBlock block = RichEdit1->document()->findBlock(cursor.selectionStart());
    cursor.setPosition(block.position());
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    RichEdit1->setTextCursor(cursor);
}

void TForm1::applyBookAlignment(int row)
{
    QTextBlockFormat format;
    format.setAlignment(ToQtAlignment(BookAlignment[row].Alignment));
    QTextCursor cursor = RichEdit1->textCursor();
    cursor.beginEditBlock();
    cursor.mergeBlockFormat(format);
    cursor.endEditBlock();
    RichEditChange();
}

void TForm1::applyParagraphCharFormat(const QTextCharFormat &format)
{
    SelectCaretParagraph();
    QTextCursor cursor = RichEdit1->textCursor();
    if (!cursor.hasSelection()) {
        // An empty paragraph: what is typed into it takes the paragraph's own character
        // format (the end of the paragraph before), not the caret's, which any caret move
        // drops.
        cursor.beginEditBlock();
        cursor.mergeBlockCharFormat(format);
        cursor.endEditBlock();
    }
    RichEdit1->mergeCurrentCharFormat(format);
}

void TForm1::applyBookFont(int row)
{
    QTextCharFormat format;
    format.setFontFamilies({BookFont[row].DisplayFont.toString()});
    applyParagraphCharFormat(format);
    RichEditChange();
}

void TForm1::applyBookColor(int row)
{
    QTextCharFormat format;
    format.setForeground(ToQColor(BookColor[row].DisplayColor));
    applyParagraphCharFormat(format);
}

void TForm1::ToolButton1Click() { applyBookAlignment(0); }
void TForm1::ToolButton3Click() { applyBookAlignment(1); }
void TForm1::ToolButton4Click() { applyBookAlignment(2); }
void TForm1::ToolButton10Click() { applyBookFont(0); }
void TForm1::ToolButton11Click() { applyBookFont(1); }
void TForm1::ToolButton8Click() { applyBookFont(2); }
void TForm1::ToolButton12Click() { applyBookFont(3); }
void TForm1::ToolButton19Click() { applyBookFont(4); }
void TForm1::Schwarz1Click() { applyBookColor(0); }
void TForm1::Dunkelgrau1Click() { applyBookColor(1); }
void TForm1::Hellgrau1Click() { applyBookColor(2); }
void TForm1::Wei1Click() { applyBookColor(3); }
void TForm1::Rot1Click() { applyBookColor(4); }
void TForm1::Gelb1Click() { applyBookColor(5); }
void TForm1::Grn1Click() { applyBookColor(6); }
void TForm1::Cyan1Click() { applyBookColor(7); }
void TForm1::Blau1Click() { applyBookColor(8); }
void TForm1::Violett1Click() { applyBookColor(9); }

void TForm1::ToolButton5Click()
{
    QTextCursor cursor = RichEdit1->textCursor();
    cursor.setPosition(cursor.selectionStart());
    RichEdit1->setTextCursor(cursor);
    cursor.beginEditBlock();
    cursor.insertText(ImageTag.toString());
    cursor.endEditBlock();
    RichEdit1->setTextCursor(cursor);
}

void TForm1::Exportieren1Click()
{
    const BusyCursor busy;
    // Replacing the whole text clears the earlier export in the same step.
    Memo1->setVisible(true);
    const QString markup = BookMarkup(*RichEdit1->document());
    // The clipboard first: what it held before (an imported book, say) is let go before the
    // source pane lays out the markup, when memory is at its peak.
    QApplication::clipboard()->setText(markup);
    Memo1->setPlainText(markup);
    Memo1->selectAll();
}

void TForm1::ToolButton17Click()
{
    Exportieren1Click();
}

void TForm1::Bearbeiten1Click()
{
    Memo1->setVisible(false);
}

void TForm1::ToolButton16Click()
{
    Bearbeiten1Click();
}

void TForm1::Importieren1Click()
{
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    const QString markup = clipboard && clipboard->hasText() ? clipboard->text() : QString();
    if (markup.isEmpty()) {
        showImportMessage(QStringLiteral("Die Zwischenablage enthält keinen Text. Kopieren Sie zuerst das Buch-Markup "
                                         "in die Zwischenablage; das Buch bleibt unverändert."));
        return;
    }
    QString report;
    {
        std::optional<BusyCursor> busy(std::in_place);
        BookImport import = ReadBookMarkup(markup);
        QTextCursor cursor = RichEdit1->textCursor();
        // Refused whole when the pane could not hold the book it would make (panelimit.h).
        const qsizetype lines = PaneLinesAfterInsert(*RichEdit1->document(), cursor.selectionStart(),
                                                     cursor.selectionEnd(), ImportPieces(import));
        if (lines > BookSession::MaxPaneLines) {
            busy.reset();
            showImportMessage(InsertRefusal(lines));
            return;
        }
        if (import.findingCount() > 0)
            report = ImportReportText(import);
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        InsertBookImport(cursor, import);
        // Gone before the pane lays the book out, which needs the memory most.
        import = BookImport();
        cursor.endEditBlock();
        RichEdit1->setTextCursor(cursor);
        Memo1->setVisible(false);
        ToolButton16->setChecked(true);
        RichEdit1->setFocus(Qt::OtherFocusReason);
        RichEditChange();
    }
    if (!report.isEmpty())
        showImportMessage(report);
}

void TForm1::showImportMessage(const QString &text, const QString &title)
{
    if (ImportMessage)
        ImportMessage->close();
    auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    ImportMessage = box;
    // Window-modal and returning at once: the window's event loop keeps running (the
    // clipboard stays readable by other programs) and nothing waits on the author.
    box->open();
}

void TForm1::ToolButton7Click()
{
    RichEdit2->setVisible(ToolButton7->isChecked());
}

void TForm1::Beenden1Click()
{
    close();
}

void TForm1::createSession()
{
    Zuletztgeffnet1 = new QMenu(QStringLiteral("&Zuletzt geöffnet"), Datei1);
    Zuletztgeffnet1->setObjectName(QStringLiteral("Zuletztgeffnet1"));
    const auto item = [this](QStringView name, QStringView text, const QKeySequence &shortcut) {
        auto *action = new QAction(text.toString(), Datei1);
        action->setObjectName(name.toString());
        action->setShortcut(shortcut);
        return action;
    };
    Neu1 = item(u"Neu1", u"Ne&u", QKeySequence(Qt::CTRL | Qt::Key_N));
    ffnen1 = item(u"ffnen1", u"Ö&ffnen…", QKeySequence(Qt::CTRL | Qt::Key_O));
    Speichern1 = item(u"Speichern1", u"&Speichern", QKeySequence(Qt::CTRL | Qt::Key_S));
    Speichernunter1 = item(u"Speichernunter1", u"Speichern un&ter…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    Sicherungskopien1 = item(u"Sicherungskopien1", u"Sicherungs&kopien…", QKeySequence());
    QAction *first = Datei1->actions().value(0);
    Datei1->insertActions(first, {Neu1, ffnen1, Zuletztgeffnet1->menuAction(), Sicherungskopien1, Speichern1,
                                  Speichernunter1});
    Datei1->insertSeparator(first);
    Beenden1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    RichEdit1->setReservedShortcuts({Exportieren1->shortcut(), Bearbeiten1->shortcut(), Importieren1->shortcut(),
                                     Neu1->shortcut(), ffnen1->shortcut(), Speichern1->shortcut(),
                                     Speichernunter1->shortcut(), Beenden1->shortcut()});

    Session = new BookSession(this);
    connect(Neu1, &QAction::triggered, this, &TForm1::Neu1Click);
    connect(ffnen1, &QAction::triggered, this, &TForm1::ffnen1Click);
    connect(Speichern1, &QAction::triggered, this, &TForm1::Speichern1Click);
    connect(Speichernunter1, &QAction::triggered, this, &TForm1::Speichernunter1Click);
    connect(Sicherungskopien1, &QAction::triggered, Session, &BookSession::openRecoveryCopy);

    // A copy after every command that changes the book; connected after the commands, so
    // it runs once each has done its work.
    QList<QAction *> commands{ToolButton5, Importieren1};
    commands.append(QList<QAction *>(AlignmentButtons.begin(), AlignmentButtons.end()));
    commands.append(QList<QAction *>(FontButtons.begin(), FontButtons.end()));
    commands.append(QList<QAction *>(ColorItems.begin(), ColorItems.end()));
    for (QAction *command : std::as_const(commands))
        connect(command, &QAction::triggered, Session, &BookSession::copyNow);
}

void TForm1::Neu1Click()
{
    Session->newBook();
}

void TForm1::ffnen1Click()
{
    Session->open();
}

void TForm1::Speichern1Click()
{
    Session->save();
}

void TForm1::Speichernunter1Click()
{
    Session->saveAs();
}
