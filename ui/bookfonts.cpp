#include "bookfonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace {

// Font files the system's font search does not see, registered for this program alone.
void RegisterFontFiles()
{
#ifdef Q_OS_WIN
    // Windows has the display fonts but Daedric; its substitute comes beside the program.
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    for (const QString &file : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(folder.filePath(file));
#else
    // fonts-wine ships a Tahoma of its own, outside the folders fontconfig searches. It is
    // registered under the name itself, so only where none is installed.
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        return;
    for (const QString &file : {QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"),
                                QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf")}) {
        if (QFile::exists(file))
            QFontDatabase::addApplicationFont(file);
    }
#endif
}

} // namespace

void InstallBookFontSubstitutes()
{
    // Substitutes are tried only when the named family itself is missing, so an author who
    // has the real fonts sees them.
    // Lato's black weight has a family name of its own, so no weight enters the document
    // (fonts-lato).
    QFont::insertSubstitution(QStringLiteral("Arial Black"), QStringLiteral("Lato Black"));
    // A blackletter face: a Daedric paragraph is recognisable at a glance (fonts-blankenburg).
    QFont::insertSubstitution(QStringLiteral("Daedric"), QStringLiteral("Blankenburg_UNZ1A"));
    RegisterFontFiles();
}
