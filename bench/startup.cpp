// Start-up from outside: the editor and a bare window with the same widgets (bare_window.cpp)
// are started in turn on the X display in $DISPLAY, each start timed from just before its
// exec to the marks the programs write with BUCH_TIMING_MARKS=1 (ui/timingmarks.h). Each goal
// is a ratio of medians measured interleaved in this run, with PASS or FAIL.
//
//   bench_startup EDITOR BARE [--starts N] [--paragraphs N]
//
// Exit status: 0 every goal held, 1 a goal missed, 2 wrong use, 3 keys sent with xdotool got no
// answer (a busy machine can lose them), 4 a start gave no marks without any keys.
//
// Every start gets empty config and recovery folders of its own; the restored book's copy is
// made once by the editor itself (typing into a named book, then ending it as a logout does)
// and copied in before each start. Opening from the menu is driven with xdotool.

#include "benchbook.h"
#include "bookdocument.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include <csignal>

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
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                const qsizetype space = line.indexOf(' ');
                if (space > 0)
                    m_marks.append({line.left(space), line.mid(space + 1).toLongLong()});
            }
            for (const auto &[name, at] : std::as_const(m_marks)) {
                if (name == mark)
                    return at - m_started;
            }
            if (Now() > deadline || m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            m_process.waitForReadyRead(100);
        }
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
    QProcess m_process;
    qint64 m_started = 0;
    QList<std::pair<QByteArray, qint64>> m_marks;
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

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: bench_startup EDITOR BARE [--starts N] [--paragraphs N]\n");
        return 2;
    }
    const QString editor = arguments.at(1);
    const QString bare = arguments.at(2);
    int starts = 15;
    int paragraphs = 100000;
    for (qsizetype i = 3; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == u"--starts")
            starts = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == u"--paragraphs")
            paragraphs = arguments.at(i + 1).toInt();
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_startup: no X display in $DISPLAY\n");
        return 2;
    }

    QTemporaryDir work;
    const QString book = work.filePath(QStringLiteral("buch.txt"));
    {
        QTextDocument document;
        FillBook(document, paragraphs);
        QFile file(book);
        const QByteArray bytes = BookMarkup(document).toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "bench_startup: the book cannot be written\n");
            return 3;
        }
    }

    int homes = 0;
    const auto freshHome = [&] {
        const QString home = work.filePath(QStringLiteral("home-%1").arg(++homes));
        QDir().mkpath(home + QStringLiteral("/config"));
        QDir().mkpath(home + QStringLiteral("/state"));
        return home;
    };

    // The recovery copy of the book with a change not saved, as the editor itself leaves it.
    const QString restoredHome = freshHome();
    {
        Run maker(editor, {book}, restoredHome);
        if (!maker.waitFor("book-shown")) {
            std::fprintf(stderr, "bench_startup: the named book was never shown\n");
            return 4;
        }
        const QString window = XdotoolWindow(maker.pid(), QStringLiteral("Bucheditor"));
        if (!Focus(window) || !Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End"), QStringLiteral("x")}) ||
            (QThread::msleep(1500), !maker.terminate())) {
            std::fprintf(stderr, "bench_startup: no recovery copy could be made\n");
            return 3;
        }
    }
    const auto restoringHome = [&] {
        const QString home = freshHome();
        CopyFolder(restoredHome + QStringLiteral("/state"), home + QStringLiteral("/state"));
        return home;
    };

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

    std::vector<Row> rows{
        {"start-up: editor's first frame / bare window's", "ms", emptyFrame, bareFrame, 1.25},
        {"book named at start: first frame / empty book's", "ms", namedFrame, emptyFrame, 1.25},
        {"book restored at start: first frame / empty book's", "ms", restoredFrame, emptyFrame, 1.25},
        {"book named at start: book shown / opened from the menu", "ms", namedShown, menuShown, 1.1},
    };
    std::printf("%-58s %12s %12s %7s %7s  %s\n", "goal", "median", "against", "ratio", "limit", "");
    const auto full = [starts](const std::vector<double> &times) { return int(times.size()) == starts; };
    bool all = true;
    for (const Row &row : rows) {
        const bool measured = full(row.times) && full(row.against);
        const double a = Median(row.times);
        const double b = Median(row.against);
        const double ratio = b > 0 ? a / b : 0;
        const bool pass = measured && ratio <= row.limit;
        all = all && pass;
        std::printf("%-58s %9.1f %s %9.1f %s %7.2f %7.2f  %s\n", row.goal, a, row.figure, b, row.figure, ratio,
                    row.limit, !measured ? "FAIL (starts missing)" : pass ? "PASS" : "FAIL");
    }
    std::printf("(medians of %d interleaved starts each; book of %d paragraphs)\n", starts, paragraphs);
    // Only the menu openings depend on keys; every other start gives its marks by itself.
    const bool complete = full(bareFrame) && full(emptyFrame) && full(namedFrame) && full(restoredFrame) && full(namedShown);
    return !complete ? 4 : !full(menuShown) ? 3 : all ? 0 : 1;
}
