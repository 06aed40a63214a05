// Measures the editor against plain Qt doing the same work in the same run and prints each
// goal as a ratio. Own flags: --small=N and --large=N paragraphs (default 100 and 100000),
// --skip-memory to leave out the memory driver runs, --instructions=FOLDER to count the
// instructions of the rows that instructions decide, under callgrind writing its dumps to
// that folder (bench/run.sh --instructions), with --steps=N steps per case (default 3).

#include "application.h"
#include "cases.h"
#include "fixtures.h"
#include "report.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <array>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using enum Size;
constexpr Decides Counted = Decides::Instructions;

// Every goal the report holds the editor to. A figure names a case (with the book size it
// ran on) or a bench_memory mode.
const Goal Goals[] = {
    {"1", "BookMarkup / toPlainText", Time("Export/BookMarkup", Large), Time("Export/toPlainText", Large), AtMost(1.5)},
    {"1", "toHtml / BookMarkup", Time("Export/toHtml", Large), Time("Export/BookMarkup", Large), AtLeast(5)},
    {"1", "  lower bound / toPlainText", Time("Export/lower_bound", Large), Time("Export/toPlainText", Large)},
    {"1", "  lower bound with lookup / toPlainText", Time("Export/lower_bound_with_lookup", Large),
     Time("Export/toPlainText", Large)},
    {"1", "  BookMarkup / lower bound with lookup", Time("Export/BookMarkup", Large),
     Time("Export/lower_bound_with_lookup", Large)},
    {"2", "Exportieren1Click / bare setPlainText", Time("ExportCommand/Exportieren1Click", Large),
     Time("ExportCommand/bare_setPlainText", Large), AtMost(2)},
    {"3", "font: ours", Time("Command/font/ours", Large), Time("Command/font/ours", Small), AtMost(2), Counted},
    {"3", "font:   bare QTextEdit", Time("Command/font/bare", Large), Time("Command/font/bare", Small), {}, Counted},
    {"3", "font:   ours / bare", Time("Command/font/ours", Large), Time("Command/font/bare", Large),
     AtMostWhenToolkitGrows(1.25), Counted},
    {"3", "colour: ours", Time("Command/colour/ours", Large), Time("Command/colour/ours", Small), AtMost(2), Counted},
    {"3", "colour:   bare QTextEdit", Time("Command/colour/bare", Large), Time("Command/colour/bare", Small), {}, Counted},
    {"3", "colour:   ours / bare", Time("Command/colour/ours", Large), Time("Command/colour/bare", Large),
     AtMostWhenToolkitGrows(1.25), Counted},
    {"3", "alignment: ours", Time("Command/alignment/ours", Large), Time("Command/alignment/ours", Small), AtMost(2), Counted},
    {"3", "alignment:   bare QTextEdit", Time("Command/alignment/bare", Large), Time("Command/alignment/bare", Small), {}, Counted},
    {"3", "alignment:   ours / bare", Time("Command/alignment/ours", Large), Time("Command/alignment/bare", Large),
     AtMostWhenToolkitGrows(1.25), Counted},
    {"4", "keystroke at start: ours / bare", Time("Keystroke/start/ours", Large), Time("Keystroke/start/bare", Large),
     AtMost(1.25), Counted},
    {"4", "keystroke at end: ours / bare", Time("Keystroke/end/ours", Large), Time("Keystroke/end/bare", Large),
     AtMost(1.25), Counted},
    {"4", "checking on: keystroke at start / bare", Time("Keystroke/start/checked", Large),
     Time("Keystroke/start/bare", Large), AtMost(1.25), Counted},
    {"4", "checking on: keystroke at end / bare", Time("Keystroke/end/checked", Large), Time("Keystroke/end/bare", Large),
     AtMost(1.25), Counted},
    {"4", "checking on / off: paste of 10 MB", Time("Paste/10MB/checked"), Time("Paste/10MB/unchecked"), AtMost(1.1)},
    {"4", "checking on / off: jump to the end, shown", Time("JumpToEnd/checked", Large),
     Time("JumpToEnd/unchecked", Large), AtMost(2)},
    {"5", "peak memory: window / bare QTextEdit", PeakMemory("window"), PeakMemory("bare"), AtMost(1.5)},
    {"5", "peak memory: window imported / bare", PeakMemory("import"), PeakMemory("bare"), AtMost(1.5)},
    // Checking may add the dictionary and little else: the word cache and the marks stay small.
    {"5", "memory checking adds / the dictionary", PeakMemory("window", "unchecked"), PeakMemory("dictionary", "empty"),
     AtMost(1.25)},
    {"6", "Importieren1Click / bare setHtml", Time("Import/Importieren1Click", Large), Time("Import/bare_setHtml", Large),
     AtMost(1)},
    {"6", "Importieren1Click / bare setPlainText", Time("Import/Importieren1Click", Large),
     Time("Import/bare_setPlainText", Large), AtMost(3)},
    {"7", "ReadRecoveryBook / BookMarkup", Time("Recovery/ReadRecoveryBook", Large), Time("Recovery/BookMarkup", Large),
     AtMost(2)},
    {"7", "  EncodeRecoveryBook / BookMarkup", Time("Recovery/EncodeRecoveryBook", Large),
     Time("Recovery/BookMarkup", Large)},
    {"7", "  Decode + Write / BookMarkup", Time("Recovery/DecodeAndWrite", Large), Time("Recovery/BookMarkup", Large)},
    {"8", "keystroke at end, copies on / bare", Time("Session/keystroke_end_with_copies", Large),
     Time("Keystroke/end/bare", Large), AtMost(1.25), Counted},
    {"8", "one copy's GUI thread share / BookMarkup", Time("Session/copy_on_gui_thread", Large),
     Time("Export/BookMarkup", Large), AtMost(2), Counted},
    {"8", "open the book's file / Importieren1Click", Time("Session/open", Large), Time("Import/Importieren1Click", Large),
     AtMost(1.1)},
    {"8", "open a file at the line limit / import of its text", Time("Limit/open_file_at_limit"),
     Time("Limit/import_at_limit"), AtMost(1.1)},
    {"8", "window painted, started with a book / empty", Time("Startup/window_painted", Large),
     Time("Startup/window_painted_empty"), AtMost(1.25)},
    {"8", "  book's first page painted / empty window painted", Time("Startup/book_painted", Large),
     Time("Startup/window_painted_empty")},
    {"8", "save / Exportieren1Click", Time("Session/save", Large), Time("ExportCommand/Exportieren1Click", Large),
     AtMost(1.5)},
    {"9", "find next near the end / QTextDocument::find", Time("Find/next/ours", Large),
     Time("Find/next/QTextDocument_find", Large), AtMost(2), Counted},
    {"9", "Alle ersetzen / bare QTextEdit, 1 in 10 paragraphs", Time("ReplaceAll/ours", Large),
     Time("ReplaceAll/bare", Large), AtMost(1.5)},
};

// The bench_memory modes, in the order they run.
constexpr std::array<const char *, 6> MemoryModes{"window", "bare", "unchecked", "dictionary", "empty", "import"};

// Each mode gets a process of its own, because a peak belongs to a whole process and one mode's
// would cover the next one's. The result is in KiB, and nullopt when the driver does not start,
// crashes, exits with a code other than 0 or prints no number.
std::optional<long> PeakMemoryKiB(const QString &mode, int paragraphs, QSize size)
{
    QProcess driver;
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_memory"),
                 {mode, QString::number(paragraphs), QString::number(size.width()), QString::number(size.height())});
    // The -1 waits without a limit; the default of 30 seconds could end the wait while a large
    // book is still being filled. A driver that never started makes the wait return false.
    if (!driver.waitForFinished(-1) || driver.exitStatus() != QProcess::NormalExit || driver.exitCode() != 0)
        return std::nullopt;
    bool ok = false;
    // The driver prints a line such as peak_rss_kib=51200, of which the part after the first = is
    // 51200. Without a = that part is empty, the conversion fails and ok turns the result into
    // nullopt.
    const long kib = QString::fromLatin1(driver.readAllStandardOutput()).trimmed().section(u'=', 1).toLong(&ok);
    return ok ? std::optional<long>(kib) : std::nullopt;
}

// Gives what follows the flag, whose text includes the =. An absent flag gives nullopt but a flag
// with nothing behind it gives an empty string, so --steps= still counts as given.
std::optional<std::string> TextFlag(const char *arg, const char *flag)
{
    const std::size_t length = std::strlen(flag);
    if (std::strncmp(arg, flag, length) != 0)
        return std::nullopt;
    return std::string(arg + length);
}

// Text that is no number becomes 0 through atoi rather than nullopt, so --small=abc gives 0 and is
// turned down by the range check in main.
std::optional<int> IntFlag(const char *arg, const char *flag)
{
    const std::optional<std::string> text = TextFlag(arg, flag);
    return text ? std::optional<int>(std::atoi(text->c_str())) : std::nullopt;
}

// The cases behind the rows that instructions decide, as a benchmark filter.
std::string CountedCases(int small, int large)
{
    // A case can stand in several rows, as Command/font/ours does for the large book; the set
    // keeps each name once.
    std::set<std::string> names;
    for (const Goal &goal : Goals) {
        if (goal.decides != Decides::Instructions)
            continue;
        for (const Figure &figure : {goal.numerator, goal.denominator}) {
            const int size = figure.size == Small ? small : large;
            names.insert(figure.size == None ? figure.name : SizedName(figure.name, size));
        }
    }
    std::string filter;
    for (const std::string &name : names)
        filter += (filter.empty() ? "^(" : "|") + name;
    // The names are alternatives in one anchored expression. The closing group wants a / or the
    // end after a name: without it Command/font/ours/100 would also match
    // Command/font/ours/100000, while suffixes the library adds after a / still match.
    return filter + ")(/|$)";
}

} // namespace

// The steps depend on their order: flags are sorted out before the application is built, memory is
// measured before this process grows, the cases are registered before the run, and the instruction
// dumps are read after it.
int main(int argc, char **argv)
{
    // Qt reads the variable when the application object is built, so it is set first. A value from
    // outside wins, which lets the run use a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A filter given names the cases to count; without one, counting takes the rows it decides.
    bool filtered = false;
    // Looked for before Initialize, which takes the library's own flags out of argv and would
    // leave nothing to find.
    for (int i = 1; i < argc; ++i)
        filtered = filtered || TextFlag(argv[i], "--benchmark_filter=");
    benchmark::Initialize(&argc, argv);
    int small = 100;
    int large = 100000;
    bool skipMemory = false;
    std::optional<std::string> dumpFolder;
    int steps = 3;
    // Arguments the loop does not know move down in argv, from index 1 so that the program name
    // stays. kept never passes i, so none is overwritten before it is read. With --small=50 --foo,
    // --foo moves from index 2 to 1 and argc becomes 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (const auto smallFlag = IntFlag(argv[i], "--small="))
            small = *smallFlag;
        else if (const auto folder = TextFlag(argv[i], "--instructions="))
            dumpFolder = folder;
        else if (const auto stepsFlag = IntFlag(argv[i], "--steps="))
            steps = *stepsFlag;
        else if (const auto largeFlag = IntFlag(argv[i], "--large="))
            large = *largeFlag;
        else if (std::strcmp(argv[i], "--skip-memory") == 0)
            skipMemory = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    Application app(argc, argv);
    // The books' windows go before the application does, on every way out.
    struct BooksReleased {
        // Locals are destroyed in reverse order, so this must stay declared after app. Without it
        // a static cache such as FindBookCache would be emptied after main has returned, when no
        // application object is left for its widgets.
        ~BooksReleased()
        {
            ReleaseFindBooks();
            ReleaseBooks();
        }
    } booksReleased;
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (small < 1 || large < small) {
        std::fprintf(stderr, "need 1 <= --small <= --large\n");
        return 1;
    }
    if (dumpFolder) {
        if (!instructions::Start(steps)) {
            std::fprintf(stderr, "--instructions counts only under valgrind --tool=callgrind --instr-atstart=no "
                                 "--collect-atstart=no (bench/run.sh --instructions), with --steps >= 1\n");
            return 1;
        }
        // Memory is measured apart; the counted run is long enough as it is.
        skipMemory = true;
    }

    // Memory first, while this process is still small; the pane size comes from a real window.
    QSize paneSize;
    {
        // The pane has its real size only once the window is shown and its events are handled. The
        // bare mode of bench_memory builds its pane with this size, so its lines wrap at the same
        // width as the editor's. The block ends the probe before the drivers start.
        TForm1 probe;
        probe.show();
        ProcessPending();
        paneSize = probe.RichEdit1->size();
    }
    std::map<std::string, std::optional<long>> peakKiB;
    if (!skipMemory) {
        // Linux carries a launcher's peak over into the process it starts, so running these after
        // the books are built would raise every figure to at least this process's own peak. All
        // modes use the large book.
        for (const char *mode : MemoryModes) {
            peakKiB[mode] = PeakMemoryKiB(QString::fromLatin1(mode), large, paneSize);
            // One failed mode ends the run, which is why the summary line further down can read
            // its four figures without testing them.
            if (!peakKiB[mode]) {
                std::fprintf(stderr, "bench_memory failed\n");
                return 1;
            }
        }
    }

    RegisterExportCases(small, large);
    RegisterCommandCases(small, large);
    RegisterImportCases(small, large);
    RegisterTypingCases(small, large);
    RegisterRecoveryCases(small, large);
    RegisterSessionCases(small, large);
    RegisterLimitCases(small, large);
    RegisterFindCases(small, large);
    RatioReporter reporter;
    // A filter passed here takes the place of the one from the command line, so the built one is
    // used only when none was given.
    if (dumpFolder && !filtered)
        benchmark::RunSpecifiedBenchmarks(&reporter, CountedCases(small, large));
    else
        benchmark::RunSpecifiedBenchmarks(&reporter);
    instructions::Counts counts;
    // Reading nothing counts as a failure too; otherwise the goals would be printed with no counts
    // behind them.
    if (dumpFolder && (!counts.read(*dumpFolder) || counts.empty())) {
        std::fprintf(stderr, "no instruction counts in %s\n", dumpFolder->c_str());
        return 1;
    }
    if (!skipMemory) {
        std::printf("peak memory, KiB: checked %ld, unchecked %ld, dictionary %ld, empty %ld\n", *peakKiB["window"],
                    *peakKiB["unchecked"], *peakKiB["dictionary"], *peakKiB["empty"]);
    }
    PrintGoals(Goals, {reporter, dumpFolder ? &counts : nullptr, peakKiB, small, large});
    benchmark::Shutdown();
    // The exit code comes from the reporter's errors alone, so a caller has to read the printed
    // goals to learn how the ratios came out.
    return reporter.errors() == 0 ? 0 : 1;
}
