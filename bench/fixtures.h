#pragma once

#include "benchbook.h"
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
void SetCaret(QTextEdit *edit, int position);
void SendKey(QWidget *target, Qt::Key key, const QString &text);

// Registers a case timed with Measure, reported in milliseconds.
void AddCase(const std::string &name, std::function<void(benchmark::State &)> function);

// Times work(); after() runs untimed, to undo the change and handle what it left pending.
template <typename Work, typename After>
void Measure(benchmark::State &state, Work work, After after)
{
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto start = Clock::now();
        work();
        const auto stop = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        after();
    }
}
