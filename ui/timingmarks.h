#pragma once

// Moments a start-up benchmark times from outside the program (bench/startup.cpp). With
// BUCH_TIMING_MARKS=1 in the environment the program writes to standard error
//   first-frame NS   once the pane's first paint is on its way to the screen
//   book-shown NS    once the pane has painted a book (no longer empty, no busy cursor)
//   stall MS NS      the window's thread answered nothing for MS milliseconds, up to NS
//                    (written for every pause of 20 ms or more: a benchmark that starts a
//                    command late in a run still sees its pauses behind the start's own)
// NS being the monotonic clock in nanoseconds, the clock the benchmark reads before it starts
// the program. Without the variable nothing is watched. Header-only, so the bare window the
// benchmark compares against marks its frame in exactly the same way.

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <chrono>
#include <cstdio>

class TimingMarks : public QObject
{
public:
    // Watches the pane when the environment asks for marks; a child of the pane.
    static void watch(QTextEdit *pane)
    {
        if (qEnvironmentVariableIntValue("BUCH_TIMING_MARKS") != 1)
            return;
        auto *marks = new TimingMarks(pane);
        pane->viewport()->installEventFilter(marks);
        // A timer the event loop serves every few milliseconds whenever it runs: a late tick
        // is a pause in which the window could neither paint nor answer.
        auto *tick = new QTimer(marks);
        tick->setTimerType(Qt::PreciseTimer);
        tick->setInterval(5);
        QObject::connect(tick, &QTimer::timeout, marks, [marks] { marks->ticked(); });
        tick->start();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        if (!m_frame) {
            m_frame = true;
            // Written once the paint, and with it the whole frame, is handed to the window system.
            QTimer::singleShot(0, this, [] { mark("first-frame"); });
        }
        if (!m_book && !m_pane->document()->isEmpty()) {
            m_book = true;
            // A book painted under the busy cursor is shown once that cursor goes, which is no
            // paint of its own.
            QTimer::singleShot(0, this, [this] { markWhenIdle(); });
        }
        return false;
    }

private:
    explicit TimingMarks(QTextEdit *pane)
        : QObject(pane)
        , m_pane(pane)
    {
    }

    void ticked()
    {
        const auto now = std::chrono::steady_clock::now();
        if (m_lastTick != std::chrono::steady_clock::time_point()) {
            const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastTick).count();
            if (pause >= 20) {
                std::fprintf(stderr, "stall %lld %lld\n", static_cast<long long>(pause),
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                        now.time_since_epoch())
                                                        .count()));
                std::fflush(stderr);
            }
        }
        m_lastTick = now;
    }

    void markWhenIdle()
    {
        if (QGuiApplication::overrideCursor())
            QTimer::singleShot(1, this, [this] { markWhenIdle(); });
        else
            mark("book-shown");
    }

    static void mark(const char *what)
    {
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        std::fprintf(stderr, "%s %lld\n", what, static_cast<long long>(now.count()));
        std::fflush(stderr);
    }

    QTextEdit *m_pane;
    bool m_frame = false;
    bool m_book = false;
    std::chrono::steady_clock::time_point m_lastTick;
};
