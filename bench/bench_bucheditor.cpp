// Measures the editor against plain Qt doing the same work in the same run and prints each
// goal as a ratio. Own flags: --small=N and --large=N paragraphs (default 100 and 100000),
// --skip-memory to leave out the two memory driver runs.

#include "application.h"
#include "bench_find.h"
#include "benchbook.h"
#include "bookcheck.h"
#include "bookdocument.h"
#include "bookstyle.h"
#include "spellmarks.h"
#include "tform1.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

int SmallBook = 100;
int LargeBook = 100000;
bool SkipMemory = false;

// The editor window (spell checking off), the same window with checking on, and a bare pane,
// each holding the same generated book.
struct Books {
    std::unique_ptr<TForm1> form;
    std::unique_ptr<QTextEdit> bare;
    std::unique_ptr<TForm1> checked;
};

// Waits until the window's spell checking has gone through the whole book.
void WaitChecked(TForm1 &form)
{
    while (!form.RichEdit1->spelling()->isIdle())
        ProcessPending();
    ProcessPending();
}

std::unique_ptr<TForm1> NewForm(int paragraphs, bool checking)
{
    auto form = std::make_unique<TForm1>();
    if (form->Rechtschreibungprfen1->isChecked() != checking)
        form->Rechtschreibungprfen1->trigger();
    form->show();
    ProcessPending();
    FillBook(*form->RichEdit1->document(), paragraphs);
    form->RichEdit1->moveCursor(QTextCursor::Start);
    Settle(form->RichEdit1);
    WaitChecked(*form);
    return form;
}

std::map<int, Books> BooksBySize;

Books &BooksOf(int paragraphs)
{
    Books &books = BooksBySize[paragraphs];
    if (!books.form) {
        books.form = NewForm(paragraphs, false);
        books.bare.reset(NewBareTextEdit(books.form->RichEdit1->size()));
        FillBook(*books.bare->document(), paragraphs);
        books.bare->moveCursor(QTextCursor::Start);
        Settle(books.bare.get());
    }
    return books;
}

TForm1 &CheckedBookOf(int paragraphs)
{
    Books &books = BooksOf(paragraphs);
    if (!books.checked)
        books.checked = NewForm(paragraphs, true);
    return *books.checked;
}

using Clock = std::chrono::steady_clock;

// Times work(); after() runs untimed, to undo the change and handle what it left pending.
template <typename Work, typename After>
void Measure(benchmark::State &state, Work work, After after)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        work();
        const auto stop = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        after();
    }
}

void FinishLayout(QTextEdit *edit)
{
    edit->document()->documentLayout()->documentSize();
}

void SetCaret(QTextEdit *edit, int position)
{
    QTextCursor cursor(edit->document());
    cursor.setPosition(position);
    edit->setTextCursor(cursor);
    Settle(edit);
}

void SendKey(QWidget *target, Qt::Key key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

// ---- 1. The export walk against the document's own exports.

enum class Export { Walk, LowerBound, PublicFloor, PlainText, Html };

void BM_Export(benchmark::State &state, int paragraphs, Export which)
{
    const QTextDocument &document = *BooksOf(paragraphs).form->RichEdit1->document();
    if (which == Export::Walk) {
        // A fast walk that writes the wrong markup measures nothing.
        if (const QString error = bookcheck::MarkupMismatch(document, BookMarkup(document)); !error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
    Measure(
        state,
        [&] {
            switch (which) {
            case Export::Walk:
                benchmark::DoNotOptimize(BookMarkup(document));
                break;
            case Export::LowerBound:
                benchmark::DoNotOptimize(LowerBoundMarkup(document, FormatReads::None));
                break;
            case Export::PublicFloor:
                benchmark::DoNotOptimize(LowerBoundMarkup(document, FormatReads::FirstFragment));
                break;
            case Export::PlainText:
                benchmark::DoNotOptimize(document.toPlainText());
                break;
            case Export::Html:
                benchmark::DoNotOptimize(document.toHtml());
                break;
            }
        },
        [] {});
}

// ---- 2. The whole export command against one setPlainText of its markup.

void BM_ExportCommand(benchmark::State &state, int paragraphs)
{
    TForm1 &form = *BooksOf(paragraphs).form;
    form.Exportieren1Click();
    ProcessPending();
    Measure(state, [&] { form.Exportieren1Click(); }, [] { ProcessPending(); });
    form.Memo1->clear();
    form.Bearbeiten1Click();
    ProcessPending();
}

void BM_ExportBare(benchmark::State &state, int paragraphs)
{
    TForm1 &form = *BooksOf(paragraphs).form;
    const QString markup = BookMarkup(*form.RichEdit1->document());
    // Set up like the source pane, so both hold the same text the same way.
    QPlainTextEdit plain;
    plain.setReadOnly(true);
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.resize(form.RichEdit1->size());
    plain.show();
    plain.setPlainText(markup);
    ProcessPending();
    Measure(state, [&] { plain.setPlainText(markup); }, [] { ProcessPending(); });
}

// ---- 3. Paragraph commands on a paragraph in the middle of the book.

enum class Command { Font, Colour, Alignment };

// Each iteration switches between two values, so every one is a real change.
constexpr std::array<std::array<void (TForm1::*)(), 2>, 3> Commands{{
    {&TForm1::ToolButton11Click, &TForm1::ToolButton8Click},
    {&TForm1::Rot1Click, &TForm1::Blau1Click},
    {&TForm1::ToolButton3Click, &TForm1::ToolButton4Click},
}};

// What the commands above change, applied with a cursor to the same paragraph.
void ApplyBare(QTextDocument &document, int paragraph, Command command, int variant)
{
    const QTextBlock block = document.findBlockByNumber(paragraph);
    QTextCursor cursor(block);
    if (command == Command::Alignment) {
        QTextBlockFormat format;
        format.setAlignment(ToQtAlignment(BookAlignment[variant == 0 ? 1 : 2].Alignment));
        cursor.mergeBlockFormat(format);
        return;
    }
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    if (command == Command::Font)
        format.setFontFamilies({BookFont[variant == 0 ? 1 : 2].DisplayFont.toString()});
    else
        format.setForeground(ToQColor(BookColor[variant == 0 ? 4 : 8].DisplayColor));
    cursor.mergeCharFormat(format);
}

void BM_Command(benchmark::State &state, int paragraphs, Command command, bool ours)
{
    Books &books = BooksOf(paragraphs);
    QTextEdit *edit = ours ? books.form->RichEdit1 : books.bare.get();
    const int paragraph = MiddleParagraph(*edit->document());
    SetCaret(edit, edit->document()->findBlockByNumber(paragraph).position() + 3);
    int variant = 0;
    Measure(
        state,
        [&] {
            if (ours)
                (books.form.get()->*Commands[int(command)][variant])();
            else
                ApplyBare(*edit->document(), paragraph, command, variant);
            FinishLayout(edit);
        },
        [&] {
            variant = 1 - variant;
            ProcessPending();
        });
    SetCaret(edit, 0);
}

// ---- 4. One typed character at the start or the end of the book.

void BM_Keystroke(benchmark::State &state, int paragraphs, bool atEnd, bool ours)
{
    Books &books = BooksOf(paragraphs);
    QTextEdit *edit = ours ? books.form->RichEdit1 : books.bare.get();
    SetCaret(edit, atEnd ? edit->document()->characterCount() - 1 : 0);
    Measure(
        state,
        [&] {
            SendKey(edit, Qt::Key_X, QStringLiteral("x"));
            FinishLayout(edit);
        },
        [&] {
            SendKey(edit, Qt::Key_Backspace, QString());
            Settle(edit);
        });
    SetCaret(edit, 0);
}

// ---- 4. With spell checking on: a keystroke, a 10 MB paste, the jump to the book's end.

void BM_KeystrokeChecked(benchmark::State &state, int paragraphs, bool atEnd)
{
    TForm1 &form = CheckedBookOf(paragraphs);
    QTextEdit *edit = form.RichEdit1;
    SetCaret(edit, atEnd ? edit->document()->characterCount() - 1 : 0);
    // The changed paragraph is checked while the key is handled; nothing of it waits for later.
    Measure(
        state,
        [&] {
            SendKey(edit, Qt::Key_X, QStringLiteral("x"));
            FinishLayout(edit);
        },
        [&] {
            if (!form.RichEdit1->spelling()->isIdle())
                state.SkipWithError("a keystroke left checking for later");
            SendKey(edit, Qt::Key_Backspace, QString());
            Settle(edit);
            WaitChecked(form);
        });
    SetCaret(edit, 0);
}

QString TenMegabytes()
{
    QString text;
    text.reserve(10'100'000);
    for (int i = 0; text.size() < 10'000'000; ++i)
        text += QStringLiteral("Zeile %1: Es war einmal ein Könnig, der über das Land herrschte.\n").arg(i);
    return text;
}

void BM_Paste(benchmark::State &state, bool checking)
{
    static const QString text = TenMegabytes();
    const std::unique_ptr<TForm1> form = NewForm(0, checking);
    RichEdit *edit = form->RichEdit1;
    Measure(
        state,
        [&] {
            auto *data = new QMimeData;
            data->setText(text);
            QApplication::clipboard()->setMimeData(data);
            edit->paste();
            FinishLayout(edit);
            ProcessPending();
        },
        [&] {
            edit->undo();
            Settle(edit);
            WaitChecked(*form);
        });
}

void BM_JumpToEnd(benchmark::State &state, int paragraphs, bool checking)
{
    TForm1 &form = checking ? CheckedBookOf(paragraphs) : *BooksOf(paragraphs).form;
    RichEdit *edit = form.RichEdit1;
    SetCaret(edit, 0);
    Measure(
        state,
        [&] {
            edit->moveCursor(QTextCursor::End);
            FinishLayout(edit);
            ProcessPending();
            // Checked: until the page in view carries its marks, drawn.
            if (checking) {
                while (!edit->spelling()->isIdle())
                    ProcessPending();
                ProcessPending();
            }
        },
        [&] {
            const QRect view = edit->viewport()->rect();
            const int top = edit->cursorForPosition(view.topLeft()).position();
            const int bottom = edit->cursorForPosition(view.bottomRight()).position();
            if (checking) {
                // The generated book misspells "Tessaryn", so a checked page carries marks.
                int marks = 0;
                for (QTextBlock block = edit->document()->findBlock(top); block.isValid() && block.position() <= bottom;
                     block = block.next())
                    marks += int(edit->spelling()->marksOf(block).size());
                if (marks == 0)
                    state.SkipWithError("the last page was not checked");
            }
            SetCaret(edit, 0);
            // The next jump finds the last page unchecked again.
            edit->spelling()->forget(top, bottom);
            ProcessPending();
        });
    SetCaret(edit, 0);
}

// ---- 6. Import of the book's markup into an empty window against the toolkit's own loads.

enum class Import { Ours, Html, PlainText };

void BM_Import(benchmark::State &state, int paragraphs, Import which)
{
    Books &books = BooksOf(paragraphs);
    const QString markup = BookMarkup(*books.form->RichEdit1->document());
    if (which == Import::Ours) {
        // Checking off, like the other rows that compare with the bare pane.
        const std::unique_ptr<TForm1> owned = NewForm(0, false);
        TForm1 &form = *owned;
        QApplication::clipboard()->setText(markup);
        // An import that does not give the book back measures nothing.
        form.Importieren1Click();
        if (BookMarkup(*form.RichEdit1->document()) != markup || form.ImportMessage) {
            state.SkipWithError("the import does not give the book back");
            return;
        }
        form.RichEdit1->document()->undo();
        Settle(form.RichEdit1);
        Measure(
            state,
            [&] {
                form.Importieren1Click();
                FinishLayout(form.RichEdit1);
            },
            [&] {
                form.RichEdit1->document()->undo();
                Settle(form.RichEdit1);
            });
        return;
    }
    const std::unique_ptr<QTextEdit> edit(NewBareTextEdit(books.form->RichEdit1->size()));
    const QString text = which == Import::Html ? books.bare->document()->toHtml() : markup;
    const auto load = [&] {
        if (which == Import::Html)
            edit->setHtml(text);
        else
            edit->setPlainText(text);
        FinishLayout(edit.get());
    };
    load();
    Settle(edit.get());
    Measure(state, load, [&] { Settle(edit.get()); });
}

// ---- 5. Peak memory, from separate driver processes.

std::optional<long> PeakMemoryKiB(const QString &mode, int paragraphs, QSize size)
{
    QProcess driver;
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_memory"),
                 {mode, QString::number(paragraphs), QString::number(size.width()), QString::number(size.height())});
    if (!driver.waitForFinished(-1) || driver.exitStatus() != QProcess::NormalExit || driver.exitCode() != 0)
        return std::nullopt;
    bool ok = false;
    const long kib = QString::fromLatin1(driver.readAllStandardOutput()).trimmed().section(u'=', 1).toLong(&ok);
    return ok ? std::optional<long>(kib) : std::nullopt;
}

// ---- The ratio table.

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> shown;
        for (const Run &run : runs) {
            if (run.error_occurred)
                ++m_errors;
            else if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_seconds[run.run_name.function_name].push_back(run.real_accumulated_time / double(run.iterations));
            // With repetitions, only their median is printed.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.repetitions <= 1 || median || run.error_occurred)
                shown.push_back(run);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    // Median over the repetitions, in seconds.
    std::optional<double> seconds(const std::string &name) const
    {
        const auto found = m_seconds.find(name);
        if (found == m_seconds.end() || found->second.empty())
            return std::nullopt;
        std::vector<double> values = found->second;
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    int errors() const { return m_errors; }

private:
    std::map<std::string, std::vector<double>> m_seconds;
    int m_errors = 0;
};

std::string Name(const std::string &what, int paragraphs)
{
    return what + "/" + std::to_string(paragraphs);
}

std::string Duration(double seconds)
{
    char text[32];
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    return text;
}

// Two measurements whose ratio is a goal or explains one.
struct Pair {
    std::optional<double> a, b;
    bool valid() const { return a && b && *b > 0; }
    double ratio() const { return *a / *b; }
    std::string measured() const { return valid() ? Duration(*a) + " / " + Duration(*b) : "not measured"; }
};

struct Row {
    std::string goal;
    std::string what;
    std::string measured;
    std::optional<double> ratio;
    std::string limit;
    std::string result;
};

enum class Bound { AtMost, AtLeast, None };

Row RatioRow(const std::string &goal, const std::string &what, const Pair &pair, Bound bound = Bound::None,
             double limit = 0)
{
    char text[16] = "";
    if (bound != Bound::None)
        std::snprintf(text, sizeof text, "%s %.2f", bound == Bound::AtMost ? "<=" : ">=", limit);
    Row row{goal, what, pair.measured(), std::nullopt, text, bound == Bound::None ? "info" : "FAIL"};
    if (pair.valid()) {
        row.ratio = pair.ratio();
        if (bound != Bound::None)
            row.result = (bound == Bound::AtMost ? *row.ratio <= limit : *row.ratio >= limit) ? "PASS" : "FAIL";
    }
    return row;
}

void PrintTable(const std::vector<Row> &rows)
{
    std::printf("\n%-4s %-46s %-24s %8s  %-8s %s\n", "Goal", "Ratio", "Measured", "Value", "Limit", "Result");
    int goals = 0;
    int passed = 0;
    for (const Row &row : rows) {
        char ratio[16] = "-";
        if (row.ratio)
            std::snprintf(ratio, sizeof ratio, "%.2f", *row.ratio);
        std::printf("%-4s %-46s %-24s %8s  %-8s %s\n", row.goal.c_str(), row.what.c_str(), row.measured.c_str(), ratio,
                    row.limit.c_str(), row.result.c_str());
        if (row.result.starts_with("PASS") || row.result.starts_with("FAIL")) {
            ++goals;
            passed += row.result.starts_with("PASS");
        }
    }
    std::printf("%d of %d checks pass.\n", passed, goals);
    std::fflush(stdout);
}

std::optional<int> IntFlag(const char *arg, const char *flag)
{
    const std::size_t length = std::strlen(flag);
    if (std::strncmp(arg, flag, length) != 0)
        return std::nullopt;
    return std::atoi(arg + length);
}

constexpr std::array<std::pair<Command, const char *>, 3> CommandNames{
    {{Command::Font, "font"}, {Command::Colour, "colour"}, {Command::Alignment, "alignment"}}};

void Register(int small, int large)
{
    RegisterFindBenchmarks(large);
    const auto add = [](const std::string &name, auto &&function) {
        benchmark::RegisterBenchmark(name.c_str(), function)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    add(Name("Export/BookMarkup", large), [=](benchmark::State &s) { BM_Export(s, large, Export::Walk); });
    add(Name("Export/lower_bound", large), [=](benchmark::State &s) { BM_Export(s, large, Export::LowerBound); });
    add(Name("Export/lower_bound_with_lookup", large),
        [=](benchmark::State &s) { BM_Export(s, large, Export::PublicFloor); });
    add(Name("Export/toPlainText", large), [=](benchmark::State &s) { BM_Export(s, large, Export::PlainText); });
    add(Name("Export/toHtml", large), [=](benchmark::State &s) { BM_Export(s, large, Export::Html); });
    add(Name("ExportCommand/Exportieren1Click", large), [=](benchmark::State &s) { BM_ExportCommand(s, large); });
    add(Name("ExportCommand/bare_setPlainText", large), [=](benchmark::State &s) { BM_ExportBare(s, large); });
    for (const auto &[command, label] : CommandNames) {
        for (const int size : {small, large}) {
            for (const bool ours : {true, false}) {
                add(Name(std::string("Command/") + label + (ours ? "/ours" : "/bare"), size),
                    [=](benchmark::State &s) { BM_Command(s, size, command, ours); });
            }
        }
    }
    add(Name("Import/Importieren1Click", large), [=](benchmark::State &s) { BM_Import(s, large, Import::Ours); });
    add(Name("Import/bare_setHtml", large), [=](benchmark::State &s) { BM_Import(s, large, Import::Html); });
    add(Name("Import/bare_setPlainText", large), [=](benchmark::State &s) { BM_Import(s, large, Import::PlainText); });
    for (const bool atEnd : {false, true}) {
        for (const bool ours : {true, false}) {
            add(Name(std::string("Keystroke/") + (atEnd ? "end" : "start") + (ours ? "/ours" : "/bare"), large),
                [=](benchmark::State &s) { BM_Keystroke(s, large, atEnd, ours); });
        }
        add(Name(std::string("Keystroke/") + (atEnd ? "end" : "start") + "/checked", large),
            [=](benchmark::State &s) { BM_KeystrokeChecked(s, large, atEnd); });
    }
    for (const bool checking : {true, false}) {
        add(std::string("Paste/10MB/") + (checking ? "checked" : "unchecked"),
            [=](benchmark::State &s) { BM_Paste(s, checking); });
        add(Name(std::string("JumpToEnd/") + (checking ? "checked" : "unchecked"), large),
            [=](benchmark::State &s) { BM_JumpToEnd(s, large, checking); });
    }
}

struct Memory {
    std::optional<long> window, bare, unchecked, dictionary, empty, imported;
};

std::vector<Row> Goals(const RatioReporter &reporter, int small, int large, const Memory &peak)
{
    const auto time = [&](const std::string &what, int size) { return reporter.seconds(Name(what, size)); };
    const std::string at = " (" + std::to_string(large) + ")";
    std::vector<Row> rows;
    rows.push_back(RatioRow("1", "BookMarkup / toPlainText" + at,
                            {time("Export/BookMarkup", large), time("Export/toPlainText", large)}, Bound::AtMost, 1.5));
    rows.push_back(RatioRow("1", "toHtml / BookMarkup" + at, {time("Export/toHtml", large), time("Export/BookMarkup", large)},
                            Bound::AtLeast, 5));
    rows.push_back(RatioRow("1", "  lower bound / toPlainText" + at,
                            {time("Export/lower_bound", large), time("Export/toPlainText", large)}));
    rows.push_back(RatioRow("1", "  lower bound with lookup / toPlainText" + at,
                            {time("Export/lower_bound_with_lookup", large), time("Export/toPlainText", large)}));
    rows.push_back(RatioRow("1", "  BookMarkup / lower bound with lookup" + at,
                            {time("Export/BookMarkup", large), time("Export/lower_bound_with_lookup", large)}));
    rows.push_back(RatioRow("2", "Exportieren1Click / bare setPlainText" + at,
                            {time("ExportCommand/Exportieren1Click", large), time("ExportCommand/bare_setPlainText", large)},
                            Bound::AtMost, 2));
    const std::string sizes = " " + std::to_string(large) + " / " + std::to_string(small);
    for (const auto &[command, label] : CommandNames) {
        const std::string ours = std::string("Command/") + label + "/ours";
        const std::string bare = std::string("Command/") + label + "/bare";
        Row scale = RatioRow("3", std::string(label) + ": ours" + sizes, {time(ours, large), time(ours, small)},
                             Bound::AtMost, 2);
        const Pair bareScale{time(bare, large), time(bare, small)};
        Row toolkit = RatioRow("3", std::string(label) + ":   bare QTextEdit" + sizes, bareScale);
        Row versus = RatioRow("3", std::string(label) + ":   ours / bare" + at, {time(ours, large), time(bare, large)},
                              Bound::AtMost, 1.25);
        // Where the toolkit's own relayout grows with the book, the comparison with the bare pane decides.
        if (scale.result == "FAIL" && bareScale.valid() && bareScale.ratio() > 2)
            scale.result = "toolkit grows, see ours / bare";
        else
            versus.result = "info";
        rows.push_back(scale);
        rows.push_back(toolkit);
        rows.push_back(versus);
    }
    for (const std::string where : {"start", "end"}) {
        const std::string base = "Keystroke/" + where;
        rows.push_back(RatioRow("4", "keystroke at " + where + ": ours / bare" + at,
                                {time(base + "/ours", large), time(base + "/bare", large)}, Bound::AtMost, 1.25));
    }
    for (const std::string where : {"start", "end"}) {
        const std::string base = "Keystroke/" + where;
        rows.push_back(RatioRow("4", "checking on: keystroke at " + where + " / bare" + at,
                                {time(base + "/checked", large), time(base + "/bare", large)}, Bound::AtMost, 1.25));
    }
    rows.push_back(RatioRow("4", "checking on / off: paste of 10 MB",
                            {reporter.seconds("Paste/10MB/checked"), reporter.seconds("Paste/10MB/unchecked")},
                            Bound::AtMost, 1.1));
    rows.push_back(RatioRow("4", "checking on / off: jump to the end, shown" + at,
                            {time("JumpToEnd/checked", large), time("JumpToEnd/unchecked", large)}, Bound::AtMost, 2));
    const auto memoryRow = [&](const std::string &what, std::optional<long> ours) {
        Row memory{"5", what + at, "not measured", std::nullopt, "<= 2.00", "FAIL"};
        if (ours && peak.bare) {
            memory.measured = std::to_string(*ours / 1024) + " MiB / " + std::to_string(*peak.bare / 1024) + " MiB";
            memory.ratio = double(*ours) / double(*peak.bare);
            memory.result = *memory.ratio <= 2 ? "PASS" : "FAIL";
        }
        return memory;
    };
    rows.push_back(memoryRow("peak memory: window / bare QTextEdit", peak.window));
    rows.push_back(memoryRow("peak memory: window imported / bare", peak.imported));
    // Checking may add the dictionary and little else: the word cache and the marks stay small.
    Row growth{"5", "memory checking adds / the dictionary" + at, "not measured", std::nullopt, "<= 1.25", "FAIL"};
    if (peak.window && peak.unchecked && peak.dictionary && peak.empty) {
        const long added = *peak.window - *peak.unchecked;
        const long dictionary = *peak.dictionary - *peak.empty;
        growth.measured = std::to_string(added / 1024) + " MiB / " + std::to_string(dictionary / 1024) + " MiB";
        std::printf("peak memory, KiB: checked %ld, unchecked %ld, dictionary %ld, empty %ld\n", *peak.window,
                    *peak.unchecked, *peak.dictionary, *peak.empty);
        if (dictionary > 0) {
            growth.ratio = double(added) / double(dictionary);
            growth.result = *growth.ratio <= 1.25 ? "PASS" : "FAIL";
        }
    }
    rows.push_back(growth);
    rows.push_back(RatioRow("6", "Importieren1Click / bare setHtml" + at,
                            {time("Import/Importieren1Click", large), time("Import/bare_setHtml", large)}, Bound::AtMost, 1));
    rows.push_back(RatioRow("6", "Importieren1Click / bare setPlainText" + at,
                            {time("Import/Importieren1Click", large), time("Import/bare_setPlainText", large)},
                            Bound::AtMost, 3));
    rows.push_back(RatioRow("7", "find next near the end / QTextDocument::find" + at,
                            {time("Find/next/ours", large), time("Find/next/QTextDocument_find", large)}, Bound::AtMost, 2));
    rows.push_back(RatioRow("7", "Alle ersetzen / bare QTextEdit, 1 in 10 paragraphs" + at,
                            {time("ReplaceAll/ours", large), time("ReplaceAll/bare", large)}, Bound::AtMost, 1.5));
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (const auto small = IntFlag(argv[i], "--small="))
            SmallBook = *small;
        else if (const auto large = IntFlag(argv[i], "--large="))
            LargeBook = *large;
        else if (std::strcmp(argv[i], "--skip-memory") == 0)
            SkipMemory = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    Application app(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (SmallBook < 1 || LargeBook < SmallBook) {
        std::fprintf(stderr, "need 1 <= --small <= --large\n");
        return 1;
    }

    // Memory first, while this process is still small; the pane size comes from a real window.
    QSize paneSize;
    {
        TForm1 probe;
        probe.show();
        ProcessPending();
        paneSize = probe.RichEdit1->size();
    }
    Memory peak;
    if (!SkipMemory) {
        peak.window = PeakMemoryKiB(QStringLiteral("window"), LargeBook, paneSize);
        peak.bare = PeakMemoryKiB(QStringLiteral("bare"), LargeBook, paneSize);
        peak.unchecked = PeakMemoryKiB(QStringLiteral("unchecked"), LargeBook, paneSize);
        peak.dictionary = PeakMemoryKiB(QStringLiteral("dictionary"), LargeBook, paneSize);
        peak.empty = PeakMemoryKiB(QStringLiteral("empty"), LargeBook, paneSize);
        peak.imported = PeakMemoryKiB(QStringLiteral("import"), LargeBook, paneSize);
        if (!peak.window || !peak.bare || !peak.unchecked || !peak.dictionary || !peak.empty || !peak.imported) {
            std::fprintf(stderr, "bench_memory failed\n");
            return 1;
        }
    }

    Register(SmallBook, LargeBook);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(Goals(reporter, SmallBook, LargeBook, peak));

    BooksBySize.clear();
    ReleaseFindBooks();
    benchmark::Shutdown();
    return reporter.errors() == 0 ? 0 : 1;
}
