#include "bookfonts.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace {

// fonts-wine ships a Tahoma of its own, outside the folders fontconfig searches.
constexpr QStringView TahomaFiles[] = {u"/usr/share/wine/fonts/tahoma.ttf", u"/usr/share/wine/fonts/tahomabd.ttf"};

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
    // The Tahoma is registered under the name itself, so only where none is installed.
    if (!QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
        for (const QStringView file : TahomaFiles) {
            if (QFile::exists(file.toString()))
                QFontDatabase::addApplicationFont(file.toString());
        }
    }
}
