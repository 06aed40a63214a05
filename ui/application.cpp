#include "application.h"

#include "bookfonts.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>

#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
#if defined(__GLIBC__)
    // Large blocks (a book's text, its markup, the source pane's copy) are mapped on their own
    // and given back when freed. By default the C library raises that threshold to the size of
    // the last such block freed, after which blocks up to 32 MiB come from the heap, where a
    // growing one is copied and the room it leaves stays with the process: an export kept
    // about 20 MiB more of a 100,000-paragraph book that way.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // One heap for every thread: a book read on a worker (opening, importing) is freed into
    // that worker's heap otherwise, where the window's thread never reuses it, and an import
    // of a 100,000-paragraph book kept about 22 MiB more that way.
    mallopt(M_ARENA_MAX, 1);
#endif
    setDesktopFileName(QStringLiteral("org.tessaryn.bucheditor"));
    if (m_qtTranslator.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                            QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&m_qtTranslator);
    InstallBookFontSubstitutes();
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        showError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showError(QStringLiteral("Unbekannter Fehler"));
    }
    return false;
}

void Application::showError(const QString &text)
{
    QMessageBox::critical(activeWindow(), applicationName(), text);
}
