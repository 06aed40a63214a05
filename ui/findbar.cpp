/*
 * Finds and replaces text in the pane's document and paints the matches over it. Typing, F3,
 * Return and the buttons for the next and previous match end in find(), which takes its starting
 * point from the pane's own selection; no separate search position is kept. A replacement goes
 * ahead only after the field's text has been accepted, and it sets m_bookChangedLast, which the
 * event filter reads to decide whether undo belongs to the book or to the field. For highlighting,
 * preparePaint() compiles the term and paint() then searches the paragraphs in view with it. Work
 * on the pane is preceded by paneNeeded.
 */
#include "findbar.h"

#include "bookdocument.h"
#include "bookpaste.h"
#include "busycursor.h"
#include "gamecharset.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>

namespace {

// Translucent, drawn over the text, so the text shows through.
const QColor MatchColor(255, 225, 0, 110);
// Used for the one match that is also the pane's selection; the rest in view get MatchColor.
const QColor CurrentMatchColor(255, 140, 0, 130);

// Enough to see a word or two of the term being typed.
constexpr int MinimumFieldCharacters = 12;

} // namespace

// The pane must not be null: it is connected to and given an event filter here. The bar builds
// both rows at once, and open() later decides whether the replace row is shown.
FindBar::FindBar(QTextEdit *pane, QWidget *parent)
    : QWidget(parent)
    , OverlayLayer(pane)
    , m_pane(pane)
{
    setObjectName(QStringLiteral("FindBar1"));
    auto *layout = m_layout = new QGridLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setHorizontalSpacing(4);
    layout->setVerticalSpacing(2);

    auto *searchLabel = m_searchLabel = new QLabel(QStringLiteral("&Suchen:"), this);
    SearchField = new QLineEdit(this);
    SearchField->setAccessibleName(QStringLiteral("Suchen"));
    searchLabel->setBuddy(SearchField);
    NextButton = new QPushButton(QStringLiteral("&Weiter"), this);
    PreviousButton = new QPushButton(QStringLiteral("&Zurück"), this);
    CaseBox = new QCheckBox(QStringLiteral("&Groß-/Kleinschreibung"), this);
    WordBox = new QCheckBox(QStringLiteral("Ganzes W&ort"), this);
    UnshowableButton = new QPushButton(QStringLiteral("&Nicht darstellbar"), this);
    UnshowableButton->setAccessibleName(QStringLiteral("Nächstes Zeichen, das das Spiel nicht zeigen kann"));
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("FindNote"));
    // Read whole: on the second row, where it has room, wrapped where it still needs more.
    // The row is kept while the bar is open, so the pane does not jump as notes come and go.
    m_note->setWordWrap(true);
    // A note can name a character from the book, so it must not be read as rich text: a "<" has to
    // appear as itself.
    m_note->setTextFormat(Qt::PlainText);
    m_note->setMinimumHeight(m_note->fontMetrics().height());
    CloseButton = new QToolButton(this);
    CloseButton->setText(QStringLiteral("×"));
    CloseButton->setAutoRaise(true);
    // Without focus the button neither takes the caret out of a field when clicked nor is reached
    // by Tab, which is why the tab order below leaves it out.
    CloseButton->setFocusPolicy(Qt::NoFocus);
    CloseButton->setAccessibleName(QStringLiteral("Suchleiste schließen"));

    m_replaceLabel = new QLabel(QStringLiteral("&Ersetzen durch:"), this);
    ReplaceField = new QLineEdit(this);
    ReplaceField->setAccessibleName(QStringLiteral("Ersetzen durch"));
    m_replaceLabel->setBuddy(ReplaceField);
    ReplaceButton = new QPushButton(QStringLiteral("E&rsetzen"), this);
    ReplaceAllButton = new QPushButton(QStringLiteral("&Alle ersetzen"), this);

    layout->addWidget(searchLabel, 0, 0);
    layout->addWidget(SearchField, 0, 1);
    layout->addWidget(NextButton, 0, 2);
    layout->addWidget(PreviousButton, 0, 3);
    // The options keep together, so that each shows its whole caption in either place.
    m_options = new QWidget(this);
    auto *options = new QHBoxLayout(m_options);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(layout->horizontalSpacing());
    CaseBox->setParent(m_options);
    WordBox->setParent(m_options);
    options->addWidget(CaseBox);
    options->addWidget(WordBox);
    UnshowableButton->setParent(m_options);
    options->addWidget(UnshowableButton);
    options->addStretch();
    // This placement and that of the note below are the one-row state, for which m_optionsOnOwnRow
    // starts as false. placeOptions() restores the same cells, so a change here must be made there
    // too.
    layout->addWidget(m_options, 0, 4, 1, 2);
    for (QLineEdit *field : {SearchField, ReplaceField})
        field->setMinimumWidth(field->fontMetrics().averageCharWidth() * MinimumFieldCharacters);

    layout->addWidget(CloseButton, 0, 7);
    layout->addWidget(m_replaceLabel, 1, 0);
    layout->addWidget(ReplaceField, 1, 1);
    layout->addWidget(ReplaceButton, 1, 2);
    layout->addWidget(ReplaceAllButton, 1, 3);
    layout->addWidget(m_note, 1, 4, 1, 4);
    layout->setColumnStretch(1, 2);
    // Column 6 holds no widget of its own and shares the spare width with the fields, 3 parts to
    // 2. The note spans columns 4 to 7 and so gains from it.
    layout->setColumnStretch(6, 3);
    // The replacement is typed right after the term, as in a dialog; the hidden row is skipped.
    QWidget *const order[] = {SearchField, ReplaceField, NextButton, PreviousButton,
                              ReplaceButton, ReplaceAllButton, CaseBox, WordBox, UnshowableButton};
    // Each call puts one widget after the one before it, so the chain comes out right only when
    // the pairs are linked from front to back.
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    FindNextAction = new QAction(QStringLiteral("Weitersuchen"), this);
    FindNextAction->setShortcut(QKeySequence(Qt::Key_F3));
    FindPreviousAction = new QAction(QStringLiteral("Rückwärts suchen"), this);
    FindPreviousAction->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));

    // textEdited fires for the author's edits but not for setText(), so filling the field in
    // open() neither starts a search nor moves the selection.
    connect(SearchField, &QLineEdit::textEdited, this, &FindBar::searchAsTyped);
    // Once the author types in either field again, undo belongs to that field and no longer to the
    // book.
    for (QLineEdit *field : {SearchField, ReplaceField})
        connect(field, &QLineEdit::textEdited, this, [this] { m_bookChangedLast = false; });
    connect(SearchField, &QLineEdit::returnPressed, this, &FindBar::findNext);
    connect(ReplaceField, &QLineEdit::returnPressed, this, &FindBar::replaceOne);
    connect(NextButton, &QPushButton::clicked, this, &FindBar::findNext);
    connect(PreviousButton, &QPushButton::clicked, this, &FindBar::findPrevious);
    connect(ReplaceButton, &QPushButton::clicked, this, &FindBar::replaceOne);
    connect(ReplaceAllButton, &QPushButton::clicked, this, &FindBar::replaceAll);
    connect(UnshowableButton, &QPushButton::clicked, this, &FindBar::findUnshowable);
    connect(CaseBox, &QCheckBox::toggled, this, &FindBar::searchAsTyped);
    connect(WordBox, &QCheckBox::toggled, this, &FindBar::searchAsTyped);
    connect(CloseButton, &QToolButton::clicked, this, &FindBar::closeBar);
    connect(FindNextAction, &QAction::triggered, this, &FindBar::findNext);
    connect(FindPreviousAction, &QAction::triggered, this, &FindBar::findPrevious);
    // A note on an earlier search says nothing about the changed book.
    connect(m_pane, &QTextEdit::textChanged, this, [this] {
        // Replacing also changes the text and so clears the note. A note on the outcome of a
        // replacement therefore has to be set after the edit.
        if (!m_note->text().isEmpty())
            setNote(QString());
    });
    SearchField->installEventFilter(this);
    ReplaceField->installEventFilter(this);
    m_pane->installEventFilter(this);

    // Hidden explicitly, so that showing the parent does not bring the bar up and isHidden() holds
    // until the bar is opened or find() shows it.
    setVisible(false);
}

// Handles keys for the pane and both fields before they see them; returning true keeps the key
// from them. Qt sends ShortcutOverride ahead of KeyPress: accepting the first makes the key arrive
// as a KeyPress instead of triggering a shortcut, and the action itself is done only on the
// second. Acting on both would undo or redo twice.
bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    // The cast holds because just the two key event types get past the check above.
    const QKeyCombination key = static_cast<QKeyEvent *>(event)->keyCombination();
    if (watched == m_pane) {
        // Escape in the book closes the bar, as it does in the bar.
        if (type == QEvent::KeyPress && key == QKeyCombination(Qt::Key_Escape) && isVisible()) {
            closeBar();
            return true;
        }
        // An undo forwarded from a field passes through here too and goes on to the pane.
        return QWidget::eventFilter(watched, event);
    }
    // Right after a replacement, undo and redo in the fields step the book's history: the
    // replacement is what the author takes back, not the typing in the field before it.
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    // Ctrl+Y is tested by itself because the platform's standard redo keys do not include it
    // everywhere.
    const bool historyKey = keyEvent->matches(QKeySequence::Undo) || keyEvent->matches(QKeySequence::Redo)
                            || key == QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
    if (historyKey && m_bookChangedLast) {
        if (type == QEvent::ShortcutOverride) {
            event->accept();
        } else {
            // The focus stays in the field while the pane handles the key. The flag is left set,
            // so pressing undo repeatedly keeps stepping back through the book until a field is
            // edited. sendEvent() returns after delivery, so an event on the stack will do.
            QKeyEvent forwarded(QEvent::KeyPress, keyEvent->key(), keyEvent->modifiers());
            QCoreApplication::sendEvent(m_pane, &forwarded);
        }
        return true;
    }
    // Ctrl+Y redoes in the fields as it does in the book.
    if (key == QKeyCombination(Qt::ControlModifier, Qt::Key_Y)) {
        if (type == QEvent::ShortcutOverride) {
            event->accept();
        } else {
            // The pane's branch has returned by now, and besides the pane the filter is installed
            // on the two line edits alone, so the cast holds.
            static_cast<QLineEdit *>(watched)->redo();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// True tells the caller to stop. That holds even when opening the bar has just filled the field
// from the selection: the first F3 then only opens the bar, and the next one searches.
bool FindBar::askForTerm()
{
    if (!SearchField->text().isEmpty())
        return false;
    if (isHidden()) {
        openFind();
    } else {
        setNote(QStringLiteral("Geben Sie zuerst einen Suchbegriff ein."));
        SearchField->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

void FindBar::openFind()
{
    open(false);
}

void FindBar::openReplace()
{
    open(true);
}

// The pane is asked for before its selection is read. A selection reaching over a paragraph end
// leaves the earlier term in the field.
void FindBar::open(bool replacing)
{
    emit paneNeeded();
    m_replaceLabel->setVisible(replacing);
    ReplaceField->setVisible(replacing);
    ReplaceButton->setVisible(replacing);
    ReplaceAllButton->setVisible(replacing);
    const QTextCursor cursor = m_pane->textCursor();
    if (cursor.hasSelection()) {
        const QString selected = cursor.selectedText();
        if (!HoldsLineEnd(selected))
            SearchField->setText(selected);
    }
    setVisible(true);
    SearchField->setFocus(Qt::ShortcutFocusReason);
    // With the term selected, typing replaces it at once.
    SearchField->selectAll();
    setNote(QString());
    // highlighting() depends on the bar being visible, so the repaint is asked for after
    // setVisible().
    m_pane->viewport()->update();
}

// The term stays in the field, so F3 goes on searching with the bar closed. The repaint takes the
// highlights away.
void FindBar::closeBar()
{
    setVisible(false);
    m_pane->setFocus(Qt::OtherFocusReason);
    m_pane->viewport()->update();
}

void FindBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOptions();
}

// Works out the width that a single row needs and moves the options and the note when the bar
// crosses it. The wider caption of both rows counts even while the replace row is hidden, so
// opening that row does not change the threshold.
void FindBar::placeOptions()
{
    const auto widest = [](QWidget *a, QWidget *b) { return qMax(a->sizeHint().width(), b->sizeHint().width()); };
    const QMargins margins = m_layout->contentsMargins();
    // Eight columns, the seventh an empty stretch: seven gaps between them.
    const int oneRow = margins.left() + margins.right() + 7 * m_layout->horizontalSpacing()
                       + widest(m_searchLabel, m_replaceLabel) + SearchField->minimumWidth()
                       + widest(NextButton, ReplaceButton) + widest(PreviousButton, ReplaceAllButton)
                       + m_options->sizeHint().width() + CloseButton->sizeHint().width();
    // With margins of 4 and 4 and seven gaps of 4, the fixed part is 36. If the widgets need 700,
    // a bar 736 wide keeps one row and one 735 wide does not.
    const bool ownRow = width() < oneRow;
    // An ordinary resize that stays on the same side of the threshold leaves the layout alone.
    if (ownRow == m_optionsOnOwnRow)
        return;
    m_optionsOnOwnRow = ownRow;
    m_layout->removeWidget(m_options);
    m_layout->removeWidget(m_note);
    // The note goes under the options either way: it tells how the search went.
    if (ownRow) {
        // Rows 2 and 3 lie below the replace row, and starting at column 1 lines them up with the
        // fields.
        m_layout->addWidget(m_options, 2, 1, 1, 7);
        m_layout->addWidget(m_note, 3, 1, 1, 7);
    } else {
        m_layout->addWidget(m_options, 0, 4, 1, 2);
        m_layout->addWidget(m_note, 1, 4, 1, 4);
    }
}

// Gets the keys that the bar's child widgets leave unhandled. Escape in the pane comes through
// eventFilter() instead.
void FindBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeBar();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

SearchOptions FindBar::options() const
{
    return {CaseBox->isChecked(), WordBox->isChecked()};
}

QString FindBar::note() const
{
    return m_note->text();
}

void FindBar::setNote(const QString &text)
{
    m_note->setText(text);
}

// Runs for a changed term and for a toggled option alike. The repaint comes before the check for
// an empty term, since clearing the field must also clear the highlights.
void FindBar::searchAsTyped()
{
    m_pane->viewport()->update();
    if (SearchField->text().isEmpty()) {
        setNote(QString());
        return;
    }
    // From where the current match starts, so a longer term keeps the match it extends.
    find(m_pane->textCursor().selectionStart(), false, true);
}

void FindBar::findNext()
{
    if (askForTerm())
        return;
    // With 10 to 14 selected the search goes on from 14, past the current match.
    find(m_pane->textCursor().selectionEnd(), false);
}

void FindBar::findPrevious()
{
    if (askForTerm())
        return;
    // One before the selection, so that the selected match is not found again. At the very start
    // of the book this passes -1.
    find(m_pane->textCursor().selectionStart() - 1, true);
}

// Searches from a document position and shows the outcome as a selection and a note. A negative
// start in the result means that nothing matched; wrapped means that the search went past an end
// of the book.
void FindBar::find(int from, bool backward, bool typed)
{
    emit paneNeeded();
    const QString term = SearchField->text();
    const DocumentMatch match = FindInDocument(*m_pane->document(), term, from, backward, options());
    // F3 with the bar closed: the bar comes back for a note, which it alone shows; the focus
    // stays in the book.
    if (isHidden() && (match.start < 0 || match.wrapped))
        setVisible(true);
    if (match.start < 0) {
        if (typed) {
            // What was selected matched an earlier term, not this one.
            QTextCursor cursor = m_pane->textCursor();
            // The caret stays where the lost match began, and the next typed search starts there.
            // If "Ban" matched at 40 and "Banx" matches nothing, the caret is at 40, and deleting
            // the "x" finds the match at 40 again.
            cursor.setPosition(cursor.selectionStart());
            m_pane->setTextCursor(cursor);
        }
        setNote(QStringLiteral("Kein Treffer"));
        return;
    }
    selectInPane(match.start, match.length);
    setNote(!match.wrapped ? QString()
            : backward     ? QStringLiteral("Am Anfang angekommen, weiter vom Ende")
                           : QStringLiteral("Am Ende angekommen, weiter vom Anfang"));
    // The match that was current before has to go back to the ordinary colour, also where the pane
    // itself would not repaint.
    m_pane->viewport()->update();
}

// The anchor goes to the start and the caret to the end: start 40 and length 3 select 40 to 43.
void FindBar::selectInPane(int start, int length)
{
    QTextCursor cursor(m_pane->document());
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    m_pane->setTextCursor(cursor);
    m_pane->ensureCursorVisible();
}

// Uses neither the term nor the search options, and starts at the selection's end, so repeated
// clicks move on through the book.
void FindBar::findUnshowable()
{
    emit paneNeeded();
    const UnshowableMatch match = FindUnshowable(*m_pane->document(), m_pane->textCursor().selectionEnd());
    if (match.start < 0) {
        setNote(QStringLiteral("Das Spiel kann alles im Buch zeigen."));
        return;
    }
    selectInPane(match.start, match.length);
    const QString name = UnshowableName(match.codePoint) + QStringLiteral(" kann das Spiel nicht zeigen");
    setNote(match.wrapped ? name + QStringLiteral("; am Ende angekommen, weiter vom Anfang") : name);
}

QString FindBar::acceptedReplacement()
{
    // The pane's own character rules first: what they turn into a paragraph end is one too.
    const QString replacement = CleanPlainText(ReplaceField->text());
    if (HoldsLineEnd(replacement)) {
        setNote(QStringLiteral("Nicht ersetzt: Der Ersatztext enthält einen Zeilenumbruch, "
                               "ein Absatz muss eine Zeile bleiben."));
        return QString();
    }
    // Null means refused, while an empty text is a valid replacement that deletes the match.
    // Callers test isNull(), so an empty field must not come back as null.
    return replacement.isNull() ? QStringLiteral("") : replacement;
}

// Holds only when the selection covers a match exactly under the current term and options, however
// it was made. For "Tor" in a paragraph starting at 100, a selection from 112 to 115 is checked at
// offset 12 and must have length 3; 112 to 114 fails.
bool FindBar::selectionIsMatch() const
{
    const QTextCursor cursor = m_pane->textCursor();
    if (!cursor.hasSelection())
        return false;
    const QTextBlock block = m_pane->document()->findBlock(cursor.selectionStart());
    return MatchLengthAt(block.text(), cursor.selectionStart() - block.position(), SearchField->text(), options())
           == cursor.selectionEnd() - cursor.selectionStart();
}

// If the selection is no match, nothing is replaced and the next match is selected, so the author
// sees a place before it is changed.
void FindBar::replaceOne()
{
    if (askForTerm())
        return;
    const QString replacement = acceptedReplacement();
    if (replacement.isNull())
        return;
    emit paneNeeded();
    if (selectionIsMatch()) {
        QTextCursor cursor = m_pane->textCursor();
        const int start = cursor.selectionStart();
        const int end = cursor.selectionEnd();
        // The edit block joins the removal and the insertion into one undo step.
        cursor.beginEditBlock();
        ReplaceKeepingFormat(cursor, start, end, replacement);
        SealUndoStep(*m_pane->document());
        cursor.endEditBlock();
        m_pane->setTextCursor(cursor);
        m_bookChangedLast = true;
    }
    // Searches on from the cursor just set in the pane, and sets the note after the edit has
    // cleared it.
    findNext();
}

// Returns 0 when there is no term, when the replacement is refused and when nothing matches.
int FindBar::replaceAll()
{
    if (askForTerm())
        return 0;
    const QString term = SearchField->text();
    const QString replacement = acceptedReplacement();
    if (replacement.isNull())
        return 0;
    emit paneNeeded();
    // Sent before the first change, while the book is still as it was.
    emit replacingAll();
    int count = 0;
    {
        const BusyCursor busy;
        count = ReplaceAllInDocument(*m_pane->document(), term, replacement, options());
    }
    // A run without matches must not clear the flag: if a single replacement came just before,
    // undo in the fields still belongs to the book.
    m_bookChangedLast = m_bookChangedLast || count > 0;
    // Set after the replacing, whose text changes would clear it. The German locale groups the
    // digits: 1234 is shown as 1.234.
    if (count == 0)
        setNote(QStringLiteral("Kein Treffer"));
    else if (count == 1)
        setNote(QStringLiteral("1 Stelle ersetzt"));
    else
        setNote(QStringLiteral("%1 Stellen ersetzt").arg(QLocale(QLocale::German, QLocale::Germany).toString(count)));
    m_pane->viewport()->update();
    return count;
}

// Paragraphs are searched one at a time, so a term holding a line end has nothing to highlight.
bool FindBar::highlighting() const
{
    const QString term = SearchField->text();
    return isVisible() && !term.isEmpty() && !HoldsLineEnd(term);
}

// Compiles the term once for the whole paint. paint() dereferences m_highlighted without a check,
// so it may run only after this has returned true.
bool FindBar::preparePaint(const QRect &)
{
    m_highlighted.reset();
    if (!highlighting())
        return false;
    m_highlighted.emplace(SearchField->text(), options());
    return m_highlighted->isValid();
}

void FindBar::paint(QPainter &painter, const QRect &, const QList<OverlayParagraph> &paragraphs)
{
    // The pane drew first, its selection included, which it leaves blank while the bar has
    // the focus; the highlights go over that.
    const SearchTerm &term = *m_highlighted;
    // A match seen in view starts at most this far before the view: canonically equivalent
    // text may be longer than the term.
    const qsizetype reach = 4 * SearchField->text().size() + 64;
    const QTextCursor selection = m_pane->textCursor();
    const bool currentIsMatch = selectionIsMatch();
    for (const OverlayParagraph &paragraph : paragraphs) {
        const QTextLayout *layout = paragraph.layout;
        const QString text = paragraph.block.text();
        const QPointF origin = paragraph.origin;
        // A long paragraph is searched only around its lines in view.
        const QTextLine firstLine = layout->lineAt(paragraph.firstLine);
        const QTextLine endLine = layout->lineAt(paragraph.lastLine);
        // For a term of 5 characters the reach is 4 * 5 + 64 = 84. With lines in view from 1000 to
        // 1200, the search starts at 916 and the text is cut at 1284. Only the end is cut off, so
        // match positions remain offsets in the paragraph.
        const qsizetype from = qMax<qsizetype>(0, firstLine.textStart() - reach);
        const qsizetype until = endLine.textStart() + endLine.textLength();
        const QStringView around = QStringView(text).left(qMin<qsizetype>(text.size(), until + reach));
        term.forEachMatch(around, from, [&](const SearchMatch &match) {
            // A match starting behind the last line in view ends the search of this paragraph.
            if (match.start >= until)
                return false;
            const bool current =
                currentIsMatch && paragraph.block.position() + int(match.start) == selection.selectionStart();
            // A match broken over several lines gets a rectangle on each of them. One that lies
            // wholly before the view, found because of the reach, has no span on these lines and
            // draws nothing.
            for (int i = paragraph.firstLine; i <= paragraph.lastLine; ++i) {
                const QTextLine line = layout->lineAt(i);
                const auto span = LineSpan(line, int(match.start), int(match.end()));
                if (!span)
                    continue;
                const auto [x1, x2] = *span;
                painter.fillRect(QRectF(origin.x() + x1, origin.y() + line.y(), x2 - x1, line.height()),
                                 current ? CurrentMatchColor : MatchColor);
            }
            return true;
        });
    }
}
