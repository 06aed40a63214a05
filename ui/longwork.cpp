#include "longwork.h"

#include "busycursor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <thread>

namespace {

std::atomic_int Running{0};
int DialogDelay = 800;

// The dialog of work beside the event loop stays once the work is done, for the work that
// follows on this thread (a book read, then built): one dialog for both, and "Abbrechen" given
// between them, or while the work's end was being taken up, still counts.
QPointer<QProgressDialog> Lingering;
QMetaObject::Connection LingeringCancel;
bool LingeringCancelled = false;
// How long it waits for that work.
constexpr int FollowingWork = 500;
// When work that ended without showing its dialog began, and when it ended: work that follows
// at once counts its time from there, so that the dialog shows once the two together take
// more than a moment.
QElapsedTimer EarlierWorkBegan;
QElapsedTimer EarlierWorkEnded;

// Shared by the worker and the waiting side, so either may go first.
struct WorkState {
    LongWorkProgress progress;
    std::atomic_bool done{false};
};

// Holds back the author's input to everything but the progress dialog while the work runs:
// a key or click there would act on a book about to be replaced.
class InputHold : public QObject
{
public:
    explicit InputHold(QObject *parent)
        : QObject(parent)
    {
        qApp->installEventFilter(this);
    }
    QPointer<QWidget> Allowed;
    QPointer<QWidget> Owner;
    // The owner's window was closed (the close box, a signal): the program is ending.
    bool Closed = false;
    // The owner's window is not to close yet: work on this thread must first be undone, and
    // the close is asked for again once it is.
    bool HoldClose = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            if (watched != Owner.data())
                return false;
            Closed = true;
            if (!HoldClose)
                return false;
            event->ignore();
            return true;
        }
        if (!IsAuthorInput(*event))
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || (Allowed && widget->window() == Allowed))
            return false;
        // Accepted, so that no window shortcut takes the key either.
        event->accept();
        return true;
    }
};

// The event loop that runs while long work goes on, with its progress dialog once the work
// takes more than a moment.
class WorkLoop
{
public:
    WorkLoop(QWidget *window, const QString &title, const QStringList &labels)
        : m_hold(&m_loop)
        , m_owner(window)
        , m_title(title)
        , m_labels(labels)
    {
        m_hold.Owner = window ? window->window() : nullptr;
        m_since.start();
        if (Lingering && Lingering->parentWidget() == window) {
            QObject::disconnect(LingeringCancel);
            m_dialog = Lingering;
            m_cancelled = LingeringCancelled;
            Lingering.clear();
            m_dialog->setWindowTitle(title);
            watchDialog();
        } else {
            DismissLingeringProgress();
            if (EarlierWorkEnded.isValid() && !EarlierWorkEnded.hasExpired(FollowingWork))
                m_since = EarlierWorkBegan;
        }
        EarlierWorkEnded.invalidate();
    }
    ~WorkLoop()
    {
        if (!m_dialog) {
            if (m_linger && !m_cancelled && !ending()) {
                EarlierWorkBegan = m_since;
                EarlierWorkEnded.start();
            }
            return;
        }
        if (!m_linger || m_cancelled || ending()) {
            delete m_dialog.data();
            return;
        }
        QObject::disconnect(m_cancelConnection);
        Lingering = m_dialog;
        LingeringCancelled = false;
        LingeringCancel = QObject::connect(m_dialog, &QProgressDialog::canceled, m_dialog, [] { LingeringCancelled = true; });
        QProgressDialog *dialog = m_dialog;
        QTimer::singleShot(FollowingWork, dialog, [dialog] {
            if (Lingering == dialog)
                DismissLingeringProgress();
        });
    }

    // The dialog stays for the work that follows (see Lingering).
    void lingerAfter() { m_linger = true; }

    InputHold &hold() { return m_hold; }
    void quit() { m_loop.quit(); }
    void exec() { m_loop.exec(); }
    bool cancelled() const { return m_cancelled; }
    // The window went or is closing: the program is ending.
    bool ending() const { return !m_owner || m_hold.Closed; }

    // Shows the dialog when it is due, and where the work stands.
    void show(const LongWorkProgress &progress)
    {
        if (!m_dialog && m_since.elapsed() >= DialogDelay)
            makeDialog();
        if (!m_dialog)
            return;
        m_dialog->setLabelText(m_labels.value(progress.label()));
        const int percent = progress.percent();
        // A bar that moves to and fro where the work cannot tell how far it is.
        m_dialog->setRange(0, percent == LongWorkProgress::Unknown ? 0 : 100);
        if (percent != LongWorkProgress::Unknown)
            m_dialog->setValue(percent);
    }

private:
    void makeDialog()
    {
        // Goes with the window, should that go first.
        m_dialog = new QProgressDialog(m_owner);
        m_dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        m_dialog->setWindowTitle(m_title);
        m_dialog->setCancelButtonText(QStringLiteral("&Abbrechen"));
        m_dialog->setRange(0, 100);
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoReset(false);
        m_dialog->setAutoClose(false);
        // Not modal: the window's close box must still end the program.
        m_dialog->setWindowModality(Qt::NonModal);
        m_dialog->setMinimumWidth(420);
        watchDialog();
        m_dialog->show();
    }

    void watchDialog()
    {
        m_hold.Allowed = m_dialog;
        m_cancelConnection = QObject::connect(m_dialog, &QProgressDialog::canceled, &m_loop, [this] {
            m_cancelled = true;
            m_loop.quit();
        });
    }

    QEventLoop m_loop;
    InputHold m_hold;
    QPointer<QWidget> m_owner;
    QString m_title;
    QStringList m_labels;
    QElapsedTimer m_since;
    QPointer<QProgressDialog> m_dialog;
    QMetaObject::Connection m_cancelConnection;
    bool m_cancelled = false;
    bool m_linger = false;
};

} // namespace

bool RunBesideEventLoop(QWidget *window, const QString &title, const QStringList &labels,
                        const std::function<void(LongWorkProgress &)> &work)
{
    // One at a time: a second would start from input that is held back anyway.
    static bool waiting = false;
    if (waiting)
        return false;
    waiting = true;
    const auto done = qScopeGuard([] { waiting = false; });
    auto state = std::make_shared<WorkState>();
    const BusyCursor busy;
    Running.fetch_add(1);
    std::thread([state, work] {
        work(state->progress);
        state->done.store(true);
        Running.fetch_sub(1);
    }).detach();

    WorkLoop loop(window, title, labels);
    loop.lingerAfter();
    QTimer poll;
    poll.setInterval(15);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (state->done.load() || loop.ending()) {
            loop.quit();
            return;
        }
        loop.show(state->progress);
    });
    poll.start();
    // The application's quitting ends this loop too, as it ends every running one.
    if (!state->done.load())
        loop.exec();
    poll.stop();
    const bool finished = state->done.load() && !loop.cancelled() && !loop.ending();
    if (!finished)
        state->progress.cancel();
    return finished;
}

SlicedWorkEnd RunInSlices(QWidget *window, const QString &title, const QStringList &labels,
                          const std::function<bool(LongWorkProgress &)> &slice)
{
    static bool slicing = false;
    if (slicing)
        return SlicedWorkEnd::Cancelled;
    slicing = true;
    const auto done = qScopeGuard([] { slicing = false; });
    const BusyCursor busy;
    LongWorkProgress progress;
    WorkLoop loop(window, title, labels);
    // The window must not close on a half-built book: the work is undone first.
    loop.hold().HoldClose = true;
    bool finished = false;
    // Each round of the event loop runs one slice, once the window has painted and taken its
    // events.
    QTimer next;
    next.setInterval(0);
    QObject::connect(&next, &QTimer::timeout, &next, [&] {
        if (loop.ending() || loop.cancelled()) {
            loop.quit();
            return;
        }
        finished = slice(progress);
        if (finished) {
            loop.quit();
            return;
        }
        loop.show(progress);
    });
    next.start();
    loop.exec();
    next.stop();
    if (finished && !loop.ending() && !loop.cancelled())
        return SlicedWorkEnd::Finished;
    if (!loop.ending())
        return SlicedWorkEnd::Cancelled;
    // The close held back is asked for again once the caller has undone the work and the
    // event loop runs again.
    if (QWidget *owner = loop.hold().Owner)
        QTimer::singleShot(0, owner, [owner] { owner->close(); });
    return SlicedWorkEnd::Closing;
}

void DismissLingeringProgress()
{
    QObject::disconnect(LingeringCancel);
    delete Lingering.data();
    Lingering.clear();
    LingeringCancelled = false;
}

int ProgressDelay()
{
    return DialogDelay;
}

void SetProgressDelay(int milliseconds)
{
    DialogDelay = milliseconds;
}

bool AbandonedWorkRunning()
{
    return Running.load() > 0;
}
