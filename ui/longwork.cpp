#include "longwork.h"

#include "busycursor.h"

#include <QApplication>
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            if (watched == Owner.data())
                Closed = true;
            return false;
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

    QEventLoop loop;
    InputHold hold(&loop);
    QPointer<QWidget> owner(window);
    hold.Owner = window ? window->window() : nullptr;
    QElapsedTimer since;
    since.start();
    // Goes with the window, should that go first.
    QPointer<QProgressDialog> dialog;
    bool cancelled = false;
    QTimer poll;
    poll.setInterval(15);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (state->done.load()) {
            loop.quit();
            return;
        }
        if (!owner || hold.Closed) {
            loop.quit();
            return;
        }
        if (!dialog && since.elapsed() >= ProgressDelay) {
            dialog = new QProgressDialog(owner);
            dialog->setAttribute(Qt::WA_DeleteOnClose, false);
            dialog->setWindowTitle(title);
            dialog->setCancelButtonText(QStringLiteral("&Abbrechen"));
            dialog->setRange(0, 100);
            dialog->setMinimumDuration(0);
            dialog->setAutoReset(false);
            dialog->setAutoClose(false);
            // Not modal: the window's close box must still end the program.
            dialog->setWindowModality(Qt::NonModal);
            dialog->setMinimumWidth(420);
            hold.Allowed = dialog;
            QObject::connect(dialog, &QProgressDialog::canceled, &loop, [&] {
                cancelled = true;
                loop.quit();
            });
            dialog->show();
        }
        if (dialog) {
            dialog->setLabelText(labels.value(state->progress.label()));
            const int percent = state->progress.percent();
            // A bar that moves to and fro where the work cannot tell how far it is.
            dialog->setRange(0, percent == LongWorkProgress::Unknown ? 0 : 100);
            if (percent != LongWorkProgress::Unknown)
                dialog->setValue(percent);
        }
    });
    poll.start();
    // The application's quitting ends this loop too, as it ends every running one.
    if (!state->done.load())
        loop.exec();
    poll.stop();
    delete dialog.data();
    const bool finished = state->done.load() && !cancelled && owner && !hold.Closed;
    if (!finished)
        state->progress.cancel();
    return finished;
}

bool AbandonedWorkRunning()
{
    return Running.load() > 0;
}
