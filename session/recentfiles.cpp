#include "recentfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace {

constexpr QStringView RecentKey = u"ZuletztGeoeffnet";

QSettings Settings()
{
    return QSettings(RecentFilesConfigPath(), QSettings::IniFormat);
}

// Ten file names take a few kilobytes; a larger file is not ours to read whole.
constexpr qint64 MaxSettingsSize = 256 * 1024;
constexpr qsizetype MaxPathLength = 4096;

} // namespace

QString RecentFilesConfigPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/tessaryn-bucheditor.conf");
}

// Only a plain file of a sensible size reaches the settings reader, so a pipe, a folder or a
// huge file never blocks or floods the start.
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
    // Every line the settings writer writes ends with a line end: a file without one was cut.
    const QByteArray bytes = file.read(MaxSettingsSize + 1);
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) {
        list.problem = QStringLiteral("sie ist abgeschnitten");
        return list;
    }
    const QSettings settings = Settings();
    const QVariant value = settings.value(RecentKey.toString());
    if (settings.status() != QSettings::NoError || (settings.contains(RecentKey.toString()) && !value.isValid())) {
        list.problem = QStringLiteral("sie ist beschädigt");
        return list;
    }
    if (!value.isValid())
        return list;
    const auto type = value.metaType().id();
    if (type != QMetaType::QString && type != QMetaType::QStringList) {
        list.problem = QStringLiteral("sie ist beschädigt");
        return list;
    }
    const QStringList files = value.toStringList();
    for (const QString &name : files) {
        const bool fit = !name.isEmpty() && name.size() <= MaxPathLength && QDir::isAbsolutePath(name)
                         && std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x20; });
        if (!fit || list.files.size() >= MaxRecentFiles || list.files.contains(name)) {
            list.problem = QStringLiteral("sie ist beschädigt");
            list.files.clear();
            return list;
        }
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

void WriteRecentFiles(const QStringList &files)
{
    const RecentList read = ReadRecentList();
    if (!read.problem.isEmpty()) {
        // The damaged list is dropped; a pipe or folder in its place is left alone.
        if (!read.replaceable || !QFile::remove(RecentFilesConfigPath()))
            return;
    }
    Settings().setValue(RecentKey.toString(), files);
}

void AddRecentFile(const QString &path)
{
    QStringList files = ReadRecentList().files;
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > MaxRecentFiles)
        files.removeLast();
    WriteRecentFiles(files);
}

void RemoveRecentFile(const QString &path)
{
    QStringList files = ReadRecentList().files;
    files.removeAll(path);
    WriteRecentFiles(files);
}
