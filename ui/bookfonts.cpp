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
    // Substitutes are only tried when the named family itself is not found, so an author
    // who has the real fonts sees them.
    // A black weight with its own family name, so no weight is stored in the document (fonts-lato).
    QFont::insertSubstitution(QStringLiteral("Arial Black"), QStringLiteral("Lato Black"));
    // A blackletter face, recognisable at a glance (fonts-blankenburg).
    QFont::insertSubstitution(QStringLiteral("Daedric"), QStringLiteral("Blankenburg_UNZ1A"));
    if (!QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
        for (const QStringView file : TahomaFiles) {
            if (QFile::exists(file.toString()))
                QFontDatabase::addApplicationFont(file.toString());
        }
    }
}
