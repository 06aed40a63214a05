#include "recentfiles.h"

#include "atomicfile.h"
#include "recoveryfolder.h"
#include "sessiontexts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <algorithm>

// The file keeps the layout of an INI file as earlier versions wrote it through the toolkit's
// settings class, so their lists still read. It is read here and not by that class, which turns
// some values into stored objects of any type and size: a damaged file could make it allocate
// gigabytes at start. Only the one key is read, as text.

namespace {

constexpr QStringView RecentKey = u"ZuletztGeoeffnet";

// Ten file names take a few kilobytes; a larger file is not ours to read whole.
constexpr qint64 MaxSettingsSize = 256 * 1024;
constexpr qsizetype MaxPathLength = 4096;

// The empty list, as the settings class wrote it.
constexpr QStringView EmptyList = u"@Invalid()";

bool FitsTheList(const QString &name)
{
    return !name.isEmpty() && name.size() <= MaxPathLength && QDir::isAbsolutePath(name)
           && std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x20; });
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A value's items: quotes keep commas and outer spaces, a backslash starts an escape, a comma
// outside quotes ends an item, and an item's unquoted trailing spaces are dropped.
struct IniValue {
    QStringList items;
    bool isList = false;
};

IniValue UnescapeValue(QByteArrayView raw)
{
    IniValue value;
    QString item;
    bool inQuotes = false;
    bool itemQuoted = false;
    qsizetype ownSpaces = 0;  // the item's text up to here is kept whole
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < raw.size() && IsSpace(raw[i]))
            ++i;
        ownSpaces = item.size();
    };
    const auto chopSpaces = [&] {
        if (itemQuoted)
            return;
        qsizetype end = item.size();
        while (end > ownSpaces && (item[end - 1] == u' ' || item[end - 1] == u'\t'))
            --end;
        item.truncate(end);
    };
    skipSpaces();
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\\') {
            if (++i >= raw.size())
                break;
            const char e = raw[i++];
            switch (e) {
            case 'a': item += u'\a'; break;
            case 'b': item += u'\b'; break;
            case 'f': item += u'\f'; break;
            case 'n': item += u'\n'; break;
            case 'r': item += u'\r'; break;
            case 't': item += u'\t'; break;
            case 'v': item += u'\v'; break;
            case '"': case '?': case '\'': case '\\': item += QLatin1Char(e); break;
            case 'x':
                if (i < raw.size() && HexDigit(raw[i]) >= 0) {
                    char16_t code = 0;
                    for (; i < raw.size() && HexDigit(raw[i]) >= 0; ++i)
                        code = char16_t((code << 4) + HexDigit(raw[i]));
                    item += QChar(code);
                }
                break;
            default:
                if (e >= '0' && e <= '7') {
                    char16_t code = char16_t(e - '0');
                    for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '7'; ++i)
                        code = char16_t((code << 3) + (raw[i] - '0'));
                    item += QChar(code);
                }
                // Any other escaped character is dropped.
                break;
            }
            ownSpaces = item.size();
        } else if (c == '"') {
            ++i;
            itemQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (c == ',' && !inQuotes) {
            chopSpaces();
            value.isList = true;
            value.items.append(item);
            item.clear();
            itemQuoted = false;
            ++i;
            skipSpaces();
        } else {
            qsizetype end = i + 1;
            while (end < raw.size() && raw[end] != '\\' && raw[end] != '"' && raw[end] != ',')
                ++end;
            item += QString::fromUtf8(raw.sliced(i, end - i));
            i = end;
        }
    }
    chopSpaces();
    value.items.append(item);
    return value;
}

// The key's value in the file's first section, up to a comment outside quotes. `damaged` when a
// line is no INI line or the value runs on to the next line.
struct RawValue {
    QByteArray bytes;
    bool found = false;
    bool damaged = false;
};

RawValue FindValue(QByteArray file)
{
    RawValue result;
    bool firstSection = true;
    file.replace('\r', '\n');
    for (const QByteArray &whole : file.split('\n')) {
        const QByteArray line = whole.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype end = line.indexOf(']');
            if (end < 0) {
                result.damaged = true;
                return result;
            }
            firstSection = line.sliced(1, end - 1).compare("General", Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) {
            result.damaged = true;
            return result;
        }
        if (!firstSection || line.first(equals).trimmed() != RecentKey.toLatin1())
            continue;
        const QByteArrayView rest = QByteArrayView(line).sliced(equals + 1);
        qsizetype end = 0;
        bool inQuotes = false;
        for (; end < rest.size(); ++end) {
            if (rest[end] == '\\') {
                if (++end == rest.size()) {
                    result.damaged = true;  // runs on to the next line
                    return result;
                }
            } else if (rest[end] == '"') {
                inQuotes = !inQuotes;
            } else if (rest[end] == ';' && !inQuotes) {
                break;
            }
        }
        result.bytes = rest.first(end).toByteArray();
        result.found = true;
    }
    return result;
}

// One name as the settings class wrote it: quoted where it holds a separator or outer spaces.
void AppendEscaped(QByteArray &out, const QString &name)
{
    QByteArray text;
    if (name.startsWith(u'@'))
        text += '@';
    for (const char c : name.toUtf8()) {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    const bool quoted = text.contains(';') || text.contains(',') || text.contains('=') || text.startsWith(' ')
                        || text.endsWith(' ');
    if (quoted)
        out += '"';
    out += text;
    if (quoted)
        out += '"';
}

QByteArray FileBytes(const QStringList &files)
{
    QByteArray out = "[General]\n" + RecentKey.toLatin1() + '=';
    if (files.isEmpty())
        out += EmptyList.toLatin1();
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (i > 0)
            out += ", ";
        AppendEscaped(out, files[i]);
    }
    out += '\n';
    return out;
}

// Every change reads the list anew and writes it whole; the lock keeps two editors from
// writing over each other's change.
class ListLock
{
public:
    ListLock() : m_lock(RecentListLockPath())
    {
        // The lock lies beside the file, whose folder may not be there yet.
        QDir().mkpath(QFileInfo(RecentFilesConfigPath()).absolutePath());
        // A lock file that is none is never waited on: the change is written without it.
        if (!SetAsideUnfitListLock().isEmpty() && !IsFitLockFile(RecentListLockPath()))
            return;
        m_lock.setStaleLockTime(10 * 1000);
        // A lock that cannot be had within two seconds is not worth a frozen window: the
        // change is written anyway.
        m_lock.tryLock(2 * 1000);
    }

private:
    QLockFile m_lock;
};

} // namespace

QString RecentListLockPath()
{
    return RecentFilesConfigPath() + QStringLiteral(".lock");
}

QString SetAsideUnfitListLock()
{
    const QString path = RecentListLockPath();
    if (IsFitLockFile(path))
        return QString();
    const QString aside = QStringLiteral("%1.beiseite-%2-%3")
                              .arg(path, KindOf(path),
                                   QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzz")));
    if (!RenameEntry(path, aside))
        return QStringLiteral("Die Sperrdatei %1 der Liste „Zuletzt geöffnet“ ist keine gewöhnliche Datei und lässt sich "
                              "nicht beiseitelegen; die Liste wird ohne sie geschrieben.")
            .arg(Quoted(path));
    SyncFolder(QFileInfo(path).absolutePath());
    return QStringLiteral("Die Sperrdatei %1 der Liste „Zuletzt geöffnet“ war keine gewöhnliche Datei und ist "
                          "beiseitegelegt als %2.")
        .arg(Quoted(path), Quoted(aside));
}

QString RecentFilesConfigPath()
{
#ifdef Q_OS_WIN
    // Windows' general configuration folder is %LOCALAPPDATA% itself: the file goes into the
    // editor's own folder there, beside its recovery copies.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
           + QStringLiteral("/tessaryn-bucheditor.conf");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/tessaryn-bucheditor.conf");
#endif
}

// Only a plain file of a sensible size is read, so a pipe, a folder or a huge file never
// blocks or floods the start.
RecentList ReadRecentList()
{
    RecentList list;
    const QString path = RecentFilesConfigPath();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return list;
    if (!info.isFile()) {
        list.problem = QStringLiteral("sie ist keine gewöhnliche Datei");
        list.replaceable = false;
        return list;
    }
    if (info.size() > MaxSettingsSize) {
        list.problem = QStringLiteral("sie ist zu groß");
        return list;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        list.problem = QStringLiteral("sie lässt sich nicht lesen");
        return list;
    }
    // Every line the list is written in ends with a line end: a file without one was cut.
    const QByteArray bytes = file.read(MaxSettingsSize + 1);
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) {
        list.problem = QStringLiteral("sie ist abgeschnitten");
        return list;
    }
    const RawValue raw = FindValue(bytes);
    const auto damaged = [&list] {
        list.problem = QStringLiteral("sie ist beschädigt");
        list.files.clear();
        return list;
    };
    if (raw.damaged)
        return damaged();
    if (!raw.found)
        return list;
    IniValue value = UnescapeValue(raw.bytes);
    if (!value.isList && value.items.constFirst() == EmptyList)
        return list;
    for (QString &name : value.items) {
        // A leading "@" marks a stored object, never a file name; "@@" stands for a plain "@".
        if (name.startsWith(u'@')) {
            if (!name.startsWith(u"@@"))
                return damaged();
            name.remove(0, 1);
        }
        if (!FitsTheList(name) || list.files.size() >= MaxRecentFiles || list.files.contains(name))
            return damaged();
        list.files.append(name);
    }
    return list;
}

QStringList ReadRecentFiles(QString *problem)
{
    RecentList list = ReadRecentList();
    if (problem)
        *problem = list.problem;
    return list.files;
}

namespace {

void WriteList(const RecentList &read, QStringList files)
{
    // A pipe or folder in the file's place is left alone; a damaged file goes, rights and all.
    if (!read.problem.isEmpty() && (!read.replaceable || !QFile::remove(RecentFilesConfigPath())))
        return;
    files.removeIf([](const QString &name) { return !FitsTheList(name); });
    files.removeDuplicates();
    while (files.size() > MaxRecentFiles)
        files.removeLast();
    const QString path = RecentFilesConfigPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteFileAtomically(path, FileBytes(files), FileRights::Kept);
}

} // namespace

void WriteRecentFiles(const QStringList &files)
{
    const ListLock lock;
    WriteList(ReadRecentList(), files);
}

void AddRecentFile(const QString &path)
{
    const ListLock lock;
    const RecentList read = ReadRecentList();
    QStringList files = read.files;
    files.removeAll(path);
    files.prepend(path);
    WriteList(read, files);
}

void RemoveRecentFile(const QString &path)
{
    const ListLock lock;
    const RecentList read = ReadRecentList();
    QStringList files = read.files;
    files.removeAll(path);
    WriteList(read, files);
}
