// The recovery copy: the export walk and ReadRecoveryBook on the same document (the GUI
// thread's share), the encoding (a worker thread's), and a restore into an empty document.

#include "cases.h"
#include "benchbook.h"
#include "bookdocument.h"
#include "bookrecovery.h"

#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace {

enum class Step { Markup, Read, Encode, DecodeWrite };

// A document set up like the edit pane's (paragraph format index, a layout), one per size.
QTextDocument &BookOf(int paragraphs)
{
    static std::map<int, std::unique_ptr<QTextDocument>> books;
    std::unique_ptr<QTextDocument> &book = books[paragraphs];
    if (!book) {
        book = std::make_unique<QTextDocument>();
        new ParagraphFormatIndex(book.get());
        FillBook(*book, paragraphs);
    }
    return *book;
}

std::unique_ptr<QTextDocument> EmptyPaneDocument()
{
    auto document = std::make_unique<QTextDocument>();
    new ParagraphFormatIndex(document.get());
    return document;
}

void BM_Recovery(benchmark::State &state, int paragraphs, Step step)
{
    const QTextDocument &document = BookOf(paragraphs);
    const RecoveryBook book = ReadRecoveryBook(document);
    const QByteArray copy = EncodeRecoveryBook(book);
    // A fast copy that does not give the book back measures nothing.
    auto restored = EmptyPaneDocument();
    const RecoveryRead read = DecodeRecoveryBook(copy);
    WriteRecoveryBook(*restored, read.book);
    if (read.status != RecoveryRead::Ok || BookMarkup(*restored) != BookMarkup(document)) {
        state.SkipWithError("the copy does not give the book back");
        return;
    }
    for (auto _ : state) {
        if (step == Step::DecodeWrite)
            restored = EmptyPaneDocument();
        const auto start = std::chrono::steady_clock::now();
        switch (step) {
        case Step::Markup:
            benchmark::DoNotOptimize(BookMarkup(document));
            break;
        case Step::Read:
            benchmark::DoNotOptimize(ReadRecoveryBook(document));
            break;
        case Step::Encode:
            benchmark::DoNotOptimize(EncodeRecoveryBook(book));
            break;
        case Step::DecodeWrite:
            WriteRecoveryBook(*restored, DecodeRecoveryBook(copy).book);
            break;
        }
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.counters["copy_MiB"] = double(copy.size()) / (1024 * 1024);
}

} // namespace

void RegisterRecoveryCases(int /*small*/, int large)
{
    const int paragraphs = large;
    const std::pair<Step, const char *> steps[]{
        {Step::Markup, "BookMarkup"},
        {Step::Read, "ReadRecoveryBook"},
        {Step::Encode, "EncodeRecoveryBook"},
        {Step::DecodeWrite, "DecodeAndWrite"},
    };
    for (const auto &[step, label] : steps) {
        const std::string name = std::string("Recovery/") + label + "/" + std::to_string(paragraphs);
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &s) { BM_Recovery(s, paragraphs, step); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}
