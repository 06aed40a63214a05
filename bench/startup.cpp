// Start-up from outside: the editor and a bare window with the same widgets (bare_window.cpp)
// are started in turn on the X display in $DISPLAY, each start timed from just before its
// exec to the marks the programs write with BUCH_TIMING_MARKS=1 (ui/timingmarks.h). Each goal
// is a ratio of medians measured interleaved in this run, with PASS or FAIL.
//
// Then the window's longest pause while a book near the pane's line limit (book/panelimit.h)
// is named at start, restored at start and imported with Ctrl+I from the clipboard: from the
// program's start (the import: from its key) until the book is shown and the program has
// settled, i.e. used less than a tenth of a core over a whole second, so the lazy layout that
// follows the book's showing is counted too. Those rows hold the median to an absolute goal.
//
//   bench_startup EDITOR BARE [--starts N] [--paragraphs N] [--stall-starts N]
//                 [--stall-paragraphs N]
//
// Exit status: 0 every goal held, 1 a goal missed, 2 wrong use, 3 keys sent with xdotool got no
// answer (a busy machine can lose them), 4 a start gave no marks without any keys.
//
// Every start gets empty config and recovery folders of its own; the restored book's copy is
// made once by the editor itself (typing into a named book, then ending it as a logout does)
// and copied in before each start. Opening from the menu is driven with xdotool.

#include "benchbook.h"
#include "bookdocument.h"
#include "panelimit.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace {

qint64 Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool CopyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo &entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + u'/' + entry.fileName();
        if (entry.isDir() ? !CopyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// One running program and the marks it wrote.
class Run
{
public:
    Run(const QString &program, const QStringList &arguments, const QString &home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BUCH_TIMING_MARKS"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setReadChannel(QProcess::StandardError);
        m_started = Now();
        m_process.start(program, arguments);
    }

    ~Run()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Nanoseconds from the start to the mark, or none when it did not come in time.
    std::optional<qint64> waitFor(const QByteArray &mark, int timeoutMs = 60000)
    {
        const qint64 deadline = Now() + qint64(timeoutMs) * 1'000'000;
        for (;;) {
            readMarks();
            for (const auto &[name, at] : std::as_const(m_marks)) {
                if (name == mark)
                    return at - m_started;
            }
            if (Now() > deadline || m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            m_process.waitForReadyRead(100);
        }
    }

    // Waits until the program has used less than a tenth of a core over a whole second (its
    // lazy layout is done); the moment that second began, or none when it never settled.
    std::optional<qint64> waitUntilSettled(int timeoutMs)
    {
        const qint64 deadline = Now() + qint64(timeoutMs) * 1'000'000;
        const long perSecond = ::sysconf(_SC_CLK_TCK);
        qint64 since = Now();
        std::optional<long> used = cpuTicks();
        while (used && m_process.state() != QProcess::NotRunning && Now() < deadline) {
            readMarks();
            m_process.waitForReadyRead(100);
            if (Now() - since < 1'000'000'000)
                continue;
            const std::optional<long> now = cpuTicks();
            if (now && *now - *used < perSecond / 10)
                return since;
            since = Now();
            used = now;
        }
        return std::nullopt;
    }

    // The longest pause that ended between the two moments, in milliseconds; 0 when none
    // reached the 20 ms from which the program writes them.
    double longestStall(qint64 from, qint64 to)
    {
        readMarks();
        double longest = 0;
        for (const auto &[ms, at] : std::as_const(m_stalls)) {
            if (at > from && at <= to)
                longest = std::max(longest, double(ms));
        }
        return longest;
    }

    qint64 started() const { return m_started; }
    qint64 pid() const { return m_process.processId(); }

    // Ends the program as a logout does, so it writes its recovery copy.
    bool terminate()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        return m_process.waitForFinished(120000);
    }

private:
    void readMarks()
    {
        while (m_process.canReadLine()) {
            const QList<QByteArray> fields = m_process.readLine().trimmed().split(' ');
            if (fields.size() == 3 && fields.at(0) == "stall")
                m_stalls.append({fields.at(1).toLongLong(), fields.at(2).toLongLong()});
            else if (fields.size() == 2)
                m_marks.append({fields.at(0), fields.at(1).toLongLong()});
        }
    }

    // User and system time of all the program's threads, in clock ticks.
    std::optional<long> cpuTicks() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray line = stat.readAll();
        // The fields after the name in brackets, from the state on: utime and stime are the
        // 12th and 13th of them.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return std::nullopt;
        return fields.at(11).toLong() + fields.at(12).toLong();
    }

    QProcess m_process;
    qint64 m_started = 0;
    QList<std::pair<QByteArray, qint64>> m_marks;
    QList<std::pair<qint64, qint64>> m_stalls;
};

bool Xdotool(const QStringList &arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(30000) && xdotool.exitCode() == 0;
}

QString XdotoolWindow(qint64 pid, const QString &name)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), name});
    if (!xdotool.waitForFinished(30000) || xdotool.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).value(0);
}

bool Focus(const QString &window)
{
    return !window.isEmpty() && Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Row {
    const char *goal;
    const char *figure;
    std::vector<double> times;
    std::vector<double> against;
    double limit;
};

// The window's pauses in one way of bringing in the book, one entry per start.
struct StallRow {
    const char *goal;
    const char *what;
    std::vector<double> longest;
    std::vector<double> shown;
    std::vector<double> settled;
};

constexpr double StallGoalMs = 100;

QString Milliseconds(const std::vector<double> &values)
{
    QStringList texts;
    for (const double value : values)
        texts.append(QString::number(value, 'f', 0));
    return texts.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: bench_startup EDITOR BARE [--starts N] [--paragraphs N] [--stall-starts N] "
                             "[--stall-paragraphs N]\n");
        return 2;
    }
    const QString editor = arguments.at(1);
    const QString bare = arguments.at(2);
    int starts = 15;
    int paragraphs = 100000;
    int stallStarts = 5;
    // About 98 % of the pane's line limit: the generated paragraphs fill two lines each.
    int stallParagraphs = 125000;
    for (qsizetype i = 3; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == u"--starts")
            starts = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == u"--paragraphs")
            paragraphs = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == u"--stall-starts")
            stallStarts = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == u"--stall-paragraphs")
            stallParagraphs = arguments.at(i + 1).toInt();
    }
    if (starts < 1 || paragraphs < 1 || stallStarts < 1 || stallParagraphs < 1) {
        std::fprintf(stderr, "bench_startup: every count must be at least 1\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_startup: no X display in $DISPLAY\n");
        return 2;
    }

    QTemporaryDir work;
    // Writes a generated book and gives the lines it fills in the pane and its size in bytes.
    const auto writeBook = [](const QString &path, int count) -> std::optional<std::pair<qsizetype, qsizetype>> {
        QTextDocument document;
        FillBook(document, count);
        qsizetype lines = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            lines += ParagraphPaneLines(block.length() - 1);
        QFile file(path);
        const QByteArray bytes = BookMarkup(document).toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return std::nullopt;
        return std::pair(lines, bytes.size());
    };
    const QString book = work.filePath(QStringLiteral("buch.txt"));
    const QString limitBook = work.filePath(QStringLiteral("grenze.txt"));
    const auto written = writeBook(book, paragraphs);
    const auto limitWritten = writeBook(limitBook, stallParagraphs);
    if (!written || !limitWritten) {
        std::fprintf(stderr, "bench_startup: the book cannot be written\n");
        return 3;
    }
    const auto [limitLines, limitBytes] = *limitWritten;
    if (limitLines > MaxPaneLines) {
        std::fprintf(stderr, "bench_startup: a book of %d paragraphs fills %lld lines, more than the pane holds\n",
                     stallParagraphs, static_cast<long long>(limitLines));
        return 2;
    }

    int homes = 0;
    const auto freshHome = [&] {
        const QString home = work.filePath(QStringLiteral("home-%1").arg(++homes));
        QDir().mkpath(home + QStringLiteral("/config"));
        QDir().mkpath(home + QStringLiteral("/state"));
        return home;
    };

    // The recovery copy of a book with a change not saved, as the editor itself leaves it:
    // 0 made, else the exit status.
    const auto makeCopy = [&](const QString &named, const QString &home) {
        Run maker(editor, {named}, home);
        if (!maker.waitFor("book-shown", 120000)) {
            std::fprintf(stderr, "bench_startup: the named book was never shown\n");
            return 4;
        }
        const QString window = XdotoolWindow(maker.pid(), QStringLiteral("Bucheditor"));
        if (!Focus(window) || !Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End"), QStringLiteral("x")}) ||
            (QThread::msleep(1500), !maker.terminate())) {
            std::fprintf(stderr, "bench_startup: no recovery copy could be made\n");
            return 3;
        }
        return 0;
    };
    const QString restoredHome = freshHome();
    const QString limitRestoredHome = freshHome();
    if (const int made = makeCopy(book, restoredHome))
        return made;
    const auto restoringFrom = [&](const QString &copied) {
        const QString home = freshHome();
        CopyFolder(copied + QStringLiteral("/state"), home + QStringLiteral("/state"));
        return home;
    };
    const auto restoringHome = [&] { return restoringFrom(restoredHome); };

    const auto time = [&](const QString &program, const QStringList &args, const QString &home, const QByteArray &mark,
                          std::vector<double> &into) {
        Run run(program, args, home);
        if (const auto at = run.waitFor(mark))
            into.push_back(double(*at) / 1e6);
        else
            std::fprintf(stderr, "bench_startup: %s gave no %s\n", qPrintable(program), mark.constData());
    };

    std::vector<double> bareFrame, emptyFrame, namedFrame, restoredFrame, namedShown, menuShown;
    for (int i = 0; i < starts; ++i) {
        std::fprintf(stderr, "\rstart %d of %d", i + 1, starts);
        time(bare, {}, freshHome(), "first-frame", bareFrame);
        time(editor, {}, freshHome(), "first-frame", emptyFrame);
        {
            Run run(editor, {book}, freshHome());
            if (const auto frame = run.waitFor("first-frame"))
                namedFrame.push_back(double(*frame) / 1e6);
            if (const auto shown = run.waitFor("book-shown"))
                namedShown.push_back(double(*shown) / 1e6);
        }
        time(editor, {}, restoringHome(), "first-frame", restoredFrame);
        // Ctrl+O, the book's name typed into the dialog, Enter: timed from the Enter. Keys sent
        // to a window that is still settling can be lost, so a start that got no book is tried
        // again (at most three times).
        const auto openFromMenu = [&] {
            Run run(editor, {}, freshHome());
            const QString window = run.waitFor("first-frame") ? XdotoolWindow(run.pid(), QStringLiteral("Bucheditor")) : QString();
            bool driven = Focus(window) && (QThread::msleep(200), Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+o")}));
            const QString dialog = driven ? XdotoolWindow(run.pid(), QStringLiteral("Buch öffnen")) : QString();
            // Typed at a brisk hand's pace: the dialog changes folder at each "/" and lost the
            // keys that came in the same few milliseconds. The time starts at the Enter.
            driven = Focus(dialog) && (QThread::msleep(200), Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), book}));
            QThread::msleep(300);
            const qint64 enter = Now();
            driven = driven && Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            const auto shown = driven ? run.waitFor("book-shown", 30000) : std::nullopt;
            if (shown)
                menuShown.push_back(double(*shown - (enter - run.started())) / 1e6);
            return shown.has_value();
        };
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt)
            opened = openFromMenu();
        if (!opened)
            std::fprintf(stderr, "bench_startup: opening from the menu gave no book\n");
    }
    std::fprintf(stderr, "\n");

    // The longest pauses with the book at the limit. A start that never showed the book or
    // never settled counts as missing.
    if (const int made = makeCopy(limitBook, limitRestoredHome))
        return made;
    StallRow named{"longest stall: limit book named at start", "named at start", {}, {}, {}};
    StallRow restored{"longest stall: limit book restored at start", "restored at start", {}, {}, {}};
    StallRow imported{"longest stall: limit book imported (Ctrl+I)", "imported, from the key", {}, {}, {}};
    const int settleMs = 180000;
    const auto measure = [&](Run &run, qint64 from, StallRow &row) {
        const auto shown = run.waitFor("book-shown", settleMs);
        const auto settled = shown ? run.waitUntilSettled(settleMs) : std::nullopt;
        if (!settled) {
            std::fprintf(stderr, "bench_startup: %s: the book was %s\n", row.what,
                         shown ? "shown but never settled" : "never shown");
            return false;
        }
        row.longest.push_back(run.longestStall(from, *settled));
        row.shown.push_back(double(*shown - (from - run.started())) / 1e6);
        row.settled.push_back(double(*settled - from) / 1e6);
        return true;
    };
    // Ctrl+I with the book's markup on the clipboard, in an editor started empty; keys lost
    // to a window still settling are sent again in a new start (at most three times).
    const auto importFromClipboard = [&] {
        QProcess clipboard;
        clipboard.setStandardOutputFile(QProcess::nullDevice());
        clipboard.setStandardErrorFile(QProcess::nullDevice());
        clipboard.start(QStringLiteral("xclip"),
                        {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"), limitBook});
        bool offered = false;
        for (int i = 0; i < 100 && !offered; ++i) {
            QProcess targets;
            targets.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                    QStringLiteral("-t"), QStringLiteral("TARGETS")});
            offered = targets.waitForFinished(5000) && targets.exitCode() == 0 &&
                      !targets.readAllStandardOutput().isEmpty();
            if (!offered)
                QThread::msleep(100);
        }
        bool done = false;
        if (offered) {
            Run run(editor, {}, freshHome());
            const QString window = run.waitFor("first-frame") ? XdotoolWindow(run.pid(), QStringLiteral("Bucheditor")) : QString();
            // The start's own lazy work first, so that the pauses counted are the import's.
            const bool calm = !window.isEmpty() && run.waitUntilSettled(settleMs);
            const bool focused = calm && Focus(window) && (QThread::msleep(200), true);
            const qint64 key = Now();
            done = focused && Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+i")}) && measure(run, key, imported);
        }
        clipboard.kill();
        clipboard.waitForFinished(10000);
        return done;
    };
    for (int i = 0; i < stallStarts; ++i) {
        std::fprintf(stderr, "\rbook at the limit: start %d of %d", i + 1, stallStarts);
        {
            Run run(editor, {limitBook}, freshHome());
            measure(run, run.started(), named);
        }
        {
            Run run(editor, {}, restoringFrom(limitRestoredHome));
            measure(run, run.started(), restored);
        }
        bool done = false;
        for (int attempt = 0; attempt < 3 && !done; ++attempt)
            done = importFromClipboard();
        if (!done)
            std::fprintf(stderr, "bench_startup: the import with Ctrl+I gave no book\n");
    }
    std::fprintf(stderr, "\n");

    std::vector<Row> rows{
        {"start-up: editor's first frame / bare window's", "ms", emptyFrame, bareFrame, 1.25},
        {"book named at start: first frame / empty book's", "ms", namedFrame, emptyFrame, 1.25},
        {"book restored at start: first frame / empty book's", "ms", restoredFrame, emptyFrame, 1.25},
        {"book named at start: book shown / opened from the menu", "ms", namedShown, menuShown, 1.1},
    };
    std::printf("%-62s %12s %12s %7s %7s  %s\n", "goal", "median", "against", "ratio", "limit", "");
    const auto full = [starts](const std::vector<double> &times) { return int(times.size()) == starts; };
    bool all = true;
    for (const Row &row : rows) {
        const bool measured = full(row.times) && full(row.against);
        const double a = Median(row.times);
        const double b = Median(row.against);
        const double ratio = b > 0 ? a / b : 0;
        const bool pass = measured && ratio <= row.limit;
        all = all && pass;
        std::printf("%-62s %9.1f %s %9.1f %s %7.2f %7.2f  %s\n", row.goal, a, row.figure, b, row.figure, ratio,
                    row.limit, !measured ? "FAIL (starts missing)" : pass ? "PASS" : "FAIL");
    }
    const auto stallsFull = [stallStarts](const StallRow &row) { return int(row.longest.size()) == stallStarts; };
    for (const StallRow *row : {&named, &restored, &imported}) {
        const bool measured = stallsFull(*row);
        const double longest = Median(row->longest);
        const bool pass = measured && longest <= StallGoalMs;
        all = all && pass;
        const QByteArray goal = QByteArray(row->goal) + " (goal <= 100 ms)";
        // The program writes no pause under 20 ms.
        const QByteArray median = longest < 20 ? QByteArrayLiteral("< 20 ms") : QByteArray::number(longest, 'f', 1) + " ms";
        std::printf("%-62s %12s %12s %7s %7s  %s\n", goal.constData(), median.constData(), "-", "-", "100 ms",
                    !measured ? "FAIL (starts missing)" : pass ? "PASS" : "FAIL");
    }
    std::printf("(medians of %d interleaved starts each; book of %d paragraphs)\n", starts, paragraphs);
    std::printf("(longest stalls: medians of %d starts each; their book: %d paragraphs, %lld of the pane's %lld lines, "
                "%.1f MB)\n",
                stallStarts, stallParagraphs, static_cast<long long>(limitLines), static_cast<long long>(MaxPaneLines),
                double(limitBytes) / 1e6);
    for (const StallRow *row : {&named, &restored, &imported}) {
        std::printf("  %s: longest stall per start %s ms (0: none of 20 ms or more); book shown after %s ms; "
                    "settled after %s ms\n",
                    row->what, qPrintable(Milliseconds(row->longest)), qPrintable(Milliseconds(row->shown)),
                    qPrintable(Milliseconds(row->settled)));
    }
    // Only the menu openings and the imports depend on keys; every other start gives its marks by itself.
    const bool complete = full(bareFrame) && full(emptyFrame) && full(namedFrame) && full(restoredFrame) &&
                          full(namedShown) && stallsFull(named) && stallsFull(restored);
    return !complete ? 4 : !full(menuShown) || !stallsFull(imported) ? 3 : all ? 0 : 1;
}
