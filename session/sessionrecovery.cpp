// The session's recovery copies: taking a slot and restoring at the start, the copies written
// while the author works, the waiting copies of other editors, and the last copy at the end.

#include "booksession.h"

#include "atomicfile.h"

#include "bookfile.h"
#include "bookdocument.h"
#include "bookpane.h"
#include "longworkprogress.h"
#include "sessiontexts.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

bool BookSession::startRecovery(const QString &folder, const QString &bookFile)
{
    if (m_storeStarting || m_store->isRunning())
        return false;
    // Reading and decoding the copies takes a while with big books: on a worker, beside the
    // event loop. The store is the worker's until it is done.
    auto start = std::make_shared<PendingStart>();
    RecoveryStore *store = m_store;
    m_storeStarting = true;
    const bool finished = RunLongWork(QStringLiteral("Sicherungskopie"), {QStringLiteral("Die Sicherungskopie wird gelesen …")},
                                      [store, folder, bookFile, start](LongWorkProgress &progress) {
                                          start->began.store(true);
                                          progress.setStep(LongWorkProgress::Unknown, 0);
                                          start->adoption = store->start(folder, bookFile);
                                          start->done.store(true);
                                      });
    if (finished || !start->began.load()) {
        if (!finished)
            start->adoption = m_store->start(folder, bookFile);
        m_storeStarting = false;
        return recoveryStarted(std::move(start->adoption), true);
    }
    // The window closed or a signal came: the program ends without touching the store, and
    // the copy waits for the next start.
    if (m_finished)
        return false;
    // Cancelled: the book stays empty and the copy waits. The store is this session's again
    // once the worker is done with it.
    m_pendingStart = start;
    auto *wait = new QTimer(this);
    wait->setInterval(20);
    connect(wait, &QTimer::timeout, this, [this, wait] {
        if (m_pendingStart && !m_pendingStart->done.load())
            return;
        wait->stop();
        wait->deleteLater();
        completeStart();
    });
    wait->start();
    return false;
}

void BookSession::completeStart()
{
    if (!m_pendingStart || !m_pendingStart->done.load())
        return;
    const std::shared_ptr<PendingStart> start = std::move(m_pendingStart);
    m_storeStarting = false;
    if (!m_finished)
        recoveryStarted(std::move(start->adoption), false);
}

bool BookSession::recoveryStarted(RecoveryStore::Adoption adoption, bool restoring)
{
    if (!adoption.error.isEmpty()) {
        m_copyFailed = true;
        showNote(adoption.error + QStringLiteral(" Das Buch wird nicht gesichert."), true);
        checkRecentFiles();
        return false;
    }
    // Every change of the document, whatever made it, counts toward the next copy.
    connect(m_document, &QTextDocument::contentsChanged, m_schedule, &CopyScheduler::noteChange);
    QStringList notes;
    // Abbrechen while the book is built leaves it as the reading's Abbrechen does: the book
    // empty, the copy waiting.
    if (adoption.book && restoring && !restore(*adoption.book, QStringLiteral("Sicherungskopie")))
        restoring = false;
    if (adoption.book && restoring) {
        notes.append(QStringLiteral("Buch aus der Sicherungskopie wiederhergestellt."));
        if (adoption.newerUnreadable)
            notes.append(QStringLiteral("Die neueste Kopie dieses Buchs ließ sich nicht lesen: wiederhergestellt ist ein "
                                        "älterer Stand, dem die letzten Änderungen fehlen können."));
        notes.append(checkRestoredFile());
        if (!m_path.isEmpty())
            RemoveLeftoverTemporaries(m_path);
    } else if (adoption.book) {
        m_store->leaveAdoptedWaiting();
        notes.append(QStringLiteral("Die Sicherungskopie ist nicht wiederhergestellt; sie wartet unter „Datei → "
                                    "Sicherungskopien…“."));
    }
    notes.append(WaitingNote(adoption.waiting, adoption.book.has_value()));
    if (!adoption.setAside.isEmpty())
        notes.append((adoption.setAside.size() == 1 ? QStringLiteral("%1 unlesbare Sicherungskopie beiseitegelegt in %2.")
                                                    : QStringLiteral("%1 unlesbare Sicherungskopien beiseitegelegt in %2."))
                         .arg(adoption.setAside.size())
                         .arg(Quoted(QFileInfo(adoption.setAside.front()).absolutePath())));
    if (!adoption.keptUnreadable.isEmpty())
        notes.append((adoption.keptUnreadable.size() == 1
                          ? QStringLiteral("%1 unlesbare Sicherungskopie ließ sich nicht beiseitelegen und bleibt, wo sie ist: %2.")
                          : QStringLiteral("%1 unlesbare Sicherungskopien ließen sich nicht beiseitelegen und bleiben, wo sie "
                                           "sind: %2."))
                         .arg(adoption.keptUnreadable.size())
                         .arg(Quoted(adoption.keptUnreadable.front())));
    if (!adoption.locksSetAside.isEmpty())
        notes.append((adoption.locksSetAside.size() == 1
                          ? QStringLiteral("%1 Sperrdatei, die keine gewöhnliche Datei war, ist beiseitegelegt in %2.")
                          : QStringLiteral("%1 Sperrdateien, die keine gewöhnlichen Dateien waren, sind beiseitegelegt in %2."))
                         .arg(adoption.locksSetAside.size())
                         .arg(Quoted(QFileInfo(adoption.locksSetAside.front()).absolutePath())));
    notes.removeAll(QString());
    if (!notes.isEmpty())
        showNote(notes.join(u' '), false);
    checkRecentFiles();
    // The book as it now stands is this editor's first copy; the adopted one goes after it.
    m_schedule->requireCopy();
    copyNow();
    return adoption.book.has_value() && restoring;
}

void BookSession::setCaret(int anchor, int position)
{
    const int end = qMax(0, m_document->characterCount() - 1);
    QTextCursor cursor(m_document);
    cursor.setPosition(qBound(0, anchor, end));
    cursor.setPosition(qBound(0, position, end), QTextCursor::KeepAnchor);
    m_pane->setTextCursor(cursor);
}

bool BookSession::restore(const RecoveryBook &book, const QString &title)
{
    RecoveryBookWriter writer(*m_document, book);
    if (!buildBook(title, {QStringLiteral("Das Buch wird aufgebaut …")}, 0,
                   [&writer](qsizetype paragraphs) { return writer.write(paragraphs); },
                   [&writer] { return writer.percent(); }, qMax(book.anchor, book.position)))
        return false;
    m_document->clearUndoRedoStacks();
    setCaret(book.anchor, book.position);
    // The toolkit keeps the flag through clearing the undo stack but takes its start for the
    // saved state, so that typing and undoing would mark a restored, unsaved book as saved.
    // Cleared first, the flag is set anew and holds until the book is saved.
    m_document->setModified(false);
    m_document->setModified(book.modified);
    m_path = book.filePath;
    m_fileSize = book.fileSize;
    m_fileModified = book.fileModified;
    updateTitle();
    emit bookReplaced();
    m_pane->setScrollPosition(book.scroll);
    // The scroll range is known once the pane has laid the book out.
    m_pane->setScrollPositionLater(book.scroll);
    return true;
}

QString BookSession::checkRestoredFile()
{
    if (m_path.isEmpty())
        return QString();
    const QFileInfo file(m_path);
    if (!file.exists()) {
        // The copy is all that is left of the book now, with or without unsaved changes.
        m_document->setModified(true);
        return QStringLiteral("Die Datei %1 gibt es nicht mehr; das Buch ist ungespeichert.").arg(Quoted(m_path));
    }
    if (file.size() == m_fileSize && file.lastModified() == m_fileModified)
        return QString();
    // The file holds exactly this book: this editor's own last save, whose copy the crash or
    // power cut did not let reach the disk, or a save of the same words elsewhere. Nothing
    // is unsaved and no other program changed it.
    const QString before = BookMarkup(*m_document);
    const QByteArray bytes = EncodeBookFile(before);
    if (file.size() == bytes.size()) {
        const FileBytes same = ReadFileBytes(m_path, bytes.size());
        if (same.status == FileBytes::Ok && same.bytes == bytes) {
            m_fileSize = file.size();
            m_fileModified = file.lastModified();
            m_document->setModified(false);
            updateTitle();
            return QString();
        }
    }
    if (m_document->isModified()) {
        const QString text = QStringLiteral("Die Datei %1 wurde seit der letzten Sitzung von einem anderen Programm "
                                            "geändert. Das wiederhergestellte Buch mit seinen ungespeicherten Änderungen "
                                            "beruht auf der früheren Fassung; vor dem Speichern wird gefragt, ob die "
                                            "Datei überschrieben werden soll.")
                                 .arg(Quoted(m_path));
        // Shown once the window is: the restore runs before it is.
        QTimer::singleShot(0, this, [this, text] { showMessage(QStringLiteral("Sicherungskopie"), text, true); });
        return QString();
    }
    // Nothing unsaved: the file as it is now is the book.
    const int anchor = m_pane->textCursor().anchor();
    const int position = m_pane->textCursor().position();
    const int scroll = m_pane->scrollPosition();
    const QString path = m_path;
    if (!openPath(path, true))
        return QString();
    if (BookMarkup(*m_document) == before) {
        // Only touched: the book stays where the author left it.
        setCaret(anchor, position);
        m_pane->setScrollPositionLater(scroll);
        return QString();
    }
    return QStringLiteral("Die Datei %1 wurde seit der letzten Sitzung geändert und neu gelesen.").arg(Quoted(path));
}

bool BookSession::openRecoveryCopy()
{
    const QString title = QStringLiteral("Sicherungskopien");
    // The author cancelled reading the copies at the start, and the worker is still at it:
    // the same work as at the start, under the same title.
    if (m_pendingStart) {
        const std::shared_ptr<PendingStart> start = m_pendingStart;
        if (!RunLongWork(QStringLiteral("Sicherungskopie"), {QStringLiteral("Die Sicherungskopie wird gelesen …")},
                         [start](LongWorkProgress &progress) {
                             progress.setStep(LongWorkProgress::Unknown, 0);
                             while (!start->done.load() && !progress.cancelled())
                                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
                         }))
            return false;
        completeStart();
    }
    if (!storeRunning()) {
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
    if (!askToSaveChanges())
        return false;
    const QString slot = ChooseCopy(copies);
    if (slot.isEmpty())
        return false;
    return openWaitingCopy(slot, title, QStringLiteral("Sicherungskopie geöffnet."), copies.size() - 1);
}

QString BookSession::waitingSlotOf(const QString &path, qsizetype *waiting) const
{
    if (!storeRunning() || m_pendingStart)
        return QString();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QList<RecoveryStore::WaitingCopy> copies = m_store->waitingCopies();
    *waiting = copies.size();
    for (const RecoveryStore::WaitingCopy &copy : copies) {
        if (copy.book.modified && copy.book.filePath == absolute)
            return copy.slot;
    }
    return QString();
}

bool BookSession::openWaitingCopy(const QString &slot, const QString &title, const QString &opened,
                                  qsizetype othersWaiting)
{
    QString error;
    const std::optional<RecoveryBook> book = m_store->adopt(slot, &error);
    if (!book) {
        showMessage(title, error + QStringLiteral(" Das Buch bleibt unverändert."), true);
        return false;
    }
    // What was typed before goes first: should the program be ended meanwhile, the copy on
    // disk is the book from before.
    copyChanges();
    if (!restore(*book, title)) {
        m_store->leaveAdoptedWaiting();
        return false;
    }
    emit bookChosen(true);
    // The adopted copy's files go once this copy of its book is on disk.
    m_schedule->requireCopy();
    copyNow();
    QStringList notes{opened, checkRestoredFile(), WaitingNote(othersWaiting)};
    notes.removeAll(QString());
    showNote(notes.join(u' '), false);
    if (!m_path.isEmpty())
        AddRecentFile(m_path);
    return true;
}

RecoveryBook BookSession::snapshot() const
{
    RecoveryBook book = ReadRecoveryBook(*m_document);
    book.filePath = m_path;
    book.modified = m_document->isModified();
    const QTextCursor caret = m_pane->textCursor();
    book.anchor = caret.anchor();
    book.position = caret.position();
    book.scroll = m_pane->scrollPosition();
    book.fileSize = m_fileSize;
    book.fileModified = m_fileModified;
    return book;
}

void BookSession::copyNow()
{
    if (!storeRunning() || m_building)
        return;
    RecoveryBook book = snapshot();
    const auto sameState = [&](const RecoveryBook &other) {
        return other.filePath == book.filePath && other.modified == book.modified && other.anchor == book.anchor
               && other.position == book.position && other.scroll == book.scroll
               && other.fileSize == book.fileSize && other.fileModified == book.fileModified;
    };
    if (!m_schedule->hasChanges() && sameState(m_copiedState))
        return;
    m_schedule->copyTaken();
    m_copiedState = book;
    m_copiedState.text.clear();
    m_copiedState.paragraphs.clear();
    m_copiedState.runs.clear();
    m_copiedState.formats.clear();
    m_store->write(std::move(book));
}

void BookSession::copyChanges()
{
    // Only the text counts here: the caret moving alone is not worth a snapshot of the book.
    if (m_schedule->hasChanges())
        copyNow();
}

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
    m_schedule->copyFailed();
    // Only a copy that is on the disk is spoken of as kept.
    showNote((m_store->hasCopyOnDisk()
                  ? QStringLiteral("Die Sicherungskopie konnte nicht geschrieben werden (%1); die letzte gute Kopie bleibt. "
                                   "Neuer Versuch in Kürze.")
                  : QStringLiteral("Die Sicherungskopie konnte nicht geschrieben werden (%1); noch ist keine Kopie dieses "
                                   "Buchs auf der Platte. Neuer Versuch in Kürze."))
                 .arg(error),
             true);
}

bool BookSession::copyDurably()
{
    if (!storeRunning())
        return false;
    return m_store->writeNow(snapshot());
}

void BookSession::copyAndWait()
{
    if (!storeRunning() || m_building)
        return;
    m_schedule->stop();
    m_store->writeNow(snapshot());
}

bool BookSession::mayClose()
{
    if (m_askingToClose)
        return false;
    if (storeRunning()) {
        m_schedule->stop();
        m_copiedForClosing = m_store->writeNow(snapshot());
        if (m_copiedForClosing)
            return true;
        // Tried again while the window stays.
        m_schedule->copyFailed();
    }
    if (!m_document->isModified())
        return true;
    m_askingToClose = true;
    const int answer = Ask(QStringLiteral("Für das Buch %1 lässt sich keine Sicherungskopie schreiben. Beim Schließen "
                                          "gehen seine ungespeicherten Änderungen verloren. Sollen sie gespeichert werden?")
                               .arg(QStringLiteral("„%1“").arg(bookName())),
                           {QStringLiteral("&Speichern"), QStringLiteral("&Verwerfen"), QStringLiteral("&Abbrechen")});
    const bool close = answer == 1 || (answer == 0 && save());
    m_askingToClose = false;
    return close;
}

void BookSession::finish()
{
    m_finished = true;
    if (!m_copiedForClosing)
        copyAndWait();
    m_copiedForClosing = false;
    if (!m_storeStarting)
        m_store->stop();
}
