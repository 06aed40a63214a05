#include "booksession.h"

#include "atomicfile.h"
#include "bookdocument.h"
#include "bookfile.h"
#include "bookimport.h"
#include "bookopening.h"
#include "bookpane.h"
#include "bookplacement.h"
#include "gamecharset.h"
#include "busycursor.h"
#include "longworkprogress.h"
#include "savelosses.h"
#include "sessiontexts.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <utility>

namespace {

// The work of one slice of a book being built, in milliseconds: short enough that the window
// answers at once, long enough that the rounds of the event loop between slices cost little.
constexpr int SliceTime = 12;

// Opening a file whose unsaved changes an editor now gone left waiting opens those instead,
// as the start does with a file named on the command line: they are newer than the file.
constexpr QStringView UnsavedChangesOpened =
    u"Die ungespeicherten Änderungen aus der Sicherungskopie sind geöffnet; die Datei selbst ist unverändert.";

// "Buch.txt", "Notizen.md": a name ends in an extension when its last dot is followed by a
// short run of letters and digits with a letter among them; "Band 2.1" and "Kap. 3 Der Drache"
// do not, and get the book's.
bool HasExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Covers a name without a dot (-1) and one such as ".txt", whose only dot leads it: neither
    // has an extension.
    if (dot <= 0)
        return false;
    const QStringView suffix = QStringView(fileName).sliced(dot + 1);
    // "Kap. 3 Der Drache" leaves " 3 Der Drache", 13 characters, and stops here; "Band 2.1" gets
    // past with "1" but fails below for want of a letter.
    if (suffix.isEmpty() || suffix.size() > 5)
        return false;
    bool letter = false;
    for (const QChar c : suffix) {
        if (!c.isLetterOrNumber())
            return false;
        letter = letter || c.isLetter();
    }
    return letter;
}

} // namespace

BookSession::BookSession(QTextDocument *document, BookPane *pane, QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_pane(pane)
    , m_store(new RecoveryStore(this))
    , m_schedule(new CopyScheduler(this))
{
    connect(m_schedule, &CopyScheduler::copyDue, this, &BookSession::copyNow);
    connect(m_schedule, &CopyScheduler::retryDue, this, &BookSession::copyNow);
    connect(m_store, &RecoveryStore::written, this, &BookSession::copyWritten);
    connect(m_document, &QTextDocument::modificationChanged, this, &BookSession::modifiedChanged);
    RunLongWork = [](const QString &, const QStringList &, const std::function<void(LongWorkProgress &)> &work) {
        LongWorkProgress progress;
        work(progress);
        return true;
    };
    RunInSlices = [](const QString &, const QStringList &, const std::function<bool(LongWorkProgress &)> &slice) {
        LongWorkProgress progress;
        while (!slice(progress)) {
        }
        return SlicedWorkEnd::Finished;
    };
}

QString BookSession::bookName() const
{
    return m_path.isEmpty() ? UntitledName.toString() : QFileInfo(m_path).fileName();
}

void BookSession::updateTitle()
{
    emit titleChanged(bookName(), m_document->isModified());
}

void BookSession::setFile(const QString &path)
{
    m_path = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    const QFileInfo info(m_path);
    // Size and time are the stamp by which saveFile notices that another program wrote the file,
    // so after a save this must run once the write is done. A book without a file gets -1 and a
    // null time.
    m_fileSize = m_path.isEmpty() ? -1 : info.size();
    m_fileModified = m_path.isEmpty() ? QDateTime() : info.lastModified();
    updateTitle();
}

// Files

bool BookSession::askToSaveChanges()
{
    if (!m_document->isModified())
        return true;
    const int answer = Ask(QStringLiteral("Das Buch %1 hat ungespeicherte Änderungen. Sollen sie gespeichert werden?")
                               .arg(QStringLiteral("„%1“").arg(bookName())),
                           {QStringLiteral("&Speichern"), QStringLiteral("&Verwerfen"), QStringLiteral("&Abbrechen")});
    // A save that fails or is itself cancelled gives false too, so the caller stops and the
    // changes stay in the window. Only "Verwerfen" (index 1) goes on without saving.
    if (answer == 0)
        return save();
    return answer == 1;
}

void BookSession::clearBook()
{
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    EmptyDocument(cursor);
    cursor.setCharFormat(QTextCharFormat());
    cursor.endEditBlock();
    m_pane->setTextCursor(cursor);
    m_pane->clearTypingFormat();
}

bool BookSession::newBook()
{
    if (!askToSaveChanges())
        return false;
    clearBook();
    // Emptying the document is an edit like any other: without this, undo would bring the old book
    // back. The modified flag is reset before setFile, which sends it along with the title.
    m_document->clearUndoRedoStacks();
    m_document->setModified(false);
    setFile(QString());
    emit bookChosen(false);
    emit bookReplaced();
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
    qsizetype waiting = 0;
    // The count includes the copy about to be opened, hence waiting - 1: with three waiting, the
    // note names two others.
    if (const QString slot = waitingSlotOf(path, &waiting); !slot.isEmpty())
        return openWaitingCopy(slot, QStringLiteral("Öffnen"), UnsavedChangesOpened.toString(), waiting - 1);
    return openPath(path, true);
}

bool BookSession::openFile(const QString &path)
{
    return openPath(path, false);
}

bool BookSession::openRecent(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        RemoveRecentFile(path);
        showMessage(QStringLiteral("Öffnen"),
                    QStringLiteral("Die Datei %1 gibt es nicht mehr; sie ist aus der Liste „Zuletzt geöffnet“ entfernt.")
                        .arg(Quoted(path)),
                    true);
        return false;
    }
    qsizetype waiting = 0;
    if (const QString slot = waitingSlotOf(path, &waiting); !slot.isEmpty())
        return askToSaveChanges()
               && openWaitingCopy(slot, QStringLiteral("Öffnen"), UnsavedChangesOpened.toString(), waiting - 1);
    return openPath(path, false);
}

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
    if (!RunLongWork(title, OpeningStepLabels(path),
                     [path, opened](LongWorkProgress &progress) { ReadBookForOpening(path, progress, *opened); }))
        return false;
    if (opened->status != FileBytes::Ok)
        return refuse(openRefusal(opened->status, path, opened->error));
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
    if (opened->unbreakable > MaxUnbreakableRun)
        return refuse(QStringLiteral("Das Buch in der Datei %1 lässt sich nicht zeigen: es enthält %2 Das Buch bleibt "
                                     "unverändert.")
                          .arg(Quoted(path), UnbreakableReason(opened->unbreakable)));
    BookImport import = std::move(opened->import);
    const BookFileText::Encoding encoding = opened->encoding;
    const bool composed = import.composed;
    opened.reset();
    if (!asked && !askToSaveChanges())
        return false;

    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList messages;
    if (storeRunning() && m_store->filesOfRunningEditors().contains(absolute))
        messages.append(QStringLiteral("Die Datei %1 ist auch in einem anderen laufenden Bucheditor geöffnet. Wer zuletzt "
                                       "speichert, überschreibt die Änderungen des anderen.")
                            .arg(Quoted(absolute)));
    const std::optional<QString> report = replaceBook(std::move(import), absolute, title);
    if (!report)
        return false;
    if (!report->isEmpty())
        messages.append(*report);
    if (!messages.isEmpty())
        showMessage(title, messages.join(QStringLiteral("\n\n")), messages.size() > 1 || report->isEmpty());
    QStringList notes{EncodingNote(encoding)};
    if (composed)
        notes.append(ComposedNote);
    notes.removeAll(QString());
    if (!notes.isEmpty())
        showNote(notes.join(u' '), false);
    AddRecentFile(absolute);
    // What saves of it cut short left beside it.
    RemoveLeftoverTemporaries(absolute);
    return true;
}

std::optional<QString> BookSession::replaceBook(BookImport import, const QString &path, const QString &title)
{
    // What was typed before goes first: should the program be ended meanwhile, the copy on
    // disk is the book from before.
    copyChanges();
    WholeBookPlacement placement(*m_document, std::move(import));
    if (!buildBook(title, OpeningStepLabels(path), BuildingBook,
                   [&placement](qsizetype paragraphs) { return placement.place(paragraphs); },
                   [&placement] { return placement.percent(); }, 0))
        return std::nullopt;
    m_document->clearUndoRedoStacks();
    m_document->setModified(false);
    m_pane->setTextCursor(QTextCursor(m_document));
    setFile(path);
    emit bookChosen(true);
    emit bookReplaced();
    DropQueuedInput();
    copyNow();
    return placement.report();
}

bool BookSession::buildBook(const QString &title, const QStringList &labels, int label,
                            const std::function<bool(qsizetype paragraphs)> &write,
                            const std::function<int()> &percent, int caretAt)
{
    const BusyCursor busy;
    const int undoSteps = m_document->availableUndoSteps();
    const QTextCursor caret = m_pane->textCursor();
    const int anchor = caret.anchor();
    const int position = caret.position();
    const int scroll = m_pane->scrollPosition();
    m_building = true;
    m_pane->setQuiet(true);
    // Carried along to the end of the book, the caret would have the toolkit lay the whole
    // book out at every piece.
    m_pane->releaseCaret();
    // Laid out once it is all in, a piece at a time from the event loop; laid out as it goes
    // in, every piece would first lay out all the pieces before it.
    m_document->setLayoutEnabled(false);
    bool written = false;
    int laidOut = 0;
    const SlicedWorkEnd end = RunInSlices(title, labels, [&](LongWorkProgress &progress) {
        // A few milliseconds a slice, whatever the machine's speed.
        QElapsedTimer slice;
        slice.start();
        while (!written && !slice.hasExpired(SliceTime))
            written = write(32);
        progress.setStep(percent(), label);
        if (!written)
            return false;
        if (!m_document->isLayoutEnabled())
            m_document->setLayoutEnabled(true);
        // The caret's place is laid out before the caret goes there, which would otherwise lay
        // out everything before it in one go.
        return layOutSome(caretAt, laidOut, slice);
    });
    // Each piece was an undo step of its own: undone, the book is the one from before, its
    // unsaved state included.
    if (end != SlicedWorkEnd::Finished)
        UndoBackTo(*m_document, undoSteps);
    m_document->setLayoutEnabled(true);
    m_pane->setQuiet(false);
    m_building = false;
    if (end != SlicedWorkEnd::Finished) {
        setCaret(anchor, position);
        m_pane->setScrollPositionLater(scroll);
        DropQueuedInput();
        return false;
    }
    return true;
}

bool BookSession::layOutSome(int position, int &laidOut, const QElapsedTimer &slice) const
{
    const int target = m_document->findBlock(qBound(0, position, m_document->characterCount() - 1)).blockNumber();
    QAbstractTextDocumentLayout *layout = m_document->documentLayout();
    while (laidOut < target && !slice.hasExpired(SliceTime)) {
        laidOut = qMin(target, laidOut + 64);
        // Asking where a paragraph is lays the book out up to it.
        layout->blockBoundingRect(m_document->findBlockByNumber(laidOut));
    }
    return laidOut >= target;
}

SlicedWorkEnd BookSession::layOutUpTo(int position, const QString &title, const QStringList &labels, int label)
{
    int laidOut = 0;
    return RunInSlices(title, labels, [&](LongWorkProgress &progress) {
        QElapsedTimer slice;
        slice.start();
        const bool done = layOutSome(position, laidOut, slice);
        const int blocks = qMax(1, m_document->findBlock(position).blockNumber());
        progress.setStep(int(qint64(laidOut) * 100 / blocks), label);
        return done;
    });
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
    // "Band 2.1" has no extension by this rule and becomes "Band 2.1.txt", while "Notizen.md"
    // stays as typed.
    if (!HasExtension(QFileInfo(path).fileName()))
        path += u'.' + BookSuffix.toString();
    // Asked here, about the name with its extension: the dialog asks nothing.
    if (QFileInfo::exists(path)
        && Ask(QStringLiteral("Die Datei %1 gibt es schon. Soll sie ersetzt werden?").arg(Quoted(path)),
               {QStringLiteral("&Ersetzen"), QStringLiteral("&Abbrechen")})
               != 0)
        return false;
    return saveFile(path);
}

bool BookSession::saveFile(const QString &path)
{
    const QString title = QStringLiteral("Speichern");
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString markup;
    QStringList losses;
    Unshowable unshowable;
    {
        const BusyCursor busy;
        markup = BookMarkup(*m_document);
        losses = SaveLosses(*m_document, markup);
        unshowable = UnshowableIn(markup);
    }
    if (!losses.isEmpty()) {
        const QString text = QStringLiteral("Die Buchdatei kann nicht alles aufnehmen, was das Buch enthält:\n\n%1\n\n"
                                            "Beim nächsten Öffnen sieht das Buch an diesen Stellen anders aus. Trotzdem speichern?")
                                 .arg(losses.join(u'\n'));
        if (Ask(text, {QStringLiteral("Trotzdem &speichern"), QStringLiteral("&Abbrechen")}) != 0)
            return false;
    }
    const QFileInfo target(absolute);
    if (absolute == m_path && target.isFile()
        && (target.size() != m_fileSize || target.lastModified() != m_fileModified)) {
        const QString text = QStringLiteral("Die Datei %1 wurde seit dem Öffnen oder Speichern von einem anderen Programm "
                                            "geändert. Soll sie überschrieben werden?")
                                 .arg(Quoted(absolute));
        if (Ask(text, {QStringLiteral("Ü&berschreiben"), QStringLiteral("&Abbrechen")}) != 0)
            return false;
    }

    const QByteArray bytes = EncodeBookFile(markup);
    markup.clear();
    // The file keeps the rights of the one it replaces.
    const AtomicWrite written = WriteFileAtomically(absolute, bytes, FileRights::Kept);
    if (!written.ok() || !written.folderSynced) {
        QString error = written.ok() ? QStringLiteral("sein Ordner ließ sich nicht auf die Platte schreiben") : written.error;
        // Some systems end their text with a stop of its own.
        while (error.endsWith(u'.'))
            error.chop(1);
        // What the disk holds now, never what the steps were about to do.
        QString after = written.replaced ? QStringLiteral("Nach einem Stromausfall kann die frühere Fassung der Datei "
                                                          "zurückkehren; das Buch gilt weiter als ungespeichert")
                        : target.isFile() ? QStringLiteral("Die Datei ist unverändert; das Buch bleibt ungespeichert")
                                          : QStringLiteral("Das Buch bleibt ungespeichert");
        if (storeRunning())
            after += copyDurably() ? QStringLiteral(" und in der Sicherungskopie erhalten")
                                   : QStringLiteral(", und auch die Sicherungskopie lässt sich gerade nicht schreiben: "
                                                    "bitte unter einem anderen Namen oder auf einem anderen Laufwerk "
                                                    "speichern");
        showMessage(title,
                    QStringLiteral("Das Buch konnte nicht in %1 gespeichert werden: %2.\n\n%3.").arg(Quoted(absolute), error, after),
                    true);
        if (written.replaced && absolute == m_path) {
            // The file holds this book, as far as the disk said: no question of another program later.
            const QFileInfo now(absolute);
            m_fileSize = now.size();
            m_fileModified = now.lastModified();
        }
        return false;
    }
    m_document->setModified(false);
    setFile(absolute);
    AddRecentFile(absolute);
    copyNow();
    // The file holds them as the pane does; the author learns what the game will show.
    if (!unshowable.isEmpty())
        emit savedUnshowable(UnshowableNote(unshowable));
    return true;
}

// Recent files

QStringList BookSession::recentFiles() const
{
    return ReadRecentList().files;
}

void BookSession::checkRecentFiles()
{
    if (const QString lockNote = SetAsideUnfitListLock(); !lockNote.isEmpty())
        emit noteAdded(lockNote);
    RemoveLeftoverTemporaries(RecentFilesConfigPath());
    const RecentList list = ReadRecentList();
    if (list.problem.isEmpty() || m_recentProblemShown)
        return;
    m_recentProblemShown = true;
    emit noteAdded(QStringLiteral("Die Liste „Zuletzt geöffnet“ in %1 wurde verworfen: %2.")
                       .arg(Quoted(RecentFilesConfigPath()), list.problem));
    // Dropped as the note says, so that it does not come back at every start.
    WriteRecentFiles({});
}

// Messages

void BookSession::showMessage(const QString &title, const QString &text, bool warning)
{
    emit messageShown(title, text, warning);
}

void BookSession::showNote(const QString &text, bool lasting)
{
    emit noteShown(text, lasting);
}
