#pragma once

#include <QString>
#include <QStringList>

// The recent-file list, the one setting the editor keeps, in its config file.
constexpr int MaxRecentFiles = 10;

// The list as the config file holds it, or why it cannot be used.
struct RecentList {
    QStringList files;
    QString problem;
    // The file may be replaced by a fresh one.
    bool replaceable = true;
};

QString RecentFilesConfigPath();
QString RecentListLockPath();
// A lock file of the list that is none (a pipe, a link, a folder, a huge file) is set aside,
// never waited on or read. Returns the note for the author, empty when the lock was fit.
QString SetAsideUnfitListLock();
RecentList ReadRecentList();
// The recent-file list the config file holds; `problem` says why it was dropped, if it was.
QStringList ReadRecentFiles(QString *problem);
// Writes the list; a damaged config file is dropped first, a pipe or folder in its place left alone.
void WriteRecentFiles(const QStringList &files);
// The file at the head of the list, once, the list cut at its length.
void AddRecentFile(const QString &path);
void RemoveRecentFile(const QString &path);
