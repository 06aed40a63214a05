// The window's toolbar and menus, built from one table of its actions: where each goes, its
// caption, shortcut and group, the handler it runs, and whether it changes the book.

#include "tform1.h"

#include "accessletters.h"
#include "bookstyle.h"
#include "spellmarks.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QActionGroup>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStyleOptionToolButton>
#include <QToolBar>
#include <QToolButton>

#include <map>

namespace {

// The window's constructor adds a constant of the same name and value from tform1.cpp to its
// designed height, so the two must change together.
constexpr int ToolBarHeight = 28;
// With the bar's height of 28 and its bottom margin of 2, 26 pixels remain. A button 22 high
// leaves 4 of them, 2 above and 2 below. Changing one of these numbers moves the row.
constexpr QSize ButtonSize(23, 22);
// A gap between button groups is as wide as one button; the gap at the bar's left end takes its
// own width of 8.
constexpr int GapWidth = 23;

// Every place but ToolBar needs an entry in the map of menus in createActions, which looks it up
// with at() and would throw for a place that has none.
enum class Place { ToolBar, FileMenu, ColourMenu, ExtrasMenu, FormatMenu, HelpMenu };

// Command is the default and the one kind that goes on past the switch in createActions. The
// others are finished inside it, so group, checkable, handler and changesBook have no effect in
// their rows.
enum class Kind {
    Command,
    // A space between toolbar buttons; `image` is its width.
    Gap,
    Separator,
    // The colour button that drops the colour menu down.
    ColourButton,
    RecentMenu,
    // The spell-check switch and the language menu, as the dictionaries found allow.
    SpellingItems,
    // A toolbar button's own action, put into a menu as well: one command, one checked state.
    SharedItem,
    // The colour drop-down, as a submenu.
    ColourSubmenu,
};

// Every value but None becomes one QActionGroup, exclusive by default, so checking one of its
// actions unchecks the one before.
enum class Group { None, Alignment, Font, EditExport };

// One row of the table. The defaults let a row name just the fields its kind uses. A Command row
// must set both handler and action, because createActions goes through these member pointers
// without testing them; a Gap needs widget, a SharedItem action.
struct WindowAction {
    Place place;
    Kind kind = Kind::Command;
    QStringView name = {};
    QStringView caption = {};
    // The toolbar button's description.
    QStringView hint = {};
    // The picture's index in ImageList for a button, or the width for a gap. Menu rows leave it at
    // -1 and nothing reads it there.
    int image = -1;
    // Marked in the caption at its first occurrence; captions of their own carry their mark.
    QChar accessLetter = {};
    // None while it holds no key.
    QKeyCombination shortcut = Qt::Key_unknown;
    // Rows of the same group share one exclusive choice even when other rows stand between them.
    Group group = Group::None;
    bool checkable = false;
    // A pointer to a member function, so the table can be a constant that knows no window;
    // createActions binds it to its own window when it connects the action.
    void (TForm1::*handler)() = nullptr;
    // The recovery copy follows the command at once.
    bool changesBook = false;
    // The window's member that receives the new action. A SharedItem row uses it the other way
    // round and reads the action that an earlier row stored there.
    QAction *TForm1::*action = nullptr;
    QWidget *TForm1::*widget = nullptr;
};

// The row number picks name, caption, hint and picture from BookAlignment. RichEditChange indexes
// AlignmentButtons by the row it finds in the same table, so the handler and action given here
// must belong to that row.
constexpr WindowAction AlignmentButton(int row, void (TForm1::*handler)(), QAction *TForm1::*action)
{
    const BookAlignmentRow &r = BookAlignment[std::size_t(row)];
    return {.place = Place::ToolBar, .name = r.Button, .caption = r.Caption, .hint = r.Hint, .image = r.ImageIndex,
            .group = Group::Alignment, .checkable = true, .handler = handler, .changesBook = true, .action = action};
}

// As for the alignments, the row must agree with the button's place in FontButtons, which
// RichEditChange indexes by the row FindBookFont returns.
constexpr WindowAction FontButton(int row, void (TForm1::*handler)(), QAction *TForm1::*action)
{
    const BookFontRow &r = BookFont[std::size_t(row)];
    return {.place = Place::ToolBar, .name = r.Button, .caption = r.Caption, .hint = r.Hint, .image = r.ImageIndex,
            .group = Group::Font, .checkable = true, .handler = handler, .changesBook = true, .action = action};
}

// Colours are plain commands, with no group and no check mark. The access letter is given apart
// because the caption comes from the style table, and it must occur there in the same case to be
// marked.
constexpr WindowAction ColourItem(int row, QChar accessLetter, void (TForm1::*handler)(), QAction *TForm1::*action)
{
    const BookColorRow &r = BookColor[std::size_t(row)];
    return {.place = Place::ColourMenu, .name = r.MenuItem, .caption = r.Caption, .accessLetter = accessLetter,
            .handler = handler, .changesBook = true, .action = action};
}

// The toolbar button's action in the format menu, its caption marked with the letter.
constexpr WindowAction MenuItem(QChar accessLetter, QAction *TForm1::*action, QKeyCombination shortcut = Qt::Key_unknown)
{
    // No handler and no changesBook here: the action was connected when its toolbar row was built,
    // so choosing it in the menu runs that same connection, with the signals before and after the
    // command.
    return {.place = Place::FormatMenu, .kind = Kind::SharedItem, .accessLetter = accessLetter, .shortcut = shortcut,
            .action = action};
}

constexpr WindowAction Gap(QStringView name, int width, QWidget *TForm1::*widget)
{
    // The width travels in the image field, from which createActions hands it to addGap.
    return {.place = Place::ToolBar, .kind = Kind::Gap, .name = name, .image = width, .widget = widget};
}

// The order counts twice. It is the order in which buttons and items appear, and a row may use
// only what earlier rows made: MenuItem rows read actions of the toolbar rows, and the colour
// submenu takes its icon from the colour button. Moved above them, they would meet null pointers.
const WindowAction Actions[] = {
    Gap(u"ToolButton2", 8, &TForm1::ToolButton2),
    AlignmentButton(0, &TForm1::ToolButton1Click, &TForm1::ToolButton1),
    AlignmentButton(1, &TForm1::ToolButton3Click, &TForm1::ToolButton3),
    AlignmentButton(2, &TForm1::ToolButton4Click, &TForm1::ToolButton4),
    Gap(u"ToolButton9", GapWidth, &TForm1::ToolButton9),
    FontButton(0, &TForm1::ToolButton10Click, &TForm1::ToolButton10),
    FontButton(1, &TForm1::ToolButton11Click, &TForm1::ToolButton11),
    FontButton(2, &TForm1::ToolButton8Click, &TForm1::ToolButton8),
    FontButton(3, &TForm1::ToolButton12Click, &TForm1::ToolButton12),
    FontButton(4, &TForm1::ToolButton19Click, &TForm1::ToolButton19),
    Gap(u"ToolButton13", GapWidth, &TForm1::ToolButton13),
    {.place = Place::ToolBar, .kind = Kind::ColourButton, .name = u"ToolButton14", .caption = u"Farbe wählen",
     .hint = u"Farbe wählen", .image = 9},
    Gap(u"ToolButton6", GapWidth, &TForm1::ToolButton6),
    {.place = Place::ToolBar, .name = u"ToolButton5", .caption = u"Bild einbinden", .hint = u"Bild einfügen",
     .image = 10, .handler = &TForm1::ToolButton5Click, .changesBook = true, .action = &TForm1::ToolButton5},
    Gap(u"ToolButton15", GapWidth, &TForm1::ToolButton15),
    {.place = Place::ToolBar, .name = u"ToolButton16", .caption = u"Bearbeiten", .hint = u"Buch bearbeiten",
     .image = 11, .group = Group::EditExport, .checkable = true, .handler = &TForm1::ToolButton16Click,
     .action = &TForm1::ToolButton16},
    {.place = Place::ToolBar, .name = u"ToolButton17", .caption = u"Exportieren",
     .hint = u"Quelltext anzeigen und in die Zwischenablage kopieren", .image = 12, .group = Group::EditExport,
     .checkable = true, .handler = &TForm1::ToolButton17Click, .action = &TForm1::ToolButton17},
    Gap(u"ToolButton18", GapWidth, &TForm1::ToolButton18),
    // The help button's caption names nothing; its hint does.
    {.place = Place::ToolBar, .name = u"ToolButton7", .caption = u"ToolButton7", .hint = u"Hilfe anzeigen/ausblenden",
     .image = 13, .checkable = true, .handler = &TForm1::ToolButton7Click, .action = &TForm1::ToolButton7},

    {.place = Place::FileMenu, .name = u"Neu1", .caption = u"Ne&u", .shortcut = Qt::CTRL | Qt::Key_N,
     .handler = &TForm1::Neu1Click, .action = &TForm1::Neu1},
    {.place = Place::FileMenu, .name = u"ffnen1", .caption = u"Ö&ffnen…", .shortcut = Qt::CTRL | Qt::Key_O,
     .handler = &TForm1::ffnen1Click, .action = &TForm1::ffnen1},
    {.place = Place::FileMenu, .kind = Kind::RecentMenu, .name = u"Zuletztgeffnet1", .caption = u"&Zuletzt geöffnet"},
    {.place = Place::FileMenu, .name = u"Sicherungskopien1", .caption = u"Sicherungs&kopien…",
     .handler = &TForm1::Sicherungskopien1Click, .action = &TForm1::Sicherungskopien1},
    {.place = Place::FileMenu, .name = u"Speichern1", .caption = u"&Speichern", .shortcut = Qt::CTRL | Qt::Key_S,
     .handler = &TForm1::Speichern1Click, .action = &TForm1::Speichern1},
    {.place = Place::FileMenu, .name = u"Speichernunter1", .caption = u"Speichern un&ter…",
     .shortcut = Qt::CTRL | Qt::SHIFT | Qt::Key_S, .handler = &TForm1::Speichernunter1Click,
     .action = &TForm1::Speichernunter1},
    {.place = Place::FileMenu, .kind = Kind::Separator},
    {.place = Place::FileMenu, .name = u"Exportieren1", .caption = u"&Exportieren", .shortcut = Qt::CTRL | Qt::Key_E,
     .handler = &TForm1::Exportieren1Click, .action = &TForm1::Exportieren1},
    {.place = Place::FileMenu, .name = u"Bearbeiten1", .caption = u"&Bearbeiten", .shortcut = Qt::CTRL | Qt::Key_B,
     .handler = &TForm1::Bearbeiten1Click, .action = &TForm1::Bearbeiten1},
    {.place = Place::FileMenu, .name = u"Importieren1", .caption = u"&Importieren", .shortcut = Qt::CTRL | Qt::Key_I,
     .handler = &TForm1::Importieren1Click, .changesBook = true, .action = &TForm1::Importieren1},
    {.place = Place::FileMenu, .kind = Kind::Separator},
    {.place = Place::FileMenu, .name = u"Beenden1", .caption = u"Bee&nden", .shortcut = Qt::CTRL | Qt::Key_Q,
     .handler = &TForm1::Beenden1Click, .action = &TForm1::Beenden1},

    ColourItem(0, u'S', &TForm1::Schwarz1Click, &TForm1::Schwarz1),
    ColourItem(1, u'D', &TForm1::Dunkelgrau1Click, &TForm1::Dunkelgrau1),
    ColourItem(2, u'H', &TForm1::Hellgrau1Click, &TForm1::Hellgrau1),
    ColourItem(3, u'W', &TForm1::Wei1Click, &TForm1::Wei1),
    ColourItem(4, u'R', &TForm1::Rot1Click, &TForm1::Rot1),
    ColourItem(5, u'G', &TForm1::Gelb1Click, &TForm1::Gelb1),
    ColourItem(6, u'n', &TForm1::Grn1Click, &TForm1::Grn1),
    ColourItem(7, u'C', &TForm1::Cyan1Click, &TForm1::Cyan1),
    ColourItem(8, u'B', &TForm1::Blau1Click, &TForm1::Blau1),
    ColourItem(9, u'V', &TForm1::Violett1Click, &TForm1::Violett1),

    {.place = Place::ExtrasMenu, .kind = Kind::SpellingItems},
    {.place = Place::ExtrasMenu, .kind = Kind::Separator},
    {.place = Place::ExtrasMenu, .name = u"Suchen1", .caption = u"S&uchen…", .shortcut = Qt::CTRL | Qt::Key_F,
     .handler = &TForm1::Suchen1Click, .action = &TForm1::Suchen1},
    {.place = Place::ExtrasMenu, .name = u"Ersetzen1", .caption = u"&Ersetzen…", .shortcut = Qt::CTRL | Qt::Key_H,
     .handler = &TForm1::Ersetzen1Click, .action = &TForm1::Ersetzen1},

    // Ctrl+L and Ctrl+R as the desktops' word processors have them; their Ctrl+E for centred
    // text is the export here.
    MenuItem(u'L', &TForm1::ToolButton1, Qt::CTRL | Qt::Key_L),
    MenuItem(u'Z', &TForm1::ToolButton3),
    MenuItem(u'R', &TForm1::ToolButton4, Qt::CTRL | Qt::Key_R),
    {.place = Place::FormatMenu, .kind = Kind::Separator},
    MenuItem(u'K', &TForm1::ToolButton10),
    MenuItem(u'S', &TForm1::ToolButton11),
    MenuItem(u'T', &TForm1::ToolButton8),
    MenuItem(u'D', &TForm1::ToolButton12),
    MenuItem(u'H', &TForm1::ToolButton19),
    {.place = Place::FormatMenu, .kind = Kind::Separator},
    {.place = Place::FormatMenu, .kind = Kind::ColourSubmenu, .caption = u"&Farbe"},
    {.place = Place::FormatMenu, .kind = Kind::Separator},
    MenuItem(u'B', &TForm1::ToolButton5),

    {.place = Place::HelpMenu, .name = u"Hilfeanzeigen1", .caption = u"&Hilfe anzeigen", .shortcut = Qt::Key_F1,
     .checkable = true, .handler = &TForm1::Hilfeanzeigen1Click, .action = &TForm1::Hilfeanzeigen1},
    {.place = Place::HelpMenu, .name = u"Anleitung1", .caption = u"&Anleitung", .handler = &TForm1::Anleitung1Click,
     .action = &TForm1::Anleitung1},
};

// A dictionary as its language calls itself, "Deutsch (Deutschland)"; a name the locale
// system does not know stays as it is.
QString LanguageCaption(const QString &dictionary)
{
    // QLocale takes a name such as "de_DE" apart itself, and falls back to the C locale when it
    // knows no such language.
    const QLocale locale(dictionary);
    // The second test catches a name resolved to some other language: "de_DE" begins with the code
    // "de" and passes, while a name that does not begin with the code found is shown unchanged.
    if (locale.language() == QLocale::C || !dictionary.startsWith(QLocale::languageToCode(locale.language())))
        return dictionary;
    QString caption = locale.nativeLanguageName();
    // QLocale fills in a likely territory even for a bare "de". Asking for the underscore keeps
    // that guess out of the menu, so "de" reads "Deutsch" and "de_DE" reads "Deutsch
    // (Deutschland)".
    if (dictionary.contains(u'_') && !locale.nativeTerritoryName().isEmpty())
        caption += QStringLiteral(" (%1)").arg(locale.nativeTerritoryName());
    // The next step writes to the first character, so there must be one.
    if (caption.isEmpty())
        return dictionary;
    // Many languages write their own name in lower case, as in "français"; the menu shows
    // "Français".
    caption[0] = caption[0].toUpper();
    return caption;
}

// The caption with its access letter marked at the letter's first occurrence.
QString WithAccessLetter(QStringView caption, QChar letter)
{
    QString text = caption.toString();
    // The search heeds case: in "Bild einbinden" the letter B gives "&Bild einbinden", but b would
    // give "Bild ein&binden". A letter that does not occur leaves the caption without a mark.
    const qsizetype at = text.indexOf(letter);
    if (at >= 0)
        text.insert(at, u'&');
    return text;
}

// An empty space between toolbar buttons, which screen readers name a separator.
class ToolBarGap : public QWidget
{
public:
    using QWidget::QWidget;
};

// Qt calls an installed factory for objects of other kinds too. Null for everything but a gap
// leaves those to the toolkit's own interfaces.
QAccessibleInterface *GapAccessible(const QString &, QObject *object)
{
    // ToolBarGap has no Q_OBJECT, so its meta-object, and the class name passed in, are those of
    // QWidget. Only the C++ type tells a gap from another widget.
    if (auto *gap = dynamic_cast<ToolBarGap *>(object))
        return new QAccessibleWidget(gap, QAccessible::Separator);
    return nullptr;
}

// The caption as a screen reader reads it, without the access letter's mark.
QString SpokenCaption(const QString &caption)
{
    QString spoken = caption;
    // The pattern removes an ampersand that no other follows: "&Datei" becomes "Datei", and "A &&
    // B" loses its second one and reads "A & B". The replacement then serves a literal ampersand
    // next to a marked letter: "&&&B" is first cut to "&&B", then to "&B".
    return spoken.remove(QRegularExpression(QStringLiteral("&(?!&)"))).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// The colour button drops its menu down but is drawn like its neighbours, without an arrow.
class DropDownButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    void initStyleOption(QStyleOptionToolButton *option) const override
    {
        // The base class fills in the features, so the menu flag can be cleared only afterwards.
        QToolButton::initStyleOption(option);
        // This touches the drawing alone; the button keeps its menu and still opens it on a click.
        option->features &= ~QStyleOptionToolButton::HasMenu;
    }
};

} // namespace

// Runs after createPanes, because it uses RichEdit1 and Spelling, and before createSession, which
// is handed the recent-files menu made here. The constructor also needs MainMenu1 to work out the
// window's height.
void TForm1::createActions()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setFixedHeight(ToolBarHeight);
    // The bar centres its row in what its margins leave: 2 below, and the buttons stand 2
    // pixels below the bar's top, whatever the style's own toolbar margins.
    ToolBar1->setContentsMargins(0, 0, 0, 2);
    ToolBar1->layout()->setSpacing(0);
    ToolBar1->layout()->setContentsMargins(0, 0, 0, 0);
    // QMainWindow lists this action wherever it offers to show or hide bars; invisible, it gives
    // no way to lose the toolbar.
    ToolBar1->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    Datei1 = MainMenu1->addMenu(QStringLiteral("&Datei"));
    Datei1->setObjectName(QStringLiteral("Datei1"));
    Extras1 = MainMenu1->addMenu(QStringLiteral("E&xtras"));
    Extras1->setObjectName(QStringLiteral("Extras1"));
    Format1 = MainMenu1->addMenu(QStringLiteral("&Format"));
    Format1->setObjectName(QStringLiteral("Format1"));
    Hilfe1 = MainMenu1->addMenu(QStringLiteral("&Hilfe"));
    Hilfe1->setObjectName(QStringLiteral("Hilfe1"));
    // Owned by the window, since two places show it: the colour button drops it down and the
    // format menu holds it as a submenu.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The click that dismisses the drop-down must not press the button under it.
    PopupMenu1->setAttribute(Qt::WA_NoMouseReplay);
    const std::map<Place, QMenu *> menus{
        {Place::FileMenu, Datei1},    {Place::ColourMenu, PopupMenu1}, {Place::ExtrasMenu, Extras1},
        {Place::FormatMenu, Format1}, {Place::HelpMenu, Hilfe1}};

    // Filled as rows ask for a group, so a group without rows is never made.
    std::map<Group, QActionGroup *> groups;
    // Gathers the keys of the table's rows for the edit pane. createFindBar later adds its own two
    // to the list the pane then holds.
    QList<QKeySequence> shortcuts;
    for (const WindowAction &row : Actions) {
        // Null stands for the toolbar from here on; the lower half of the loop tells buttons from
        // menu items by it.
        QMenu *menu = row.place == Place::ToolBar ? nullptr : menus.at(row.place);
        switch (row.kind) {
        case Kind::Gap:
            this->*row.widget = addGap(row.name, row.image);
            continue;
        case Kind::Separator:
            menu->addSeparator();
            continue;
        case Kind::ColourButton:
            ToolButton14 = new DropDownButton(ToolBar1);
            ToolButton14->setObjectName(row.name.toString());
            ToolButton14->setIcon(ImageList1.icon(row.image));
            ToolButton14->setText(row.caption.toString());
            // The button has no command of its own, so a plain click opens the menu at once.
            ToolButton14->setPopupMode(QToolButton::InstantPopup);
            ToolButton14->setFixedSize(ButtonSize);
            // A click must leave the focus in the edit pane, which stops showing its selection
            // when it loses it.
            ToolButton14->setFocusPolicy(Qt::NoFocus);
            ToolButton14->installEventFilter(this);
            describe(ToolButton14, row.caption, row.hint);
            ToolBar1->addWidget(ToolButton14);
            // After joining the bar, which makes its tool buttons flat.
            ToolButton14->setAutoRaise(false);
            // The same menu object later joins the format menu, so the colour rows are built once
            // and serve both.
            ToolButton14->setMenu(PopupMenu1);
            continue;
        case Kind::RecentMenu:
            // Stays empty here. createSession passes it to the window session.
            Zuletztgeffnet1 = new QMenu(row.caption.toString(), menu);
            Zuletztgeffnet1->setObjectName(row.name.toString());
            menu->addMenu(Zuletztgeffnet1);
            continue;
        case Kind::SpellingItems:
            createSpellingItems(menu);
            continue;
        case Kind::SharedItem: {
            QAction *action = this->*row.action;
            // This changes the toolbar action itself, so ToolButton5 turns from "Bild einbinden"
            // into "&Bild einbinden". The button shows only its icon, and its accessible name was
            // taken earlier from the unmarked caption.
            action->setText(WithAccessLetter(action->text(), row.accessLetter));
            menu->addAction(action);
            if (row.shortcut.key() != Qt::Key_unknown) {
                // The key belongs to the one shared action, so it also works for the button and
                // cannot clash with a second action of the same command.
                action->setShortcut(QKeySequence(row.shortcut));
                shortcuts.append(action->shortcut());
            }
            continue;
        }
        case Kind::ColourSubmenu:
            // The menu has no title until this row, yet the accessible names at the end are made
            // from titles.
            PopupMenu1->setTitle(row.caption.toString());
            PopupMenu1->setIcon(ToolButton14->icon());
            menu->addMenu(PopupMenu1);
            continue;
        case Kind::Command:
            break;
        }
        QActionGroup *group = nullptr;
        if (row.group != Group::None) {
            // A reference into the map: the first row of a group finds null and stores the new
            // group there, and the next rows find it. The three alignment rows thus share one.
            QActionGroup *&made = groups[row.group];
            if (!made)
                made = new QActionGroup(this);
            group = made;
        }
        QAction *action = nullptr;
        if (!menu) {
            action = addToolButton(row.name, row.caption, row.hint, row.image, group);
            // addToolButton makes its action checkable throughout; here the row has the last word,
            // so the picture button ends up as a plain push button.
            action->setCheckable(row.checkable);
        } else {
            // The colour items bring a separate letter. The other menu rows have the mark in their
            // caption already and pass unchanged.
            action = menu->addAction(row.accessLetter.isNull() ? row.caption.toString()
                                                               : WithAccessLetter(row.caption, row.accessLetter));
            action->setObjectName(row.name.toString());
            action->setCheckable(row.checkable);
            if (group)
                group->addAction(action);
        }
        // Key_unknown is the table's sign for no shortcut and must not reach the action as a key.
        if (row.shortcut.key() != Qt::Key_unknown) {
            action->setShortcut(QKeySequence(row.shortcut));
            shortcuts.append(action->shortcut());
        }
        const auto handler = row.handler;
        const bool changesBook = row.changesBook;
        // The signal is triggered, not toggled: it comes from the user's choice and not from
        // setChecked, so RichEditChange can press buttons to match the caret without running their
        // commands. Around a command that changes the book, commandStarting lets the session copy
        // waiting changes and commandApplied has it copy the result.
        connect(action, &QAction::triggered, this, [this, handler, changesBook] {
            if (changesBook)
                emit commandStarting();
            (this->*handler)();
            // Sent whenever the handler returns, even if it left the book as it was.
            if (changesBook)
                emit commandApplied();
        });
        // Stored before the next row is read, since a later SharedItem row may need it.
        this->*row.action = action;
    }
    // The edit pane leaves the window's shortcuts to the window.
    RichEdit1->setReservedShortcuts(shortcuts);

    // These three lists follow the row numbers given in the table above, not the numbers in the
    // member names: font row 2 is ToolButton8.
    AlignmentButtons = {ToolButton1, ToolButton3, ToolButton4};
    FontButtons = {ToolButton10, ToolButton11, ToolButton8, ToolButton12, ToolButton19};
    ColorItems = {Schwarz1, Dunkelgrau1, Hellgrau1, Wei1, Rot1, Gelb1, Grn1, Cyan1, Blau1, Violett1};
    // Row 0 of both groups starts pressed. This runs no command, and the constructor's closing
    // RichEditChange then sets the buttons by the caret.
    ToolButton1->setChecked(true);
    ToolButton10->setChecked(true);
    // The menu's help item shows the help button's state, however it changed.
    connect(ToolButton7, &QAction::toggled, Hilfeanzeigen1, &QAction::setChecked);

    // Screen readers name each bar and menu; a menu's title carries no name of its own there.
    ToolBar1->setAccessibleName(QStringLiteral("Werkzeugleiste"));
    MainMenu1->setAccessibleName(QStringLiteral("Menüleiste"));
    // The cut at " (" drops a remark behind the title: "&Sprache (kein Wörterbuch gefunden)" is
    // read as "Sprache". Every menu named here exists by now because its table row or the code
    // above has made it.
    for (QMenu *menu : {Datei1, Zuletztgeffnet1, Extras1, Sprache1, Format1, PopupMenu1, Hilfe1})
        menu->setAccessibleName(SpokenCaption(menu->title()).section(QStringLiteral(" ("), 0, 0));
}

// Builds an action and lets the toolbar make its button. The window owns the action, so it can
// also go into a menu and a group.
QAction *TForm1::addToolButton(QStringView name, QStringView caption, QStringView hint, int imageIndex,
                               QActionGroup *group)
{
    auto *action = new QAction(ImageList1.icon(imageIndex), caption.toString(), this);
    action->setObjectName(name.toString());
    action->setCheckable(true);
    if (group)
        group->addAction(action);
    ToolBar1->addAction(action);
    // The bar creates the button while the action is added, so it can be fetched and shaped only
    // after that.
    auto *button = qobject_cast<QToolButton *>(ToolBar1->widgetForAction(action));
    button->setObjectName(name.toString());
    // A toolbar makes its buttons flat; this gives them back their raised frame, like the colour
    // button's.
    button->setAutoRaise(false);
    button->setFixedSize(ButtonSize);
    button->setFocusPolicy(Qt::NoFocus);
    button->installEventFilter(this);
    // The help button's caption names nothing; its hint does.
    describe(button, caption == name ? hint : caption, hint);
    return action;
}

QWidget *TForm1::addGap(QStringView name, int width)
{
    // The initialiser of a static local runs once, so the factory is installed with the first gap
    // and not again for the others. The comma expression exists only to give it a value.
    static const bool readAsSeparators = (QAccessible::installFactory(&GapAccessible), true);
    Q_UNUSED(readAsSeparators);
    auto *gap = new ToolBarGap(ToolBar1);
    gap->setObjectName(name.toString());
    // As high as a button, so the gap fills the row and does not shift its centring.
    gap->setFixedSize(width, ButtonSize.height());
    ToolBar1->addWidget(gap);
    return gap;
}

// Called for the SpellingItems row. Spelling must exist by then, and its state decides whether the
// items can be used. These actions bypass the table's connection, because spelling marks do not
// change the book and need no recovery copy.
void TForm1::createSpellingItems(QMenu *menu)
{
    // Whether one loads is known once the first is read; a fall-back then updates the menu.
    const bool found = Spelling->checker().isReady() || Spelling->isLoading();
    Rechtschreibungprfen1 = menu->addAction(found ? QStringLiteral("&Rechtschreibung prüfen")
                                                  : QStringLiteral("&Rechtschreibung prüfen (kein Wörterbuch gefunden)"));
    Rechtschreibungprfen1->setObjectName(QStringLiteral("Rechtschreibungprfen1"));
    Rechtschreibungprfen1->setCheckable(true);
    Rechtschreibungprfen1->setChecked(Spelling->isEnabled());
    Rechtschreibungprfen1->setEnabled(found);
    Sprache1 = menu->addMenu(found ? QStringLiteral("&Sprache") : QStringLiteral("&Sprache (kein Wörterbuch gefunden)"));
    Sprache1->setObjectName(QStringLiteral("Sprache1"));
    Sprache1->setEnabled(found);
    connect(Rechtschreibungprfen1, &QAction::triggered, this, &TForm1::Rechtschreibungprfen1Click);

    auto *languages = new QActionGroup(this);
    QString languageLetters;
    for (const QString &name : Spelling->checker().languages()) {
        QAction *item = Sprache1->addAction(WithFreeAccessLetter(LanguageCaption(name), languageLetters));
        item->setObjectName(name + u'1');
        // The handlers below compare dictionary names by this value; the caption is a display text
        // and could not serve for that.
        item->setData(name);
        item->setCheckable(true);
        item->setChecked(name == Spelling->language());
        languages->addAction(item);
        LanguageItems.append(item);
        // chooseLanguage returns the dictionary really in use. If that is the one asked for, the
        // exclusive group has already moved the check mark.
        connect(item, &QAction::triggered, this, [this, item, name] {
            const QString chosen = Spelling->chooseLanguage(name);
            if (chosen == name)
                return;
            // The dictionary asked for did not come into use, so its item cannot be chosen again,
            // and the mark goes to the one that took its place.
            item->setEnabled(false);
            for (QAction *other : std::as_const(LanguageItems)) {
                if (other->data().toString() == chosen)
                    other->setChecked(true);
            }
            // An empty name means that none is in use, so the switch is turned off and greyed out
            // as well.
            if (chosen.isEmpty()) {
                Rechtschreibungprfen1->setChecked(false);
                Rechtschreibungprfen1->setEnabled(false);
            }
        });
    }
    // The counterpart for a dictionary that fails without a click, for instance while the first is
    // still loading when the menu is built. The menu promised a dictionary then, so its texts are
    // corrected too.
    connect(Spelling, &SpellMarks::languageFellBack, this, [this](const QString &chosen) {
        for (QAction *item : std::as_const(LanguageItems))
            item->setChecked(item->data().toString() == chosen);
        if (!chosen.isEmpty())
            return;
        Rechtschreibungprfen1->setText(QStringLiteral("&Rechtschreibung prüfen (kein Wörterbuch gefunden)"));
        Rechtschreibungprfen1->setChecked(false);
        Rechtschreibungprfen1->setEnabled(false);
        // Only the visible title changes. The accessible name was set without the remark and stays
        // "Sprache".
        Sprache1->setTitle(QStringLiteral("&Sprache (kein Wörterbuch gefunden)"));
        Sprache1->setEnabled(false);
    });
}

void TForm1::Rechtschreibungprfen1Click()
{
    Spelling->setEnabled(Rechtschreibungprfen1->isChecked());
    // Reads the state back, so the tick shows what the marks really do, even if they did not take
    // the request. setChecked does not send triggered, so this handler is not entered again.
    Rechtschreibungprfen1->setChecked(Spelling->isEnabled());
}
