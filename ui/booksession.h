#pragma once

#include "bookrecovery.h"
#include "panelimit.h"
#include "recoverystore.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

struct BookImport;
class QLabel;
class QMessageBox;
class QTimer;
class TForm1;

// The life of the window's book: its file, its unsaved changes and the window title that
// shows both, the recovery copy kept while the editor runs and restored at the next start,
// opening and saving, and the recent-file list.
class BookSession : public QObject
{
    Q_OBJECT

public:
    explicit BookSession(TForm1 *window);

    QString filePath() const { return m_path; }
    QString bookName() const;

    // Takes a recovery slot in `folder`, restores the newest copy a closed or crashed editor
    // left there, and from now on keeps a copy of the book. Nothing is copied before this.
    void startRecovery(const QString &folder);
    RecoveryStore *recovery() const { return m_store; }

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

    // Writes the copy at once, on the worker, if the book changed since the last one.
    void copyNow();
    // Writes the copy durably before returning, and goes on: the end of a desktop session
    // asks for it before it may end the program.
    void copyAndWait();
    // Writes the copy durably on this thread and lets go of the recovery slot, keeping the
    // copy for the next start. Runs when the window closes.
    void finish();

    QStringList recentFiles() const;
    static constexpr int MaxRecentFiles = 10;

    // The text of the session's note in the window's message line (restored copy, file
    // encoding, failed copies).
    QLabel *Note = nullptr;
    // The last message the session showed without waiting for the author.
    QPointer<QMessageBox> Message;

    // Questions, answered with the index of the chosen button; the last button cancels.
    // Replaceable, so that tests answer them.
    std::function<int(const QString &text, const QStringList &buttons)> Ask;
    // A file name from the author, empty when cancelled.
    std::function<QString(bool forSaving)> ChoosePath;
    // One of the waiting recovery copies (its slot), empty when cancelled.
    std::function<QString(const QList<RecoveryStore::WaitingCopy> &copies)> ChooseCopy;

    // The pane's line limit (panelimit.h), by the names the session's callers know.
    static constexpr qsizetype MaxPaneLines = ::MaxPaneLines;
    static constexpr qsizetype NarrowLineCharacters = ::NarrowLineCharacters;
    static qsizetype paneLines(const BookImport &book);
    // The messages that refuse a file, whole (`status` is a FileBytes::Status).
    static QString openRefusal(int status, const QString &path, const QString &error);
    static QString tooLongRefusal(const QString &path, qsizetype lines);

    static constexpr int IdleDelay = 1000;
    static constexpr int MaxDelay = 5000;
    static constexpr int RetryDelay = 10000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool askToSaveChanges();
    bool openPath(const QString &path, bool asked);
    // Replaces the book with the markup's; returns the reader's report, if any.
    QString replaceBook(BookImport import, const QString &path);
    void clearBook();
    void setFile(const QString &path);
    void updateTitle();
    // Notes once that the config file's list was dropped, if it was.
    void checkRecentFiles();
    void writeRecentFiles(const QStringList &files);
    void addRecentFile(const QString &path);
    void removeRecentFile(const QString &path);
    void fillRecentMenu();
    void showMessage(const QString &title, const QString &text, bool warning);
    void showNote(const QString &text, bool lasting);
    QStringList saveLosses(const QString &markup) const;

    void noteChange();
    void copyTimeout();
    RecoveryBook snapshot() const;
    void restore(const RecoveryBook &book);
    // After a restore: the book's file may have changed since the copy was written. Returns
    // a note for the author, if any.
    QString checkRestoredFile();
    void copyWritten(bool ok, const QString &error);

    TForm1 *m_window;
    RecoveryStore *m_store;
    QString m_path;
    qint64 m_fileSize = -1;
    QDateTime m_fileModified;

    // Changes of the document counted, and the count the last copy holds.
    quint64 m_changes = 0;
    quint64 m_copiedChanges = 0;
    RecoveryBook m_copiedState;
    bool m_copyFailed = false;
    bool m_recentProblemShown = false;
    QTimer *m_copyTimer;
    QTimer *m_retryTimer;
    QTimer *m_noteTimer;
    QElapsedTimer m_sinceChange;
    QElapsedTimer m_sinceFirstChange;
};

// The recent-file list the config file holds; `problem` says why it was dropped, if it was.
QStringList ReadRecentFiles(QString *problem);
