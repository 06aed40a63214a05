#pragma once

#include "bookrecovery.h"
#include "copyscheduler.h"
#include "longworkprogress.h"
#include "panelimit.h"
#include "recentfiles.h"
#include "recoverystore.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class BookPane;
struct BookImport;
class QElapsedTimer;
class QTextDocument;

// The life of the book in the pane: its file, its unsaved changes, the recovery copy kept
// while the editor runs and restored at the next start, opening and saving, and the recent-file
// list. It knows the document and the pane's caret and scroll position, never the window: what
// the author should see or answer goes out through the signals and the question hooks.
class BookSession : public QObject
{
    Q_OBJECT

public:
    BookSession(QTextDocument *document, BookPane *pane, QObject *parent);

    QTextDocument *document() const { return m_document; }
    QString filePath() const { return m_path; }
    QString bookName() const;

    // Takes a recovery slot in `folder`, restores the newest copy a closed or crashed editor
    // left there, and from now on keeps a copy of the book. Nothing is copied before this.
    // With `bookFile` (named at the start), only a copy of that file is restored; true when one
    // was, so the file need not be read. The copies are read through RunLongWork; when the
    // author cancels that, the book stays empty, the copies wait, and the slot is taken once
    // the reading is done.
    bool startRecovery(const QString &folder, const QString &bookFile = QString());
    RecoveryStore *recovery() const { return m_store; }
    // The last copy could not be written; its lasting warning stands.
    bool copyFailing() const { return m_copyFailed; }

    // Commands; false when nothing happened (cancelled or failed).
    bool newBook();
    bool open();
    bool openFile(const QString &path);
    bool save();
    bool saveAs();
    bool saveFile(const QString &path);
    bool openRecent(const QString &path);
    // Opens one of the copies that closed or crashed editors left waiting, as "Öffnen" opens
    // a file.
    bool openRecoveryCopy();

    // Writes the copy at once, on the worker, if the book changed since the last one. Runs
    // after every command that was applied to the book.
    void copyNow();
    // Writes the copy at once if the text changed since the last one. Runs before a command
    // that may take long on this thread, so that the copy on disk is the book as it was before
    // it, should the program be ended from outside while it runs.
    void copyChanges();
    // Writes the copy durably before returning, and goes on: the end of a desktop session
    // asks for it before it may end the program.
    void copyAndWait();
    // Asked before the window closes: true when it may. Closing asks nothing while the copy
    // keeps the book; when no copy can be written, or this last one failed, and the book has
    // unsaved changes, it asks to save them first.
    bool mayClose();
    // Writes the copy durably on this thread and lets go of the recovery slot, keeping the
    // copy for the next start. Runs when the window closes.
    void finish();

    QStringList recentFiles() const;
    // Notes once that the config file's list was dropped, if it was.
    void checkRecentFiles();
    static constexpr int MaxRecentFiles = ::MaxRecentFiles;

    // Questions, answered with the index of the chosen button; the last button cancels.
    // Replaceable, so that tests answer them.
    std::function<int(const QString &text, const QStringList &buttons)> Ask;
    // A file name from the author, empty when cancelled.
    std::function<QString(bool forSaving)> ChoosePath;
    // One of the waiting recovery copies (its slot), empty when cancelled.
    std::function<QString(const QList<RecoveryStore::WaitingCopy> &copies)> ChooseCopy;
    // Runs work that must touch nothing of the window, `labels` its steps; false when it was
    // given up on (cancelled, or the program is ending), its results then dropped. Without a
    // window it runs on this thread.
    std::function<bool(const QString &title, const QStringList &labels,
                       const std::function<void(LongWorkProgress &)> &work)>
        RunLongWork;

    // Runs `slice` on this thread from the event loop until it returns true, each call a few
    // milliseconds of work, so that the window paints and answers between them; `labels` are
    // its steps. Without a window the slices run one after the other.
    std::function<SlicedWorkEnd(const QString &title, const QStringList &labels,
                                const std::function<bool(LongWorkProgress &)> &slice)>
        RunInSlices;

    // Lays the book out up to the paragraph at `position` from the event loop, as RunInSlices
    // does, so that a caret placed there afterwards costs no long layout on this thread.
    SlicedWorkEnd layOutUpTo(int position, const QString &title, const QStringList &labels, int label);

    // The pane's line limit (panelimit.h), by the names the session's callers know.
    static constexpr qsizetype MaxPaneLines = ::MaxPaneLines;
    static constexpr qsizetype NarrowLineCharacters = ::NarrowLineCharacters;
    static qsizetype paneLines(const BookImport &book);
    // The messages that refuse a file, whole (`status` is a FileBytes::Status).
    static QString openRefusal(int status, const QString &path, const QString &error);
    static QString tooLongRefusal(const QString &path, qsizetype lines);

    // The name of a book without a file, and the extension a book file gets.
    static constexpr QStringView UntitledName = u"Unbenannt";
    static constexpr QStringView BookSuffix = u"txt";

    static constexpr int IdleDelay = CopyScheduler::IdleDelay;
    static constexpr int MaxDelay = CopyScheduler::MaxDelay;
    static constexpr int RetryDelay = CopyScheduler::RetryDelay;

signals:
    // The book's file or its unsaved state changed, which the title shows.
    void titleChanged(const QString &bookName, bool modified);
    void modifiedChanged(bool modified);
    // The pane holds another book: what shows the caret and its format follows.
    void bookReplaced();
    // The author chose another book (new, opened, a waiting copy): the window returns to it.
    void bookChosen(bool focusPane);
    // A note above the pane; a lasting one stays until something replaces it.
    void noteShown(const QString &text, bool lasting);
    // A note beside the one shown, if one is.
    void noteAdded(const QString &text);
    // A message the author reads; nothing waits for it.
    void messageShown(const QString &title, const QString &text, bool warning);
    // The book was saved holding characters the game cannot show; the text names them.
    void savedUnshowable(const QString &note);

private:
    bool askToSaveChanges();
    bool openPath(const QString &path, bool asked);
    // Replaces the book with the markup's; returns the reader's report, if any, or nothing
    // when the author cancelled or the window closed meanwhile, the book then as it was.
    std::optional<QString> replaceBook(BookImport import, const QString &path, const QString &title);
    // Builds a new book in the document a piece at a time (`write` puts in some paragraphs
    // and says whether it is done), the event loop running between the pieces. False when the
    // author cancelled or the window closed: the pieces are undone, and the book, its caret and
    // its copy are as they were.
    // The caret goes to `caretAt` once the book is in: the book is laid out up to there in the
    // same slices.
    bool buildBook(const QString &title, const QStringList &labels, int label,
                   const std::function<bool(qsizetype paragraphs)> &write, const std::function<int()> &percent,
                   int caretAt);
    // Lays the book out further, up to the paragraph at `position`, within the slice's time;
    // `laidOut` is the paragraph reached. True once it is there.
    bool layOutSome(int position, int &laidOut, const QElapsedTimer &slice) const;
    void clearBook();
    void setFile(const QString &path);
    void updateTitle();
    void showMessage(const QString &title, const QString &text, bool warning);
    void showNote(const QString &text, bool lasting);

    RecoveryBook snapshot() const;
    // False when the author cancelled or the window closed, the book then as it was.
    bool restore(const RecoveryBook &book, const QString &title);
    void setCaret(int anchor, int position);
    // After a restore: the book's file may have changed since the copy was written. Returns
    // a note for the author, if any.
    QString checkRestoredFile();
    // The slot of the newest copy with unsaved changes to this file that an editor now gone
    // left waiting, and how many copies wait in all.
    QString waitingSlotOf(const QString &path, qsizetype *waiting) const;
    // Takes the waiting copy in `slot` over into the window; `opened` leads the note, which
    // names the `othersWaiting`.
    bool openWaitingCopy(const QString &slot, const QString &title, const QString &opened, qsizetype othersWaiting);
    void copyWritten(bool ok, const QString &error);
    // Writes the copy of the book as it stands and waits for it: true once it is on disk.
    bool copyDurably();
    // The store has started; `restoring` unless the author cancelled the restore. True when
    // a book was restored.
    bool recoveryStarted(RecoveryStore::Adoption adoption, bool restoring);
    // The store a worker starts, shared with it.
    struct PendingStart {
        RecoveryStore::Adoption adoption;
        std::atomic_bool began{false};
        std::atomic_bool done{false};
    };
    // Takes the store over from the worker once it is done with a start the author cancelled.
    void completeStart();
    // Not while a worker starts the store: it is the worker's until then.
    bool storeRunning() const { return !m_storeStarting && m_store->isRunning(); }

    QTextDocument *m_document;
    BookPane *m_pane;
    RecoveryStore *m_store;
    CopyScheduler *m_schedule;
    QString m_path;
    qint64 m_fileSize = -1;
    QDateTime m_fileModified;

    // What the last copy holds besides the text.
    RecoveryBook m_copiedState;
    bool m_copyFailed = false;
    bool m_storeStarting = false;
    std::shared_ptr<PendingStart> m_pendingStart;
    // The window closed: the last copy is written, or the program ends without one.
    bool m_finished = false;
    // mayClose wrote the last copy already.
    bool m_copiedForClosing = false;
    // mayClose's question is open: it answers a second close too.
    bool m_askingToClose = false;
    bool m_recentProblemShown = false;
    // A book is being built into the document: it holds neither the old book nor the new one,
    // so no copy is taken of it; the copy on disk is the book from before.
    bool m_building = false;
};
