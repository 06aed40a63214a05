/*
 * Ties one editor window to its book: opening, saving, clearing, recovery copies and the
 * recent-file list. Opening reads and checks the file first and replaces the document last, so a
 * refusal leaves the book as it was. The path is kept with the size and time the file had when
 * last read or written, which later tells whether another program changed it. Edits go through
 * noteChange and copyTimeout to copyNow, which hands a snapshot to the recovery store; its result
 * comes back in copyWritten. startRecovery has to run before copies are written, and finish ends
 * them when the window closes.
 */
#include "booksession.h"

#include "bookdocument.h"
#include "bookfile.h"
#include "bookimport.h"
#include "bookopening.h"
#include "importreport.h"
#include "longwork.h"
#include "markuptags.h"
#include "recoverydialog.h"
#include "busycursor.h"
#include "recoverystore.h"
#include "tform1.h"

#include <QAbstractButton>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSettings>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr QStringView ProgramName = u"Tessaryn Bucheditor";
constexpr QStringView UntitledName = u"Unbenannt";
constexpr QStringView BookSuffix = u"txt";
constexpr QStringView RecentKey = u"ZuletztGeoeffnet";
// Losses beyond this number are counted in one closing line, so the question before saving stays
// readable.
constexpr int ShownLosses = 20;
// In milliseconds: a passing note stays for eight seconds.
constexpr int NoteTime = 8000;

QString SettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/tessaryn-bucheditor.conf");
}

// QSettings can be neither copied nor moved. Returning the unnamed object builds it directly in
// the caller's place; a named local could not be returned.
QSettings Settings()
{
    return QSettings(SettingsPath(), QSettings::IniFormat);
}

// Ten file names take a few kilobytes; a larger file is not ours to read whole.
constexpr qint64 MaxSettingsSize = 256 * 1024;
constexpr qsizetype MaxPathLength = 4096;

// The recent-file list as the config file holds it, or why it cannot be used. Only a plain
// file of a sensible size reaches the settings reader, so a pipe, a folder or a huge file
// never blocks or floods the start.
struct RecentList {
    QStringList files;
    QString problem;
    // The file may be replaced by a fresh one.
    bool replaceable = true;
};

// Checks run from the cheapest to the dearest, and the settings reader comes after them. A missing
// file is an empty list without a problem; a single bad entry discards the whole list.
RecentList ReadRecentList()
{
    RecentList list;
    const QString path = SettingsPath();
    const QFileInfo info(path);
    // A symbolic link whose target is gone does not exist for QFileInfo, yet something lies at the
    // path. It goes on to the next check and is reported there as no plain file.
    if (!info.exists() && !info.isSymLink())
        return list;
    if (!info.isFile()) {
        list.problem = QStringLiteral("sie ist keine gewöhnliche Datei");
        list.replaceable = false;
        return list;
    }
    if (info.size() > MaxSettingsSize) {
        list.problem = QStringLiteral("sie ist zu groß");
        return list;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        list.problem = QStringLiteral("sie lässt sich nicht lesen");
        return list;
    }
    // Every line the settings writer writes ends with a line end: a file without one was cut.
    const QByteArray bytes = file.read(MaxSettingsSize + 1);
    // An empty file passes and gives an empty list.
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) {
        list.problem = QStringLiteral("sie ist abgeschnitten");
        return list;
    }
    const QSettings settings = Settings();
    const QVariant value = settings.value(RecentKey.toString());
    if (settings.status() != QSettings::NoError || (settings.contains(RecentKey.toString()) && !value.isValid())) {
        list.problem = QStringLiteral("sie ist beschädigt");
        return list;
    }
    if (!value.isValid())
        return list;
    // A list with one path comes back from the INI format as a plain string, so both types are
    // right; toStringList makes a list of one from it.
    const auto type = value.metaType().id();
    if (type != QMetaType::QString && type != QMetaType::QStringList) {
        list.problem = QStringLiteral("sie ist beschädigt");
        return list;
    }
    const QStringList files = value.toStringList();
    for (const QString &name : files) {
        const bool fit = !name.isEmpty() && name.size() <= MaxPathLength && QDir::isAbsolutePath(name)
                         && std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x20; });
        // addRecentFile keeps the list free of repeats and within the same maximum, so a file that
        // breaks either rule did not get that way there.
        if (!fit || list.files.size() >= BookSession::MaxRecentFiles || list.files.contains(name)) {
            list.problem = QStringLiteral("sie ist beschädigt");
            list.files.clear();
            return list;
        }
        list.files.append(name);
    }
    return list;
}

QString Quoted(const QString &path)
{
    return QStringLiteral("„%1“").arg(QDir::toNativeSeparators(path));
}

// The pane lets go of its caret while a book goes into the cleared document, and the status
// bar hears nothing of the edit; the caret is placed afterwards. Carried along to the end of
// the book, the caret (its line and column, its old place repainted) would have the toolkit
// lay the whole book out at once, on this thread, instead of a piece at a time from the event
// loop.
void ReleaseCaret(QTextEdit *pane)
{
    pane->setTextCursor(QTextCursor());
}

// Gives an empty string when no copy waits. Callers collect such notes in a list and remove the
// empty ones before joining them.
QString WaitingNote(qsizetype waiting)
{
    if (waiting <= 0)
        return QString();
    if (waiting == 1)
        return QStringLiteral("Eine weitere Sicherungskopie wartet (Datei → Sicherungskopien…).");
    return QStringLiteral("%1 weitere Sicherungskopien warten (Datei → Sicherungskopien…).").arg(waiting);
}

// Empty for UTF-8 with or without a byte order mark, as saving does not change the kind of
// encoding then. Without a default branch, compilers can warn when a new encoding is not handled
// here.
QString EncodingNote(BookFileText::Encoding encoding)
{
    switch (encoding) {
    case BookFileText::Utf8:
    case BookFileText::Utf8Bom:
        return QString();
    case BookFileText::Utf16LittleEndian:
    case BookFileText::Utf16BigEndian:
        return QStringLiteral("Die Datei war UTF-16-kodiert; gespeichert wird sie als UTF-8.");
    case BookFileText::Windows1252:
        return QStringLiteral("Die Datei war kein UTF-8 und wurde als Windows-1252 gelesen; gespeichert wird sie als UTF-8.");
    }
    return QString();
}

// Returns the index of the chosen button. The order has a meaning: the first is the default, the
// last is the way out and also the answer when the box is closed or Escape is pressed. The list
// must not be empty, since its first and last entries are used unchecked.
int AskWithBox(QWidget *parent, const QString &text, const QStringList &buttons)
{
    QMessageBox box(QMessageBox::Question, ProgramName.toString(), text, QMessageBox::NoButton, parent);
    QList<QAbstractButton *> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const bool last = i + 1 == buttons.size();
        // The last button is tested first, so a lone button gets the reject role. With three, the
        // roles are accept, destructive and reject.
        added.append(box.addButton(buttons[i], last ? QMessageBox::RejectRole
                                                    : (i == 0 ? QMessageBox::AcceptRole : QMessageBox::DestructiveRole)));
    }
    box.setDefaultButton(qobject_cast<QPushButton *>(added.front()));
    box.setEscapeButton(added.back());
    box.exec();
    const qsizetype chosen = added.indexOf(box.clickedButton());
    return chosen < 0 ? int(buttons.size() - 1) : int(chosen);
}

} // namespace

BookSession::BookSession(TForm1 *window)
    : QObject(window)
    , m_window(window)
    , m_store(new RecoveryStore(this))
    , m_copyTimer(new QTimer(this))
    , m_retryTimer(new QTimer(this))
    , m_noteTimer(new QTimer(this))
{
    Ask = [this](const QString &text, const QStringList &buttons) { return AskWithBox(m_window, text, buttons); };
    // An empty result means that the author cancelled; open and saveAs both stop on it.
    ChoosePath = [this](bool forSaving) {
        const QString filter = QStringLiteral("Bücher (*.txt *.html *.htm);;Alle Dateien (*)");
        const QString folder = m_path.isEmpty() ? QDir::homePath() : QFileInfo(m_path).absolutePath();
        if (!forSaving)
            return QFileDialog::getOpenFileName(m_window, QStringLiteral("Buch öffnen"), folder, filter);
        QFileDialog dialog(m_window, QStringLiteral("Buch speichern unter"), folder, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Added by the dialog before it asks about replacing a file, so it asks about this one.
        dialog.setDefaultSuffix(BookSuffix.toString());
        dialog.selectFile(m_path.isEmpty() ? UntitledName.toString() + u'.' + BookSuffix.toString()
                                           : QFileInfo(m_path).fileName());
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        return dialog.selectedFiles().value(0);
    };

    ChooseCopy = [this](const QList<RecoveryStore::WaitingCopy> &copies) { return ChooseRecoveryCopy(m_window, copies); };

    // The window's message line, read whole and never crowding the status bar's panels.
    Note = m_window->MessageLine1->TextLabel;
    m_noteTimer->setSingleShot(true);
    // While copies are failing, the line stays visible even when a passing note has taken the
    // place of the warning and its time runs out.
    connect(m_noteTimer, &QTimer::timeout, Note, [this] {
        if (!m_copyFailed)
            m_window->MessageLine1->setVisible(false);
    });

    m_copyTimer->setSingleShot(true);
    connect(m_copyTimer, &QTimer::timeout, this, &BookSession::copyTimeout);
    m_retryTimer->setSingleShot(true);
    // A retry goes straight to copyNow, not through the idle check, because no edit need have
    // happened since the failure.
    connect(m_retryTimer, &QTimer::timeout, this, &BookSession::copyNow);
    connect(m_store, &RecoveryStore::written, this, &BookSession::copyWritten);

    QTextDocument *document = m_window->RichEdit1->document();
    connect(document, &QTextDocument::modificationChanged, m_window, &QWidget::setWindowModified);
    connect(m_window->Zuletztgeffnet1, &QMenu::aboutToShow, this, &BookSession::fillRecentMenu);

    m_window->setAcceptDrops(true);
    // The window's own events bring its closing and the drops beside the pane; drags over the text
    // arrive at the pane's viewport, so that needs the filter too.
    m_window->installEventFilter(this);
    m_window->RichEdit1->viewport()->installEventFilter(this);
    updateTitle();
}

QString BookSession::bookName() const
{
    return m_path.isEmpty() ? UntitledName.toString() : QFileInfo(m_path).fileName();
}

void BookSession::updateTitle()
{
    // Qt shows the [*] as a star while the window is marked modified. Both arguments go into one
    // arg call, so a file name that contains %2 is not filled in itself.
    m_window->setWindowTitle(QStringLiteral("%1[*] – %2").arg(bookName(), ProgramName));
    m_window->setWindowModified(m_window->RichEdit1->document()->isModified());
}

// Takes the size and time from the disk as they are now, so after a save it must run once the file
// is in place. Without a path the size is -1 and the time is invalid.
void BookSession::setFile(const QString &path)
{
    m_path = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    const QFileInfo info(m_path);
    m_fileSize = m_path.isEmpty() ? -1 : info.size();
    m_fileModified = m_path.isEmpty() ? QDateTime() : info.lastModified();
    updateTitle();
}

// Recovery copies

void BookSession::startRecovery(const QString &folder)
{
    if (m_store->isRunning())
        return;
    RecoveryStore::Adoption adoption = m_store->start(folder);
    if (!adoption.error.isEmpty()) {
        // With the flag set, the note timer leaves the line visible. The document's change signal
        // is not connected on this path, so editing starts no copy timer.
        m_copyFailed = true;
        showNote(adoption.error + QStringLiteral(" Das Buch wird nicht gesichert."), true);
        checkRecentFiles();
        return;
    }
    // Connected once, as a store that is already running ends the function above. The restore
    // below already counts as a change through it; the counter is set anew afterwards.
    connect(m_window->RichEdit1->document(), &QTextDocument::contentsChanged, this, &BookSession::noteChange);
    QStringList notes;
    if (adoption.book) {
        restore(*adoption.book);
        notes.append(QStringLiteral("Buch aus der Sicherungskopie wiederhergestellt."));
        // Comes after the restore because it compares the file with the size and time that the
        // copy brought along.
        notes.append(checkRestoredFile());
    }
    notes.append(WaitingNote(adoption.waiting));
    if (!adoption.setAside.isEmpty())
        notes.append(QStringLiteral("%1 unlesbare Sicherungskopie(n) beiseitegelegt in %2.")
                         .arg(adoption.setAside.size())
                         .arg(Quoted(QFileInfo(adoption.setAside.front()).absolutePath())));
    notes.removeAll(QString());
    if (!notes.isEmpty())
        showNote(notes.join(u' '), false);
    checkRecentFiles();
    // The book as it now stands is this editor's first copy; the adopted one goes after it.
    m_changes = 1;
    copyNow();
}

// Puts a recovery copy into the pane with its caret, scroll position and modified state. It does
// not look at the file on disk; checkRestoredFile does that next.
void BookSession::restore(const RecoveryBook &book)
{
    RichEdit *pane = m_window->RichEdit1;
    QTextDocument *document = pane->document();
    // Cleared in the same edit, as when opening: the book is then laid out in steps.
    QTextCursor edit(document);
    // Blocks the pane's signals, not the document's, so the layout still hears of the edit. The
    // window is brought up to date once, by RichEditChange, when everything is in place.
    std::optional<QSignalBlocker> quiet(std::in_place, pane);
    edit.beginEditBlock();
    document->clear();
    ReleaseCaret(pane);
    WriteRecoveryBook(*document, book);
    edit.endEditBlock();
    quiet.reset();
    // Otherwise an undo would bring back the text from before the restore.
    document->clearUndoRedoStacks();
    // The count includes the final paragraph separator, so the last caret position is one less:
    // "abc" counts 4 and ends at 3. Stored positions beyond that are pulled back, here from 10 to
    // 3.
    const int end = qMax(0, document->characterCount() - 1);
    QTextCursor cursor(document);
    cursor.setPosition(qBound(0, book.anchor, end));
    // Setting the anchor first and moving with KeepAnchor restores the selection with its
    // direction.
    cursor.setPosition(qBound(0, book.position, end), QTextCursor::KeepAnchor);
    pane->setTextCursor(cursor);
    document->setModified(book.modified);
    // Not through setFile, which would take the size and time from the disk. The values of the
    // copy are needed to notice that the file has changed since.
    m_path = book.filePath;
    m_fileSize = book.fileSize;
    m_fileModified = book.fileModified;
    updateTitle();
    m_window->RichEditChange();
    pane->verticalScrollBar()->setValue(book.scroll);
    // The scroll range is known once the pane has laid the book out.
    const int scroll = book.scroll;
    QTimer::singleShot(0, pane, [pane, scroll] { pane->verticalScrollBar()->setValue(scroll); });
}

// Compares the restored book with its file and returns a note for the message line, empty when
// there is nothing to add. A book with unsaved changes is never replaced here; an unmodified one
// is read anew if the file's content differs.
QString BookSession::checkRestoredFile()
{
    if (m_path.isEmpty())
        return QString();
    QTextDocument *document = m_window->RichEdit1->document();
    const QFileInfo file(m_path);
    if (!file.exists()) {
        if (document->isModified())
            return QString();
        // The copy is all that is left of the book now.
        document->setModified(true);
        return QStringLiteral("Die Datei %1 gibt es nicht mehr; das Buch ist ungespeichert.").arg(Quoted(m_path));
    }
    // Same size and same time count as unchanged, and the content is not read.
    if (file.size() == m_fileSize && file.lastModified() == m_fileModified)
        return QString();
    if (document->isModified()) {
        const QString text = QStringLiteral("Die Datei %1 wurde seit der letzten Sitzung von einem anderen Programm "
                                            "geändert. Das wiederhergestellte Buch mit seinen ungespeicherten Änderungen "
                                            "beruht auf der früheren Fassung; vor dem Speichern wird gefragt, ob die "
                                            "Datei überschrieben werden soll.")
                                 .arg(Quoted(m_path));
        // Shown once the window is: the restore runs before it is.
        QTimer::singleShot(0, this, [this, text] { showMessage(QStringLiteral("Sicherungskopie"), text, true); });
        // The remembered size and time stay those of the earlier version; that mismatch is what
        // makes saveFile ask before it overwrites.
        return QString();
    }
    // Only touched, or written again as it was: nothing to read.
    const QString before = BookMarkup(*document);
    const QByteArray bytes = EncodeBookFile(before);
    if (file.size() == bytes.size()) {
        QFile same(m_path);
        // Asks for one byte more than expected, so a file that has grown since its size was taken
        // does not compare as equal.
        if (same.open(QIODevice::ReadOnly) && same.read(bytes.size() + 1) == bytes) {
            // With the new time noted, the next save does not ask about a change that was none.
            m_fileSize = file.size();
            m_fileModified = file.lastModified();
            return QString();
        }
    }
    // Nothing unsaved: the file as it is now is the book.
    RichEdit *pane = m_window->RichEdit1;
    // Noted before openPath, which puts the caret at the start of the new document.
    const int anchor = pane->textCursor().anchor();
    const int position = pane->textCursor().position();
    const int scroll = pane->verticalScrollBar()->value();
    // A copy, because openPath holds its argument by reference and m_path is assigned while it
    // runs.
    const QString path = m_path;
    // Passed as already asked: the document is unmodified at this point, so nothing can be lost.
    // On a refusal openPath has shown its own message and the restored book stays.
    if (!openPath(path, true))
        return QString();
    // The bytes can differ while the book is the same, for instance when the file is now stored in
    // another encoding.
    if (BookMarkup(*document) == before) {
        // Only touched: the book stays where the author left it.
        const int end = qMax(0, document->characterCount() - 1);
        QTextCursor cursor(document);
        cursor.setPosition(qBound(0, anchor, end));
        cursor.setPosition(qBound(0, position, end), QTextCursor::KeepAnchor);
        pane->setTextCursor(cursor);
        QTimer::singleShot(0, pane, [pane, scroll] { pane->verticalScrollBar()->setValue(scroll); });
        return QString();
    }
    return QStringLiteral("Die Datei %1 wurde seit der letzten Sitzung geändert und neu gelesen.").arg(Quoted(path));
}

bool BookSession::openRecoveryCopy()
{
    const QString title = QStringLiteral("Sicherungskopien");
    if (!m_store->isRunning()) {
        showMessage(title,
                    QStringLiteral("Dieser Bucheditor kann keine Sicherungskopien schreiben und darum auch keine "
                                   "wartende übernehmen."),
                    true);
        return false;
    }
    const QList<RecoveryStore::WaitingCopy> copies = m_store->waitingCopies();
    if (copies.isEmpty()) {
        showMessage(title, QStringLiteral("Es wartet keine Sicherungskopie."), false);
        return false;
    }
    // Asked before a copy is chosen, since the restore replaces the book. Cancelling the choice
    // afterwards leaves the book in the pane.
    if (!askToSaveChanges())
        return false;
    const QString slot = ChooseCopy(copies);
    if (slot.isEmpty())
        return false;
    QString error;
    // The pane is touched only after the copy has been taken over, so a failure here changes
    // nothing in the book.
    const std::optional<RecoveryBook> book = m_store->adopt(slot, &error);
    if (!book) {
        showMessage(title, error + QStringLiteral(" Das Buch bleibt unverändert."), true);
        return false;
    }
    restore(*book);
    m_window->Bearbeiten1Click();
    m_window->ToolButton16->setChecked(true);
    m_window->RichEdit1->setFocus(Qt::OtherFocusReason);
    // The adopted copy's files go once this copy of its book is on disk.
    ++m_changes;
    copyNow();
    // One less than the list had, because the copy just opened no longer waits.
    QStringList notes{QStringLiteral("Sicherungskopie geöffnet."), checkRestoredFile(), WaitingNote(copies.size() - 1)};
    notes.removeAll(QString());
    showNote(notes.join(u' '), false);
    return true;
}

RecoveryBook BookSession::snapshot() const
{
    const RichEdit *pane = m_window->RichEdit1;
    RecoveryBook book = ReadRecoveryBook(*pane->document());
    book.filePath = m_path;
    book.modified = pane->document()->isModified();
    book.anchor = pane->textCursor().anchor();
    book.position = pane->textCursor().position();
    book.scroll = pane->verticalScrollBar()->value();
    // The remembered values, not fresh ones from the disk: after a crash they tell which version
    // of the file this book is based on.
    book.fileSize = m_fileSize;
    book.fileModified = m_fileModified;
    return book;
}

// Keeps two clocks: one restarts with each change, the other runs from the first change since the
// last copy. copyTimeout uses the first to wait for a pause and the second to limit that wait.
void BookSession::noteChange()
{
    ++m_changes;
    m_sinceChange.start();
    if (!m_sinceFirstChange.isValid())
        m_sinceFirstChange.start();
    // Restarted only when it runs out, not on every key.
    if (!m_copyTimer->isActive())
        m_copyTimer->start(IdleDelay);
}

void BookSession::copyTimeout()
{
    if (m_changes == m_copiedChanges)
        return;
    const qint64 idle = m_sinceChange.elapsed();
    // Without a running clock the wait counts as used up, and the copy is made at once.
    const qint64 waiting = m_sinceFirstChange.isValid() ? m_sinceFirstChange.elapsed() : MaxDelay;
    if (idle >= IdleDelay || waiting >= MaxDelay) {
        copyNow();
        return;
    }
    // Sleeps until the nearer of the two limits. If IdleDelay were 2000 and MaxDelay 10000, a
    // change 500 ms ago after 9000 ms of waiting would give min(1500, 1000) = 1000 ms.
    m_copyTimer->start(int(qMax<qint64>(1, qMin(IdleDelay - idle, MaxDelay - waiting))));
}

// Writes a copy unless both the text and its surrounding state are those of the last one. Safe to
// call after any action, as it checks for itself whether there is anything to write.
void BookSession::copyNow()
{
    if (!m_store->isRunning())
        return;
    RecoveryBook book = snapshot();
    // Leaves out the text, for which the change counter stands. Caret, selection, scrolling and
    // the file's data do not raise that counter and are compared one by one.
    const auto sameState = [&](const RecoveryBook &other) {
        return other.filePath == book.filePath && other.modified == book.modified && other.anchor == book.anchor
               && other.position == book.position && other.scroll == book.scroll
               && other.fileSize == book.fileSize && other.fileModified == book.fileModified;
    };
    if (m_changes == m_copiedChanges && sameState(m_copiedState))
        return;
    m_copyTimer->stop();
    m_sinceFirstChange.invalidate();
    // Noted before the result is known, so changes made from here on count as new ones. If the
    // write fails, copyWritten takes the mark back.
    m_copiedChanges = m_changes;
    m_copiedState = book;
    // Kept for comparing the state alone; without its content it does not hold a second book in
    // memory.
    m_copiedState.text.clear();
    m_copiedState.paragraphs.clear();
    m_copiedState.runs.clear();
    m_copiedState.formats.clear();
    m_store->write(std::move(book));
}

// Success is silent unless a failure came before it; then the lasting warning gives way to a
// passing note.
void BookSession::copyWritten(bool ok, const QString &error)
{
    if (ok) {
        if (m_copyFailed) {
            m_copyFailed = false;
            showNote(QStringLiteral("Die Sicherungskopie ist wieder geschrieben."), false);
        }
        return;
    }
    m_copyFailed = true;
    // Written again later, whether or not the book changes meanwhile.
    m_copiedChanges = 0;
    showNote(QStringLiteral("Die Sicherungskopie konnte nicht geschrieben werden (%1); die letzte gute Kopie bleibt. "
                            "Neuer Versuch in Kürze.")
                 .arg(error),
             true);
    m_retryTimer->start(RetryDelay);
}

// Writes the present state without asking whether anything changed. Both timers stop first, so
// neither starts another copy after this one.
void BookSession::copyAndWait()
{
    if (!m_store->isRunning())
        return;
    m_copyTimer->stop();
    m_retryTimer->stop();
    m_store->writeNow(snapshot());
}

void BookSession::finish()
{
    copyAndWait();
    m_store->stop();
}

bool BookSession::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Close:
        // The filter sees the event before the window does, so the last copy is taken while the
        // book is still there. Close events of the viewport are left alone.
        if (watched == m_window)
            finish();
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Drag-enter and drag-move events both derive from QDropEvent, so one cast serves the two.
        auto *drag = static_cast<QDropEvent *>(event);
        const QList<QUrl> urls = drag->mimeData()->urls();
        // Anything but a single local file, such as dragged text, goes on to the usual handling.
        // Returning true keeps the pane from inserting the file's address as text.
        if (urls.size() == 1 && urls.front().isLocalFile()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        if (urls.size() == 1 && urls.front().isLocalFile()) {
            drop->acceptProposedAction();
            const QString path = urls.front().toLocalFile();
            // Opened after the drop returns: the question it may ask must not run inside it.
            QTimer::singleShot(0, this, [this, path] { openFile(path); });
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Files

bool BookSession::askToSaveChanges()
{
    // True means that the book may be replaced: nothing was unsaved, it has been saved, or the
    // author gave the changes up.
    if (!m_window->RichEdit1->document()->isModified())
        return true;
    const int answer = Ask(QStringLiteral("Das Buch %1 hat ungespeicherte Änderungen. Sollen sie gespeichert werden?")
                               .arg(QStringLiteral("„%1“").arg(bookName())),
                           {QStringLiteral("&Speichern"), QStringLiteral("&Verwerfen"), QStringLiteral("Abbrechen")});
    // A save that fails or is cancelled returns false, and the caller then keeps the book. Index 1
    // discards; index 2 cancels.
    if (answer == 0)
        return save();
    return answer == 1;
}

namespace {

// Takes the whole text away and leaves one paragraph with no alignment of its own.
void EmptyDocument(QTextCursor &cursor)
{
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(QTextBlockFormat());
}

} // namespace

void BookSession::clearBook()
{
    RichEdit *pane = m_window->RichEdit1;
    QTextDocument *document = pane->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    EmptyDocument(cursor);
    cursor.setCharFormat(QTextCharFormat());
    cursor.endEditBlock();
    pane->setTextCursor(cursor);
    // Text typed next takes the pane's current format, which must not be left over from the old
    // book.
    pane->setCurrentCharFormat(QTextCharFormat());
}

bool BookSession::newBook()
{
    if (!askToSaveChanges())
        return false;
    clearBook();
    QTextDocument *document = m_window->RichEdit1->document();
    // The clearing is an ordinary edit, which can be undone and marks the document modified; both
    // traces are removed here.
    document->clearUndoRedoStacks();
    document->setModified(false);
    setFile(QString());
    m_window->Bearbeiten1Click();
    m_window->ToolButton16->setChecked(true);
    m_window->RichEditChange();
    // Replaces the recovery copy, which would otherwise still hold the book that was just put
    // away.
    copyNow();
    return true;
}

bool BookSession::open()
{
    if (!askToSaveChanges())
        return false;
    const QString path = ChoosePath(false);
    if (path.isEmpty())
        return false;
    return openPath(path, true);
}

bool BookSession::openFile(const QString &path)
{
    // Not asked yet: openPath puts the question after the file has been read and accepted, so a
    // file that cannot be opened does not trouble the author with it.
    return openPath(path, false);
}

bool BookSession::openRecent(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        removeRecentFile(path);
        showMessage(QStringLiteral("Öffnen"),
                    QStringLiteral("Die Datei %1 gibt es nicht mehr; sie ist aus der Liste „Zuletzt geöffnet“ entfernt.")
                        .arg(Quoted(path)),
                    true);
        return false;
    }
    return openPath(path, false);
}

// Turns a read status into the full message, with the reassurance about the book added to each
// refusal. Empty for Ok.
QString BookSession::openRefusal(int status, const QString &path, const QString &error)
{
    const QString quoted = Quoted(path);
    QString why;
    switch (FileBytes::Status(status)) {
    case FileBytes::Ok:
        return QString();
    case FileBytes::Missing:
        why = QStringLiteral("Die Datei %1 gibt es nicht.").arg(quoted);
        break;
    case FileBytes::Folder:
        why = QStringLiteral("%1 ist ein Ordner, keine Buchdatei.").arg(quoted);
        break;
    case FileBytes::NotRegular:
        why = QStringLiteral("%1 ist keine gewöhnliche Datei, sondern etwa eine Pipe, ein Socket oder ein Gerät, "
                             "und wird nicht geöffnet.")
                  .arg(quoted);
        break;
    case FileBytes::Generated:
        why = QStringLiteral("%1 ist keine gewöhnliche Datei: ihr Inhalt entsteht erst beim Lesen. Sie wird nicht "
                             "geöffnet.")
                  .arg(quoted);
        break;
    case FileBytes::Changed:
        why = QStringLiteral("Die Datei %1 hat sich beim Lesen verändert; vielleicht schreibt ein anderes Programm "
                             "gerade daran. Bitte später noch einmal öffnen.")
                  .arg(quoted);
        break;
    case FileBytes::TooLarge:
        why = QStringLiteral("Die Datei %1 ist zu groß für ein Buch (mehr als %2 MB).")
                  .arg(quoted)
                  .arg(MaxBookFileSize / (1024 * 1024));
        break;
    case FileBytes::NoPermission:
        why = QStringLiteral("Keine Berechtigung, die Datei %1 zu lesen.").arg(quoted);
        break;
    case FileBytes::Failed:
        why = QStringLiteral("Die Datei %1 lässt sich nicht lesen (%2).").arg(quoted, error);
        break;
    }
    return why + QStringLiteral(" Das Buch bleibt unverändert.");
}

QString BookSession::tooLongRefusal(const QString &path, qsizetype lines)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // The German locale groups the digits, so 100000 appears as 100.000.
    return QStringLiteral("Das Buch in der Datei %1 ist zu lang für das Fenster: es hätte etwa %2 Zeilen, "
                          "der Editor zeigt höchstens %3. Bitte teilen Sie es auf mehrere Dateien auf. "
                          "Das Buch bleibt unverändert.")
        .arg(Quoted(path), german.toString(lines), german.toString(MaxPaneLines));
}

// Adds up the lines paragraph by paragraph, as each starts on a new one. Runs are joined first:
// three with 10, 20 and 30 characters count as one paragraph of 60.
qsizetype BookSession::paneLines(const BookImport &book)
{
    qsizetype lines = 0;
    for (const ImportParagraph &paragraph : book.paragraphs) {
        qsizetype characters = 0;
        for (const ImportRun &run : paragraph.runs)
            characters += run.text.size();
        lines += ParagraphPaneLines(characters);
    }
    return lines;
}

// Reads, checks, asks, and only then replaces. Each return of false lies before replaceBook, so
// the old book is still in the pane. Callers that have settled the question of unsaved changes
// pass asked as true.
bool BookSession::openPath(const QString &path, bool asked)
{
    const QString title = QStringLiteral("Öffnen");
    const auto refuse = [&](const QString &text) {
        showMessage(title, text, true);
        return false;
    };
    // Read on a worker while the event loop runs: the window paints, and the author may cancel
    // or close it meanwhile, which leaves the book as it was.
    auto opened = std::make_shared<OpenedBookFile>();
    // The worker's function holds its own share of the result, so the object lives as long as that
    // function does, even if this one has returned after a cancel.
    if (!RunBesideEventLoop(m_window, title, OpeningStepLabels(path),
                            [path, opened](LongWorkProgress &progress) { ReadBookForOpening(path, progress, *opened); }))
        return false;
    if (opened->status != FileBytes::Ok)
        return refuse(openRefusal(opened->status, path, opened->error));
    // The limit can also be exceeded on decoding, after the bytes themselves were read without
    // trouble; the message is the same.
    if (opened->decodeError == BookFileText::TooLarge)
        return refuse(openRefusal(FileBytes::TooLarge, path, QString()));
    if (opened->decodeError == BookFileText::NotText)
        return refuse(QStringLiteral("Die Datei %1 ist keine Textdatei: sie enthält Nullzeichen oder Bytes, die kein "
                                     "Text sind. Das Buch bleibt unverändert.")
                          .arg(Quoted(path)));
    // What the pane can hold, not what the file weighs: the toolkit's layout hangs on a pane
    // taller than 8,388,607 pixels.
    if (opened->lines > MaxPaneLines)
        return refuse(tooLongRefusal(path, opened->lines));
    BookImport import = std::move(opened->import);
    const BookFileText::Encoding encoding = opened->encoding;
    opened.reset();
    if (!asked && !askToSaveChanges())
        return false;

    // Made absolute so that it can be compared with the paths of other editors and with the
    // entries of the recent list.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList messages;
    if (m_store->filesOfRunningEditors().contains(absolute))
        messages.append(QStringLiteral("Die Datei %1 ist auch in einem anderen laufenden Bucheditor geöffnet. Wer zuletzt "
                                       "speichert, überschreibt die Änderungen des anderen.")
                            .arg(Quoted(absolute)));
    const QString report = replaceBook(std::move(import), absolute);
    if (!report.isEmpty())
        messages.append(report);
    // An import report alone is shown as information. The notice about another editor makes it a
    // warning, either alone, when the report is empty, or together with it, when there are two
    // messages.
    if (!messages.isEmpty())
        showMessage(title, messages.join(QStringLiteral("\n\n")), messages.size() > 1 || report.isEmpty());
    const QString encodingNote = EncodingNote(encoding);
    if (!encodingNote.isEmpty())
        showNote(encodingNote, false);
    addRecentFile(absolute);
    return true;
}

QString BookSession::replaceBook(BookImport import, const QString &path)
{
    QString report;
    {
        // The busy cursor lasts as long as this inner block and is gone before the recovery copy
        // is started.
        const BusyCursor busy;
        if (import.findingCount() > 0)
            report = ImportReportText(import, ImportReportOf::Opening);
        RichEdit *pane = m_window->RichEdit1;
        QTextDocument *document = pane->document();
        QTextCursor cursor(document);
        std::optional<QSignalBlocker> quiet(std::in_place, pane);
        cursor.beginEditBlock();
        // A cleared document is new to the toolkit's layout, which then lays the book out a
        // piece at a time from the event loop. Replacing the text instead makes it lay out the
        // whole book at once, and that pass never ends once the pane is 8,388,607 pixels high.
        document->clear();
        EmptyDocument(cursor);
        ReleaseCaret(pane);
        InsertBookImport(cursor, import);
        import = BookImport();
        // Ends while the pane is still silent; RichEditChange below then updates the window once
        // for the whole book.
        cursor.endEditBlock();
        quiet.reset();
        // Undo must not lead back into the previous book, and filling the document must not count
        // as an unsaved change.
        document->clearUndoRedoStacks();
        document->setModified(false);
        pane->setTextCursor(QTextCursor(document));
        setFile(path);
        m_window->Bearbeiten1Click();
        m_window->ToolButton16->setChecked(true);
        pane->setFocus(Qt::OtherFocusReason);
        m_window->RichEditChange();
    }
    copyNow();
    return report;
}

bool BookSession::save()
{
    if (m_path.isEmpty())
        return saveAs();
    return saveFile(m_path);
}

bool BookSession::saveAs()
{
    QString path = ChoosePath(true);
    if (path.isEmpty())
        return false;
    // A dialog that leaves the extension to us asked about the name without it, if at all.
    if (!QFileInfo(path).fileName().contains(u'.')) {
        // "Buch" becomes "Buch.txt", while "Buch.html" has a dot and keeps its name. The completed
        // name may belong to an existing file, so that is asked about here.
        path += u'.' + BookSuffix.toString();
        if (QFileInfo::exists(path)
            && Ask(QStringLiteral("Die Datei %1 gibt es schon. Soll sie ersetzt werden?").arg(Quoted(path)),
                   {QStringLiteral("&Ersetzen"), QStringLiteral("Abbrechen")})
                   != 0)
            return false;
    }
    return saveFile(path);
}

// Lists what would be missing after saving and opening again. Mixed fonts or colours are found in
// the document itself, tag-like text by reading the markup back. With 23 losses the list has 20
// entries and a last line for the other 3.
QStringList BookSession::saveLosses(const QString &markup) const
{
    QStringList losses;
    qsizetype unlisted = 0;
    const auto add = [&](qsizetype paragraph, const QString &what) {
        // Paragraphs are counted from 0 inside and from 1 for the author.
        if (losses.size() < ShownLosses)
            losses.append(QStringLiteral("Absatz %1: %2").arg(paragraph + 1).arg(what));
        else
            ++unlisted;
    };
    const QTextDocument &document = *m_window->RichEdit1->document();
    const QString defaultFamily = document.defaultFont().family();
    // Paragraphs whose text may read back as the reader's own tags; only those are compared
    // with what the reader makes of the markup.
    QList<qsizetype> tagLike;
    qsizetype index = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++index) {
        if (block.length() <= 1)
            continue;
        // The index answers for uniform paragraphs, so the walk over the fragments is made just
        // for those it cannot vouch for.
        if (ParagraphFormatIndex::firstFormat(block) < 0 || !ParagraphFormatIndex::isUniform(block)) {
            // Formats that differ only in what the markup does not keep are no loss.
            bool mixed = false;
            std::optional<std::pair<QString, TColor>> first;
            for (auto it = block.begin(); !it.atEnd() && !mixed; ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                // Family and colour are what gets compared, so a bold and a plain run in the same
                // face and colour are no loss.
                const std::pair<QString, TColor> written{FaceName(format, defaultFamily), TextColor(format)};
                if (!first)
                    first = written;
                mixed = written != *first;
            }
            if (mixed)
                add(index, QStringLiteral("Schrift oder Farbe wechselt im Absatz; die Datei behält nur die des Absatzanfangs."));
        }
        if (HoldsTagText(block.text()))
            tagLike.append(index);
    }
    // Reading the whole markup back takes time on a long book and is skipped when no paragraph
    // looks like it holds a tag.
    if (!tagLike.isEmpty()) {
        const BookImport readBack = ReadBookMarkup(markup);
        QTextBlock block = document.begin();
        index = 0;
        for (const qsizetype paragraph : std::as_const(tagLike)) {
            // The noted paragraphs are in ascending order, so block and index move forward only,
            // and one pass through the document is enough.
            for (; index < paragraph; ++index)
                block = block.next();
            QString read;
            // If the markup reads back with fewer paragraphs, the text stays empty here, differs
            // from the block's and is reported.
            if (paragraph < readBack.paragraphs.size()) {
                for (const ImportRun &piece : readBack.paragraphs[paragraph].runs)
                    read += piece.text;
            }
            // Once one paragraph reads back as two, every later one is shifted: those whose
            // own text is tag-like are the ones that change.
            if (read != block.text())
                add(paragraph, QStringLiteral("Text, der wie BR, DIV oder FONT aussieht, wird beim Öffnen als Formatierung gelesen."));
        }
    }
    if (unlisted > 0)
        losses.append(QStringLiteral("… und %1 weitere.").arg(unlisted));
    return losses;
}

// Puts its questions first and writes afterwards. The document counts as saved, and the path
// changes, only when the file is in place; every earlier return leaves both as they were.
bool BookSession::saveFile(const QString &path)
{
    const QString title = QStringLiteral("Speichern");
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString markup;
    QStringList losses;
    {
        const BusyCursor busy;
        const QTextDocument &document = *m_window->RichEdit1->document();
        markup = BookMarkup(document);
        losses = saveLosses(markup);
    }
    if (!losses.isEmpty()) {
        const QString text = QStringLiteral("Die Buchdatei kann nicht alles aufnehmen, was das Buch enthält:\n\n%1\n\n"
                                            "Beim nächsten Öffnen der Datei fehlt das. Trotzdem speichern?")
                                 .arg(losses.join(u'\n'));
        if (Ask(text, {QStringLiteral("Trotzdem &speichern"), QStringLiteral("Abbrechen")}) != 0)
            return false;
    }
    const QFileInfo target(absolute);
    // Concerns only the book's own file; for another name, replacing is settled while the name is
    // chosen. A file of 5000 bytes when opened and 5200 now leads to the question, and so does a
    // new time alone. A file that has vanished is written again without one.
    if (absolute == m_path && target.exists()
        && (target.size() != m_fileSize || target.lastModified() != m_fileModified)) {
        const QString text = QStringLiteral("Die Datei %1 wurde seit dem Öffnen oder Speichern von einem anderen Programm "
                                            "geändert. Soll sie überschrieben werden?")
                                 .arg(Quoted(absolute));
        if (Ask(text, {QStringLiteral("Ü&berschreiben"), QStringLiteral("Abbrechen")}) != 0)
            return false;
    }

    const QByteArray bytes = EncodeBookFile(markup);
    // Gives the text back before writing, as the encoded bytes are all that is needed from here
    // on.
    markup.clear();
    QSaveFile file(absolute);
    // Never write over the old file in place: a failed save leaves it as it was.
    file.setDirectWriteFallback(false);
    QString error;
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
    } else if (file.write(bytes) != bytes.size() || !file.flush()) {
        error = file.errorString();
        // Discards the temporary file, so the target keeps its old content.
        file.cancelWriting();
    } else if (!file.commit()) {
        error = file.errorString();
    } else {
        // The new name lasts through a power cut only once the folder is on the disk.
        SyncFolder(QFileInfo(absolute).absolutePath());
    }
    if (!error.isEmpty()) {
        showMessage(title,
                    QStringLiteral("Das Buch konnte nicht in %1 gespeichert werden: %2\n\nDie Datei ist unverändert; "
                                   "das Buch bleibt geändert und in der Sicherungskopie erhalten.")
                        .arg(Quoted(absolute), error),
                    true);
        return false;
    }
    m_window->RichEdit1->document()->setModified(false);
    // Takes the size and time of the file just written; with the old ones, the next save would
    // mistake this one for a change by another program.
    setFile(absolute);
    addRecentFile(absolute);
    // The text is the same, but the path, the modified state or the file's time is not, and the
    // copy has to carry them.
    copyNow();
    return true;
}

// Recent files

QStringList ReadRecentFiles(QString *problem)
{
    // The problem is handed out only if the caller passed a place for it; it is empty when the
    // list could be used.
    RecentList list = ReadRecentList();
    if (problem)
        *problem = list.problem;
    return list.files;
}

QStringList BookSession::recentFiles() const
{
    return ReadRecentList().files;
}

void BookSession::checkRecentFiles()
{
    const RecentList list = ReadRecentList();
    // Runs at the start and each time the menu opens; the flag keeps the same complaint from
    // returning.
    if (list.problem.isEmpty() || m_recentProblemShown)
        return;
    m_recentProblemShown = true;
    const QString text = QStringLiteral("Die Liste „Zuletzt geöffnet“ in %1 ist verworfen: %2.")
                             .arg(Quoted(SettingsPath()), list.problem);
    // Beside a note of the start, not in its place.
    if (Note->isVisible())
        Note->setText(Note->text() + u' ' + text);
    else
        showNote(text, false);
}

void BookSession::writeRecentFiles(const QStringList &files)
{
    const RecentList read = ReadRecentList();
    if (!read.problem.isEmpty()) {
        // The damaged list is dropped; a pipe or folder in its place is left alone.
        if (!read.replaceable || !QFile::remove(SettingsPath()))
            return;
    }
    // The temporary settings object is destroyed at the end of this statement and writes the file
    // as it goes.
    Settings().setValue(RecentKey.toString(), files);
}

void BookSession::addRecentFile(const QString &path)
{
    QStringList files = recentFiles();
    // Taken out before it is put in front, so a known file moves up instead of appearing twice: a,
    // b, c with b opened again becomes b, a, c.
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > MaxRecentFiles)
        files.removeLast();
    writeRecentFiles(files);
}

void BookSession::removeRecentFile(const QString &path)
{
    QStringList files = recentFiles();
    files.removeAll(path);
    writeRecentFiles(files);
}

void BookSession::fillRecentMenu()
{
    QMenu *menu = m_window->Zuletztgeffnet1;
    // Also deletes the entries of the last opening, which the menu owns, and their connections
    // with them.
    menu->clear();
    checkRecentFiles();
    const QStringList files = recentFiles();
    if (files.isEmpty()) {
        menu->addAction(QStringLiteral("(keine)"))->setEnabled(false);
        return;
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &path = files[i];
        // The first nine entries have their digit as the shortcut key; the tenth reads 10 and
        // answers to 0.
        const QString number = i < 9 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
        QAction *item = menu->addAction(QStringLiteral("%1 %2").arg(number, QDir::toNativeSeparators(path)));
        // The path is captured by value, as the list it comes from is gone when the entry is
        // chosen.
        connect(item, &QAction::triggered, this, [this, path] { openRecent(path); });
    }
}

// Messages

void BookSession::showMessage(const QString &title, const QString &text, bool warning)
{
    // One message at a time: a newer one closes the one before it, which then deletes itself.
    if (Message)
        Message->close();
    auto *box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information, title, text, QMessageBox::Ok,
                                m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    Message = box;
    // Returns at once, without waiting for the author, so callers carry on while the box is still
    // open.
    box->open();
}

void BookSession::showNote(const QString &text, bool lasting)
{
    // A lasting note stops the timer, or the time of an earlier note would hide it. A passing one
    // starts the time afresh.
    m_window->MessageLine1->showMessage(text, lasting ? MessageLine::Kind::Warning : MessageLine::Kind::Information);
    if (lasting)
        m_noteTimer->stop();
    else
        m_noteTimer->start(NoteTime);
}
