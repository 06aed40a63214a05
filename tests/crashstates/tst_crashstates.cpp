// Every state a power cut could leave, for three protocols: writing recovery copies, saving a
// book file, and a start that adopts a copy, sets an unreadable one aside and removes the
// adopted one. The program runs each protocol once as a child under the fsrecord layer, which
// writes down every file operation; from that record it builds each state the persistence
// model below allows, writes it into a fresh folder and runs the real start on it: a window
// whose session starts its recovery (the store's adoption and the session's restore), or
// opens the book file with the real reader.
//
// The persistence model (deliberately weaker than any journalling file system):
// - A file's data written before an fsync/fdatasync of that file survives. Data not synced
//   may be missing or cut at any 4 KiB boundary.
// - A name made, replaced or removed (create, link, rename, unlink, mkdir, rmdir) survives
//   when its folder (both folders, for a rename) was synced after it. A name not synced may
//   be missing; a rename is atomic: the old name or the new one.
// - Operations not made durable survive in any combination, whatever their order.
// States for each crash point (after every operation): every subset of the operations not
// yet durable when there are at most MaxFreeOperations of them (otherwise: none, all, all but
// one, one alone), and each unsynced write cut at each 4 KiB boundary, with the other
// unsynced operations before it or all of them. Identical states are checked once.

#include "bookdocument.h"
#include "bookfile.h"
#include "bookrecovery.h"
#include "recoverystore.h"
#include "testfiles.h"
#include "windowfixture.h"
#include "windowsession.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>

namespace {

constexpr int MaxFreeOperations = 10;
constexpr qint64 Block = 4096;
constexpr int Generations = 3;
const QString Garbage = u"kaputt, nicht löschen"_qs;

int Paragraphs()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("BUCH_CRASH_PARAGRAPHS", &ok);
    // Just over 4 KiB a copy, so that copies can be cut.
    return ok && count > 0 ? count : 40;
}

// Generation g of the test book: paragraphs in changing alignments and colours.
void FillDocument(QTextDocument &document, int generation, int paragraphs)
{
    document.clear();
    QTextCursor cursor(&document);
    for (int i = 0; i < paragraphs; ++i) {
        if (i > 0)
            cursor.insertBlock();
        QTextBlockFormat block;
        block.setAlignment(i % 3 == 0 ? Qt::AlignLeft : i % 3 == 1 ? Qt::AlignHCenter : Qt::AlignRight);
        cursor.setBlockFormat(block);
        QTextCharFormat format;
        format.setForeground(QColor(i % 2 ? 0xCC0000 : 0x000000));
        cursor.insertText(QStringLiteral("Fassung %1, Absatz %2: Es war einmal ein König, der ein Buch schrieb.")
                              .arg(generation)
                              .arg(i),
                          format);
    }
}

bool SameBook(const RecoveryBook &a, const RecoveryBook &b)
{
    return a.text == b.text && a.paragraphs == b.paragraphs && a.runs == b.runs && a.formats == b.formats;
}

void Mark(const char *text)
{
    using MarkFunction = void (*)(const char *);
    static const auto mark = reinterpret_cast<MarkFunction>(dlsym(RTLD_DEFAULT, "fsrecord_mark"));
    if (mark)
        mark(text);
}

void MarkGeneration(const char *what, int generation)
{
    Mark(QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(generation).toLatin1().constData());
}

QString EmptyDictionaries()
{
    static QTemporaryDir dir;
    return dir.path();
}

// What a recorded run expects: the content of each generation (0: the one before the run).
struct Expected {
    QList<RecoveryBook> books;
    QList<QByteArray> files;
};

// The child: one protocol, run under the recording layer. Side files (outside the recorded
// folder) keep each generation for the check.
int Record(const QString &scenario, const QString &root, const QString &side)
{
    const int paragraphs = Paragraphs();
    const auto keep = [&](int generation, const QByteArray &bytes) {
        WriteAll(QStringLiteral("%1/%2").arg(side).arg(generation), bytes);
    };
    if (scenario == u"copies"_qs) {
        RecoveryStore store(nullptr);
        MarkGeneration("begin", 1);
        if (!store.start(root + u"/zustand"_qs).error.isEmpty())
            return 2;
        for (int g = 1; g <= Generations; ++g) {
            QTextDocument document;
            FillDocument(document, g, paragraphs);
            const RecoveryBook book = ReadRecoveryBook(document);
            keep(g, EncodeRecoveryBook(book));
            if (g > 1)
                MarkGeneration("begin", g);
            if (!store.writeNow(book))
                return 3;
            MarkGeneration("done", g);
        }
        store.stop();
        return 0;
    }
    TForm1 window(nullptr, EmptyDictionaries());
    window.Session->Ask = [](const QString &, const QStringList &) { return 0; };
    if (scenario == u"save"_qs) {
        const QString path = root + u"/buch.txt"_qs;
        if (!window.Session->openFile(path))
            return 2;
        for (int g = 1; g <= Generations; ++g) {
            FillDocument(*window.RichEdit1->document(), g, paragraphs);
            keep(g, EncodeBookFile(BookMarkup(*window.RichEdit1->document())));
            MarkGeneration("begin", g);
            if (!window.Session->saveFile(path))
                return 3;
            MarkGeneration("done", g);
        }
        return 0;
    }
    if (scenario == u"save-failing-sync"_qs) {
        // Every sync fails: each save must say so and leave the book unsaved.
        const QString path = root + u"/buch.txt"_qs;
        if (!window.Session->openFile(path))
            return 2;
        for (int g = 1; g <= Generations; ++g) {
            FillDocument(*window.RichEdit1->document(), g, paragraphs);
            keep(g, EncodeBookFile(BookMarkup(*window.RichEdit1->document())));
            if (window.Session->saveFile(path) || !window.RichEdit1->document()->isModified())
                return 3;
        }
        return 0;
    }
    if (scenario == u"adopt-failing-sync"_qs) {
        // The adopted copy goes only once a copy of this editor is on disk, which never is.
        QSignalSpy written(window.Session->recovery(), &RecoveryStore::written);
        window.Session->startRecovery(root + u"/zustand"_qs);
        if (!written.wait(10000) || written.last().at(0).toBool())
            return 2;
        QCoreApplication::processEvents();
        for (int g = 1; g <= Generations; ++g) {
            FillDocument(*window.RichEdit1->document(), 10 + g, paragraphs);
            keep(g, EncodeRecoveryBook(ReadRecoveryBook(*window.RichEdit1->document())));
            window.Session->copyAndWait();
            QCoreApplication::processEvents();
        }
        window.Session->finish();
        return 0;
    }
    if (scenario == u"adopt"_qs) {
        QSignalSpy written(window.Session->recovery(), &RecoveryStore::written);
        MarkGeneration("begin", 1);
        window.Session->startRecovery(root + u"/zustand"_qs);
        if (!written.wait(10000) || !written.last().at(0).toBool())
            return 2;
        // The adopted slot goes once the answer to the first copy arrives.
        QCoreApplication::processEvents();
        keep(1, EncodeRecoveryBook(ReadRecoveryBook(*window.RichEdit1->document())));
        MarkGeneration("done", 1);
        for (int g = 2; g <= Generations; ++g) {
            FillDocument(*window.RichEdit1->document(), 10 + g, paragraphs);
            keep(g, EncodeRecoveryBook(ReadRecoveryBook(*window.RichEdit1->document())));
            MarkGeneration("begin", g);
            window.Session->copyAndWait();
            MarkGeneration("done", g);
        }
        window.Session->finish();
        return 0;
    }
    return 1;
}

// The recorded file system: names (files and folders) pointing at files, each file's bytes.
struct Operation {
    enum Kind { Create, Write, Truncate, Rename, Unlink, MakeFolder, RemoveFolder };
    Operation(Kind k, QString p, QString t, int f, qint64 o, QByteArray d = {})
        : kind(k), path(std::move(p)), target(std::move(t)), file(f), offset(o), data(std::move(d))
    {
    }
    Kind kind;
    QString path;
    QString target;   // Rename: the new name
    int file = -1;    // Create, Write, Truncate, Rename
    qint64 offset = 0;
    QByteArray data;
    // How many operations had happened when it became durable (the sync came after the
    // operation with this number less one); never: the maximum.
    qsizetype durableAt = std::numeric_limits<qsizetype>::max();
    // Folders still to be synced, for names.
    QSet<QString> folders;
};

struct Recording {
    QString root;
    QList<QByteArray> initialFiles;                 // by file number
    std::map<QString, int> initialNames;            // relative path -> file
    std::set<QString> initialFolders;
    QList<Operation> operations;
    std::map<QString, qsizetype> marks;             // text -> operations before it
    int files = 0;
};

QString Parent(const QString &path)
{
    return path.left(path.lastIndexOf(u'/'));
}

// `before` holds the state before the run, which the record names `root`.
bool ParseRecord(const QString &before, const QString &root, const QString &logPath, Recording &record, QString &error)
{
    record.root = root;
    // The state before the run, all of it durable.
    std::map<QString, int> live;
    std::set<QString> liveFolders{root};
    QDirIterator it(before, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = root + it.next().mid(before.size());
        if (it.fileInfo().isDir()) {
            liveFolders.insert(path);
        } else {
            record.initialFiles.append(ReadAll(it.filePath()));
            live[path] = record.files++;
        }
    }
    record.initialNames = live;
    record.initialFolders = liveFolders;

    struct Descriptor {
        int file = -1;
        QString folder;
    };
    std::map<int, Descriptor> descriptors;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly)) {
        error = u"no record"_qs;
        return false;
    }
    const auto hexPath = [](const QByteArray &field) { return QString::fromUtf8(QByteArray::fromHex(field)); };
    const auto entry = [&](Operation op, const QStringList &folders) {
        for (const QString &folder : folders)
            op.folders.insert(folder);
        record.operations.append(std::move(op));
    };
    while (!log.atEnd()) {
        const QByteArray line = log.readLine().chopped(1);
        const QList<QByteArray> f = line.split('\t');
        const QByteArray &op = f[0];
        const qsizetype now = record.operations.size();
        if (op == "mark") {
            record.marks[QString::fromLatin1(f[1])] = now;
        } else if (op == "open") {
            const int fd = f[1].toInt();
            const int flags = f[2].toInt();
            const QString path = hexPath(f[3]);
            Descriptor d;
            if ((flags & O_TMPFILE) == O_TMPFILE) {
                d.file = record.files++;
                record.initialFiles.append(QByteArray());
                // Not in the first state: an unnamed file with no bytes.
                record.initialFiles.back() = QByteArray();
            } else if (liveFolders.count(path) || (flags & O_DIRECTORY)) {
                d.folder = path;
            } else if (live.count(path)) {
                d.file = live[path];
                if (flags & O_TRUNC)
                    record.operations.append({Operation::Truncate, path, {}, d.file, 0});
            } else {
                d.file = record.files++;
                record.initialFiles.append(QByteArray());
                live[path] = d.file;
                entry({Operation::Create, path, {}, d.file, 0}, {Parent(path)});
            }
            descriptors[fd] = d;
        } else if (op == "write" || op == "trunc") {
            const auto d = descriptors.find(f[1].toInt());
            if (d == descriptors.end() || d->second.file < 0)
                continue;
            if (op == "write")
                record.operations.append({Operation::Write, {}, {}, d->second.file, f[2].toLongLong(), QByteArray::fromHex(f[3])});
            else
                record.operations.append({Operation::Truncate, {}, {}, d->second.file, f[2].toLongLong()});
        } else if (op == "sync") {
            const auto d = descriptors.find(f[1].toInt());
            if (d == descriptors.end())
                continue;
            for (Operation &earlier : record.operations) {
                if (earlier.durableAt <= now)
                    continue;
                if (d->second.file >= 0 && (earlier.kind == Operation::Write || earlier.kind == Operation::Truncate)
                    && earlier.file == d->second.file)
                    earlier.durableAt = now;
                if (!d->second.folder.isEmpty() && earlier.folders.remove(d->second.folder) && earlier.folders.isEmpty())
                    earlier.durableAt = now;
            }
        } else if (op == "close") {
            descriptors.erase(f[1].toInt());
        } else if (op == "rename") {
            const QString from = hexPath(f[1]);
            const QString to = hexPath(f[2]);
            if (liveFolders.count(from)) {
                error = u"folder renamed: not modelled"_qs;
                return false;
            }
            const int file = live.count(from) ? live[from] : -1;
            live.erase(from);
            live[to] = file;
            entry({Operation::Rename, from, to, file, 0}, {Parent(from), Parent(to)});
        } else if (op == "link") {
            const QString from = hexPath(f[1]);
            const QString to = hexPath(f[2]);
            int file = -1;
            if (from.startsWith(u"/proc/self/fd/"_qs)) {
                const auto d = descriptors.find(from.mid(14).toInt());
                file = d == descriptors.end() ? -1 : d->second.file;
            } else if (live.count(from)) {
                file = live[from];
            }
            if (file < 0) {
                error = u"link of an unknown file"_qs;
                return false;
            }
            live[to] = file;
            entry({Operation::Create, to, {}, file, 0}, {Parent(to)});
        } else if (op == "unlink") {
            const QString path = hexPath(f[1]);
            live.erase(path);
            entry({Operation::Unlink, path, {}, -1, 0}, {Parent(path)});
        } else if (op == "mkdir") {
            const QString path = hexPath(f[1]);
            liveFolders.insert(path);
            entry({Operation::MakeFolder, path, {}, -1, 0}, {Parent(path)});
        } else if (op == "rmdir") {
            const QString path = hexPath(f[1]);
            liveFolders.erase(path);
            entry({Operation::RemoveFolder, path, {}, -1, 0}, {Parent(path)});
        }
    }
    return true;
}

// One state after a power cut.
struct State {
    std::map<QString, int> names;
    std::set<QString> folders;
    QList<QByteArray> files;
    QList<qsizetype> written;  // the last operation that wrote each file, for its time

    QByteArray fingerprint(const QString &root) const
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const QString &folder : folders)
            if (reachable(folder, root))
                hash.addData(folder.toUtf8() + '\0');
        for (const auto &[name, file] : names) {
            if (!reachable(Parent(name), root))
                continue;
            hash.addData(name.toUtf8() + '\1' + QByteArray::number(written[file]) + '\1');
            hash.addData(QCryptographicHash::hash(files[file], QCryptographicHash::Sha256));
        }
        return hash.result();
    }

    bool reachable(const QString &folder, const QString &root) const
    {
        for (QString at = folder; at.size() > root.size(); at = Parent(at)) {
            if (!folders.count(at))
                return false;
        }
        return true;
    }

    // Into `target`, which stands for the recorded root.
    bool materialize(const QString &root, const QString &target) const
    {
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        for (const QString &folder : folders) {
            if (reachable(folder, root) && !QDir().mkpath(target + folder.mid(root.size())))
                return false;
        }
        for (const auto &[name, file] : names) {
            if (!reachable(Parent(name), root))
                continue;
            const QString path = target + name.mid(root.size());
            QFile out(path);
            // Flushed first: a later write would set the time again.
            if (!out.open(QIODevice::WriteOnly) || out.write(files[file]) != files[file].size() || !out.flush()
                || !out.setFileTime(base.addSecs(written[file]), QFileDevice::FileModificationTime))
                return false;
        }
        return true;
    }
};

State Build(const Recording &record, qsizetype crash, const std::vector<bool> &chosen, qsizetype torn, qint64 cut)
{
    State state;
    state.names = record.initialNames;
    state.folders = record.initialFolders;
    state.files = record.initialFiles;
    state.written = QList<qsizetype>(record.files, -3600);
    for (qsizetype i = 0; i < qMin(crash, record.operations.size()); ++i) {
        const Operation &op = record.operations[i];
        if (op.durableAt >= crash && !chosen[size_t(i)] && i != torn)
            continue;
        switch (op.kind) {
        case Operation::Create:
            state.names[op.path] = op.file;
            break;
        case Operation::Write: {
            QByteArray &bytes = state.files[op.file];
            const QByteArray data = i == torn ? op.data.left(cut) : op.data;
            if (bytes.size() < op.offset + data.size())
                bytes.resize(op.offset + data.size(), '\0');
            bytes.replace(op.offset, data.size(), data);
            state.written[op.file] = i;
            break;
        }
        case Operation::Truncate:
            state.files[op.file].resize(op.offset, '\0');
            state.written[op.file] = i;
            break;
        case Operation::Rename:
            // Atomic: the name moves, the other name of the same file stays.
            if (op.file >= 0) {
                state.names[op.target] = op.file;
                if (auto at = state.names.find(op.path); at != state.names.end() && at->second == op.file)
                    state.names.erase(at);
            }
            break;
        case Operation::Unlink:
            state.names.erase(op.path);
            break;
        case Operation::MakeFolder:
            state.folders.insert(op.path);
            break;
        case Operation::RemoveFolder: {
            // Only an empty folder goes.
            const QString prefix = op.path + u'/';
            const bool empty = std::none_of(state.names.begin(), state.names.end(),
                                            [&](const auto &n) { return n.first.startsWith(prefix); })
                               && std::none_of(state.folders.begin(), state.folders.end(),
                                               [&](const QString &f) { return f.startsWith(prefix); });
            if (empty)
                state.folders.erase(op.path);
            break;
        }
        }
    }
    return state;
}

struct Exploration {
    qsizetype generated = 0;
    qsizetype checked = 0;
    qsizetype failed = 0;  // the first ten are kept in failures
    QStringList failures;
};

// Every state of every crash point, each distinct one handed to `check` with the crash point.
std::pair<int, int> Allowed(const Recording &record, qsizetype crash);

template<typename Check>
void Explore(const Recording &record, Exploration &result, Check check)
{
    QSet<QByteArray> seen;
    const auto visit = [&](qsizetype crash, const State &state) {
        ++result.generated;
        // The same files may be checked again against other generations.
        const auto [durable, begun] = Allowed(record, crash);
        const QByteArray print = state.fingerprint(record.root) + char('0' + durable) + char('0' + begun);
        if (seen.contains(print))
            return;
        seen.insert(print);
        ++result.checked;
        if (const QString failure = check(crash, state); !failure.isEmpty() && ++result.failed <= 10)
            result.failures.append(QStringLiteral("nach Operation %1: %2").arg(crash).arg(failure));
    };
    const qsizetype count = record.operations.size();
    // Crash point c: the first c operations happened, and the syncs and marks before the c-th
    // (c = count + 1: after the last sync).
    for (qsizetype crash = 0; crash <= count + 1; ++crash) {
        std::vector<qsizetype> free;
        for (qsizetype i = 0; i < qMin(crash, count); ++i) {
            if (record.operations[i].durableAt >= crash)
                free.push_back(i);
        }
        std::vector<std::vector<bool>> choices;
        const auto choice = [&](auto pick) {
            std::vector<bool> chosen(size_t(count), false);
            for (size_t j = 0; j < free.size(); ++j)
                chosen[size_t(free[j])] = pick(j);
            choices.push_back(std::move(chosen));
        };
        if (free.size() <= size_t(MaxFreeOperations)) {
            for (quint64 mask = 0; mask < (quint64(1) << free.size()); ++mask)
                choice([mask](size_t j) { return (mask >> j) & 1; });
        } else {
            choice([](size_t) { return false; });
            choice([](size_t) { return true; });
            for (size_t k = 0; k < free.size(); ++k) {
                choice([k](size_t j) { return j != k; });
                choice([k](size_t j) { return j == k; });
            }
        }
        for (const auto &chosen : choices)
            visit(crash, Build(record, crash, chosen, -1, 0));
        // Cut writes, one at a time.
        for (const qsizetype w : free) {
            const Operation &op = record.operations[w];
            if (op.kind != Operation::Write)
                continue;
            for (qint64 cut = Block - op.offset % Block; cut < op.data.size(); cut += Block) {
                std::vector<bool> before(size_t(count), false);
                std::vector<bool> all(size_t(count), false);
                for (const qsizetype j : free) {
                    before[size_t(j)] = j < w;
                    all[size_t(j)] = j != w;
                }
                visit(crash, Build(record, crash, before, w, cut));
                visit(crash, Build(record, crash, all, w, cut));
            }
        }
    }
}

// The generations a crash after `crash` operations may show: from the last one made
// durable to the last one begun.
std::pair<int, int> Allowed(const Recording &record, qsizetype crash)
{
    int durable = 0;
    int begun = 0;
    for (int g = 1; g <= Generations; ++g) {
        const auto done = record.marks.find(QStringLiteral("done %1").arg(g));
        const auto begin = record.marks.find(QStringLiteral("begin %1").arg(g));
        if (done != record.marks.end() && done->second < crash)
            durable = g;
        if (begin != record.marks.end() && begin->second < crash)
            begun = g;
    }
    return {durable, qMax(durable, begun)};
}

} // namespace

class TestCrashStates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recoveryCopies();
    void savedBookFile();
    void startAdoptsAndSetsAside();
    // The same protocols on a disk whose every fdatasync fails.
    void savedBookFileFailingSync();
    void startAdoptsFailingSync();

private:
    // Runs the protocol in a child under the recording layer.
    bool record(const QString &scenario, QTemporaryDir &work, Recording &record, Expected &expected,
                const QString &failingSync = QString());
    void report(const char *what, const Exploration &result);
};

void TestCrashStates::initTestCase()
{
    QVERIFY2(QFileInfo::exists(QStringLiteral(BUCH_FSRECORD)), BUCH_FSRECORD);
}

bool TestCrashStates::record(const QString &scenario, QTemporaryDir &work, Recording &record, Expected &expected,
                             const QString &failingSync)
{
    const QString root = work.filePath(u"wurzel"_qs);
    const QString side = work.filePath(u"fassungen"_qs);
    const QString log = work.filePath(u"protokoll"_qs);
    if (!QDir().mkpath(side))
        return false;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LD_PRELOAD"_qs, QStringLiteral(BUCH_FSRECORD));
    env.insert(u"FSRECORD_ROOT"_qs, root);
    env.insert(u"FSRECORD_LOG"_qs, log);
    env.insert(u"XDG_CONFIG_HOME"_qs, work.filePath(u"config"_qs));
    if (!failingSync.isEmpty())
        env.insert(u"FSRECORD_FAIL_SYNC"_qs, failingSync);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--record"_qs, scenario, root, side});
    if (!child.waitForFinished(300000) || child.exitCode() != 0) {
        qWarning() << "recording" << scenario << "failed:" << child.exitCode();
        return false;
    }
    QString error;
    if (!ParseRecord(root + u".vorher"_qs, root, log, record, error)) {
        qWarning() << error;
        return false;
    }
    if (qEnvironmentVariableIsSet("BUCH_CRASH_DUMP")) {
        for (const Operation &op : record.operations)
            qInfo() << op.kind << op.path << op.target << op.file << op.offset << op.data.size() << op.durableAt << op.folders;
        qInfo() << record.marks;
        qInfo() << record.initialNames;
        for (const QByteArray &f : record.initialFiles)
            qInfo() << f.size() << f.left(60);
        for (int g = 0; g <= Generations; ++g)
            qInfo() << g << ReadAll(QStringLiteral("%1/%2").arg(side).arg(g)).left(60);
    }
    for (int g = 0; g <= Generations; ++g) {
        const QByteArray bytes = ReadAll(QStringLiteral("%1/%2").arg(side).arg(g));
        expected.files.append(bytes);
        expected.books.append(DecodeRecoveryBook(bytes).book);
    }
    return true;
}

void TestCrashStates::report(const char *what, const Exploration &result)
{
    qInfo("%s: %lld states generated, %lld distinct states checked, %lld failed", what,
          static_cast<long long>(result.generated), static_cast<long long>(result.checked),
          static_cast<long long>(result.failed));
    for (const QString &failure : result.failures)
        qWarning("%s", qPrintable(failure));
}

// The state before the run, copied aside: the child changes the root itself.
static bool Prepare(const QString &root, const std::function<bool(const QString &)> &fill)
{
    return QDir().mkpath(root) && fill(root) && QDir().mkpath(root + u".vorher"_qs) && fill(root + u".vorher"_qs);
}

void TestCrashStates::recoveryCopies()
{
    QTemporaryDir work;
    const QString root = work.filePath(u"wurzel"_qs);
    QVERIFY(Prepare(root, [](const QString &) { return true; }));
    Recording rec;
    Expected expected;
    QVERIFY(record(u"copies"_qs, work, rec, expected));
    QVERIFY(rec.operations.size() > 10);

    int state = 0;
    Exploration result;
    Explore(rec, result, [&](qsizetype crash, const State &s) -> QString {
        const QString target = work.filePath(QStringLiteral("zustand-%1").arg(++state));
        if (!s.materialize(rec.root, target))
            return u"state not written"_qs;
        const auto [durable, begun] = Allowed(rec, crash);
        TForm1 window(nullptr, EmptyDictionaries());
        window.Session->startRecovery(target + u"/zustand"_qs);
        const RecoveryBook shown = ReadRecoveryBook(*window.RichEdit1->document());
        const bool restored = window.Session->Note->text().contains(u"wiederhergestellt"_qs);
        QString failure;
        if (!restored && durable > 0)
            failure = QStringLiteral("kein Buch, obwohl Fassung %1 sicher war").arg(durable);
        else if (restored) {
            int match = -1;
            for (int g = qMax(durable, 1); g <= begun; ++g)
                if (SameBook(shown, expected.books[g]))
                    match = g;
            if (match < 0)
                failure = QStringLiteral("ein Buch, das keine der Fassungen %1 bis %2 ist").arg(durable).arg(begun);
        }
        window.Session->recovery()->stop();
        QDir(target).removeRecursively();
        return failure;
    });
    report("recovery copies", result);
    QVERIFY(result.checked > 0);
    QVERIFY2(result.failures.isEmpty(), qPrintable(result.failures.join(u'\n')));
}

void TestCrashStates::savedBookFile()
{
    QTemporaryDir work;
    const QString root = work.filePath(u"wurzel"_qs);
    // The book as it was before the saves: generation 0, on disk for good.
    QByteArray old;
    {
        QTextDocument document;
        FillDocument(document, 0, Paragraphs());
        old = EncodeBookFile(BookMarkup(document));
    }
    QVERIFY(Prepare(root, [&](const QString &at) { return WriteAll(at + u"/buch.txt"_qs, old); }));
    QVERIFY(QDir().mkpath(work.filePath(u"fassungen"_qs)));
    QVERIFY(WriteAll(work.filePath(u"fassungen/0"_qs), old));
    Recording rec;
    Expected expected;
    QVERIFY(record(u"save"_qs, work, rec, expected));

    int state = 0;
    Exploration result;
    TForm1 window(nullptr, EmptyDictionaries());
    Explore(rec, result, [&](qsizetype crash, const State &s) -> QString {
        const QString target = work.filePath(QStringLiteral("zustand-%1").arg(++state));
        if (!s.materialize(rec.root, target))
            return u"state not written"_qs;
        const auto [durable, begun] = Allowed(rec, crash);
        const QString path = target + u"/buch.txt"_qs;
        const QByteArray bytes = ReadAll(path);
        int match = -1;
        for (int g = durable; g <= begun; ++g)
            if (bytes == expected.files[g])
                match = g;
        QString failure;
        if (!QFileInfo::exists(path))
            failure = u"die Buchdatei fehlt"_qs;
        else if (match < 0)
            failure = QStringLiteral("die Datei (%1 Bytes) ist keine der Fassungen %2 bis %3 ganz").arg(bytes.size()).arg(durable).arg(begun);
        else if (!window.Session->openFile(path))
            failure = u"die Datei lässt sich nicht öffnen"_qs;
        else if (EncodeBookFile(BookMarkup(*window.RichEdit1->document())) != bytes)
            failure = u"das geöffnete Buch ist nicht die gespeicherte Fassung"_qs;
        QDir(target).removeRecursively();
        return failure;
    });
    report("saved book file", result);
    QVERIFY(result.checked > 0);
    QVERIFY2(result.failures.isEmpty(), qPrintable(result.failures.join(u'\n')));
}

// The copy a closed editor left: the first version of the book, of a later generation.
static RecoveryBook ClosedEditorsBook()
{
    QTextDocument document;
    FillDocument(document, 0, Paragraphs());
    RecoveryBook book = ReadRecoveryBook(document);
    book.generation = 5;
    return book;
}

void TestCrashStates::startAdoptsAndSetsAside()
{
    QTemporaryDir work;
    const QString root = work.filePath(u"wurzel"_qs);
    // A closed editor's copy and another one's copy that cannot be read.
    const RecoveryBook adopted = ClosedEditorsBook();
    const auto fill = [&](const QString &at) {
        return QDir().mkpath(at + u"/zustand/tot"_qs) && QDir().mkpath(at + u"/zustand/kaputt"_qs)
               && WriteAll(at + u"/zustand/tot/kopie-1"_qs, EncodeRecoveryBook(adopted))
               && WriteAll(at + u"/zustand/kaputt/kopie-0"_qs, Garbage.toUtf8());
    };
    QVERIFY(Prepare(root, fill));
    QVERIFY(QDir().mkpath(work.filePath(u"fassungen"_qs)));
    QVERIFY(WriteAll(work.filePath(u"fassungen/0"_qs), EncodeRecoveryBook(adopted)));
    Recording rec;
    Expected expected;
    QVERIFY(record(u"adopt"_qs, work, rec, expected));
    QVERIFY(SameBook(expected.books[1], adopted));

    int state = 0;
    Exploration result;
    Explore(rec, result, [&](qsizetype crash, const State &s) -> QString {
        const QString target = work.filePath(QStringLiteral("zustand-%1").arg(++state));
        if (!s.materialize(rec.root, target))
            return u"state not written"_qs;
        const auto [durable, begun] = Allowed(rec, crash);
        TForm1 window(nullptr, EmptyDictionaries());
        window.Session->startRecovery(target + u"/zustand"_qs);
        const RecoveryBook shown = ReadRecoveryBook(*window.RichEdit1->document());
        QString failure;
        int match = -1;
        for (int g = durable; g <= begun; ++g)
            if (SameBook(shown, expected.books[g]))
                match = g;
        if (!window.Session->Note->text().contains(u"wiederhergestellt"_qs))
            failure = u"kein Buch zurück"_qs;
        else if (match < 0) {
            int other = -1;
            for (int g = 0; g <= Generations; ++g)
                if (SameBook(shown, expected.books[g]))
                    other = g;
            failure = QStringLiteral("ein Buch, das keine der Fassungen %1 bis %2 ist, sondern Fassung %3")
                          .arg(durable)
                          .arg(begun)
                          .arg(other);
            if (qEnvironmentVariableIsSet("BUCH_CRASH_DUMP")) {
                QDirIterator files(target, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                while (files.hasNext()) {
                    const QString f = files.next();
                    const RecoveryRead r = DecodeRecoveryBook(ReadAll(f));
                    qInfo() << f.mid(target.size()) << files.fileInfo().lastModified() << files.fileInfo().size() << r.status << r.book.generation << r.book.text.left(12);
                }
            }
        }
        // The unreadable copy is somewhere: where it was, or set aside.
        bool kept = false;
        QDirIterator it(target, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext() && !kept)
            kept = ReadAll(it.next()) == Garbage.toUtf8();
        if (!kept && failure.isEmpty())
            failure = u"die unlesbare Kopie ist gelöscht"_qs;
        window.Session->recovery()->stop();
        QDir(target).removeRecursively();
        return failure;
    });
    report("start adopting a copy", result);
    QVERIFY(result.checked > 0);
    QVERIFY2(result.failures.isEmpty(), qPrintable(result.failures.join(u'\n')));
}

void TestCrashStates::savedBookFileFailingSync()
{
    QTemporaryDir work;
    const QString root = work.filePath(u"wurzel"_qs);
    QByteArray old;
    {
        QTextDocument document;
        FillDocument(document, 0, Paragraphs());
        old = EncodeBookFile(BookMarkup(document));
    }
    QVERIFY(Prepare(root, [&](const QString &at) { return WriteAll(at + u"/buch.txt"_qs, old); }));
    QVERIFY(QDir().mkpath(work.filePath(u"fassungen"_qs)));
    QVERIFY(WriteAll(work.filePath(u"fassungen/0"_qs), old));
    Recording rec;
    Expected expected;
    // The child fails unless every save reported its failure.
    QVERIFY(record(u"save-failing-sync"_qs, work, rec, expected, u"fdatasync"_qs));

    int state = 0;
    Exploration result;
    Explore(rec, result, [&](qsizetype, const State &s) -> QString {
        const QString target = work.filePath(QStringLiteral("zustand-%1").arg(++state));
        if (!s.materialize(rec.root, target))
            return u"state not written"_qs;
        // No save was said to be done: whatever the disk kept, the old file is there whole.
        const QByteArray bytes = ReadAll(target + u"/buch.txt"_qs);
        QDir(target).removeRecursively();
        return bytes == old ? QString() : QStringLiteral("die Datei (%1 Bytes) ist nicht mehr die alte").arg(bytes.size());
    });
    report("saved book file, failing sync", result);
    QVERIFY(result.checked > 0);
    QVERIFY2(result.failures.isEmpty(), qPrintable(result.failures.join(u'\n')));
}

void TestCrashStates::startAdoptsFailingSync()
{
    QTemporaryDir work;
    const QString root = work.filePath(u"wurzel"_qs);
    const RecoveryBook adopted = ClosedEditorsBook();
    const auto fill = [&](const QString &at) {
        return QDir().mkpath(at + u"/zustand/tot"_qs) && WriteAll(at + u"/zustand/tot/kopie-1"_qs, EncodeRecoveryBook(adopted));
    };
    QVERIFY(Prepare(root, fill));
    QVERIFY(QDir().mkpath(work.filePath(u"fassungen"_qs)));
    QVERIFY(WriteAll(work.filePath(u"fassungen/0"_qs), EncodeRecoveryBook(adopted)));
    Recording rec;
    Expected expected;
    // The child fails unless its first copy was reported as not written.
    QVERIFY(record(u"adopt-failing-sync"_qs, work, rec, expected, u"fdatasync"_qs));

    int state = 0;
    Exploration result;
    Explore(rec, result, [&](qsizetype, const State &s) -> QString {
        const QString target = work.filePath(QStringLiteral("zustand-%1").arg(++state));
        if (!s.materialize(rec.root, target))
            return u"state not written"_qs;
        // No copy of the new editor ever reached the disk: the adopted one must still be there.
        TForm1 window(nullptr, EmptyDictionaries());
        window.Session->startRecovery(target + u"/zustand"_qs);
        QString failure;
        if (!window.Session->Note->text().contains(u"wiederhergestellt"_qs))
            failure = u"kein Buch zurück"_qs;
        else if (!SameBook(ReadRecoveryBook(*window.RichEdit1->document()), adopted))
            failure = u"nicht das übernommene Buch"_qs;
        window.Session->recovery()->stop();
        QDir(target).removeRecursively();
        return failure;
    });
    report("start adopting a copy, failing sync", result);
    QVERIFY(result.checked > 0);
    QVERIFY2(result.failures.isEmpty(), qPrintable(result.failures.join(u'\n')));
}

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--record") == 0)
        return Record(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    TestCrashStates test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashstates.moc"
