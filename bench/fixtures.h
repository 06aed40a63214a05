#pragma once

#include "benchbook.h"
#include "instructions.h"
#include "tform1.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QTextEdit;
class QWidget;

// The editor window (spell checking off), the same window with checking on, and a bare pane,
// each holding the same generated book. Made on first use and kept for the whole run.
struct Books {
    std::unique_ptr<TForm1> form;
    std::unique_ptr<QTextEdit> bare;
    std::unique_ptr<TForm1> checked;
};

Books &BooksOf(int paragraphs);
TForm1 &CheckedBookOf(int paragraphs);
// Closes every kept window before the application object goes.
void ReleaseBooks();

// A shown window holding a generated book, its caret at the start, checking switched by its
// menu item and finished.
std::unique_ptr<TForm1> NewForm(int paragraphs, bool checking);
// Waits until the window's spell checking has gone through the whole book.
void WaitChecked(TForm1 &form);

void FinishLayout(QTextEdit *edit);
// Brings the pane's window to the front and focuses the pane, as where an author types: a
// pane without the focus draws no caret. False when the window would not become active.
bool Activate(QTextEdit *edit);
void SetCaret(QTextEdit *edit, int position);
// One key as the window system hands it over: the shortcut override the window's shortcuts
// see first, then press and release.
void SendKey(QWidget *target, Qt::Key key, const QString &text);
// What an author waits for after a key: the pane's layout finished and the window repainted
// (the repaint the key asked for is a posted event; timers are left for later).
void FinishKey(QTextEdit *edit);

// Registers a case timed with Measure, reported in milliseconds. While instructions are
// counted, it runs a fixed number of steps.
void AddCase(const std::string &name, std::function<void(benchmark::State &)> function);
// The name of the case running now.
const std::string &CurrentCase();

// Times work(), or counts its instructions; after() runs untimed and uncounted, to undo the
// change and handle what it left pending.
template <typename Work, typename After>
void Measure(benchmark::State &state, Work work, After after)
{
    using Clock = std::chrono::steady_clock;
    int step = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (instructions::Counting())
            instructions::Count(CurrentCase(), step++, work);
        else
            work();
        const auto stop = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        after();
    }
}
