#include "commandline.h"

#include "sessiontexts.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

constexpr QStringView ProgramCommand = u"tessaryn-bucheditor";
// A command line that cannot be used, as other command-line programs report it.
constexpr int UsageError = 2;
// A start where no window can be shown.
constexpr int NoDisplayError = 1;
// Named one by one up to this many; beyond it the first few and a count.
constexpr qsizetype NamesInFull = 3;

// „a“, „a“ und „b“, „a“, „b“ und „c“, „a“, „b“ und 3 weitere.
QString NameList(const QStringList &names)
{
    QStringList quoted;
    const qsizetype shown = names.size() > NamesInFull ? NamesInFull - 1 : names.size();
    for (qsizetype i = 0; i < shown; ++i)
        quoted.append(Quoted(names.at(i)));
    const QString last = names.size() > shown ? QStringLiteral("%1 weitere").arg(names.size() - shown) : quoted.takeLast();
    return quoted.isEmpty() ? last : quoted.join(QStringLiteral(", ")) + QStringLiteral(" und ") + last;
}

#ifdef Q_OS_WIN
// A Windows program with a window has no console of its own: it writes to the one it was started
// from. A console takes the text as it is; a file or pipe gets it in the console's code page.
void Print(std::FILE *stream, const QString &text)
{
    const DWORD which = stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    HANDLE handle = GetStdHandle(which);
    const bool attached = AttachConsole(ATTACH_PARENT_PROCESS);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        handle = attached ? GetStdHandle(which) : nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // The parent's prompt is already shown: the text starts on a line of its own.
        const std::wstring wide = (u'\n' + text).toStdWString();
        WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
    const UINT codePage = attached ? GetConsoleOutputCP() : GetACP();
    const std::wstring wide = text.toStdWString();
    const int size = WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(std::size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), bytes.data(), size, nullptr, nullptr);
    WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}
#else
void Print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}
#endif

} // namespace

CommandLine ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    CommandLine line;
    const bool parsed = parser.parse(arguments);
    // Answered whatever stands beside them: the toolkit takes some of its options only on some
    // platforms (-display under X11), and leaves them in the arguments on the others.
    if (parser.isSet(help)) {
        line.action = CommandLine::Help;
        return line;
    }
    if (parser.isSet(version)) {
        line.action = CommandLine::Version;
        return line;
    }
    if (!parsed) {
        line.action = CommandLine::Error;
        QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty()) {
            // A value given to an option that takes none: the toolkit's own, German, text.
            line.error = parser.errorText();
            return line;
        }
        for (QString &name : unknown) {
            if (name.isEmpty()) {
                // "--=x" has no name before its value: the option is named as typed.
                const auto typed = std::find_if(arguments.cbegin() + qMin<qsizetype>(1, arguments.size()), arguments.cend(),
                                                [](const QString &argument) { return argument.startsWith(u"--="); });
                name = typed != arguments.cend() ? *typed : QStringLiteral("--=");
                continue;
            }
            name.prepend(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"));
        }
        line.error = (unknown.size() == 1 ? QStringLiteral("Die Option %1 gibt es nicht.")
                                          : QStringLiteral("Die Optionen %1 gibt es nicht."))
                         .arg(NameList(unknown));
        return line;
    }
    line.files = parser.positionalArguments();
    return line;
}

bool LacksDisplay(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        if (argument == "--")
            break;
        if (argument == "-platform" || argument == "-display")
            return false;
    }
    return true;
}

int AnswerNoDisplay()
{
    Print(stderr, QStringLiteral("%1: Keine grafische Anzeige gefunden (weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt); "
                                 "der Editor braucht eine.\n")
                      .arg(ProgramCommand));
    return NoDisplayError;
}

bool AsksForText(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        if (argument == "--")
            return false;
        if (argument == "-h" || argument == "--help" || argument == "-v" || argument == "--version")
            return true;
    }
    return false;
}

// Where to read on: Windows has no manual pages.
#ifdef Q_OS_WIN
constexpr QStringView MoreHelp =
    u"Mehr in der Anleitung: im Editor unter „Hilfe → Anleitung“ oder Anleitung.html neben dem Programm.";
#else
constexpr QStringView MoreHelp = u"Mehr unter „man tessaryn-bucheditor“ und im Editor unter „Hilfe → Anleitung“.";
#endif

QString HelpText()
{
    return QStringLiteral(
               "Aufruf: %1 [Optionen] [--] [Datei]\n"
               "\n"
               "Ein Editor für die Bücher des Rollenspiels Tessaryn. Er öffnet die genannte Buchdatei; wartet\n"
               "eine Sicherungskopie mit ungespeicherten Änderungen an ihr, erscheint stattdessen die Kopie.\n"
               "Von mehreren Dateien öffnet er nur die erste: ein Fenster hält ein Buch.\n"
               "\n"
               "Optionen:\n"
               "  -h, --help     diese Hilfe zeigen\n"
               "  -v, --version  die Version zeigen\n"
               "  --             Ende der Optionen: was folgt, ist ein Dateiname, auch wenn er mit „-“ beginnt\n"
               "\n"
               "Die üblichen Optionen von Qt-Programmen wie -platform NAME oder -style NAME gelten ebenfalls.\n"
               "%2\n")
        .arg(ProgramCommand, MoreHelp);
}

QString VersionText()
{
    // BUCH_VERSION must expand to a string literal, because QStringLiteral joins it with a prefix
    // at compile time.
    return QStringLiteral("Tessaryn Bucheditor %1\nLizenz: GNU GPL, Version 3 oder später (GPL-3.0-or-later).\n")
        .arg(QStringLiteral(BUCH_VERSION));
}

int AnswerCommandLine(const CommandLine &line)
{
    switch (line.action) {
    case CommandLine::Start:
        break;
    case CommandLine::Help:
        Print(stdout, HelpText());
        return 0;
    case CommandLine::Version:
        Print(stdout, VersionText());
        return 0;
    case CommandLine::Error:
        // All three texts go in with one arg() call, so a "%1" typed by the user inside the error
        // text is not taken for a placeholder.
        Print(stderr, QStringLiteral("%1: %2\n\n%3").arg(ProgramCommand, line.error, HelpText()));
        return UsageError;
    }
    return 0;
}

QString UnopenedFilesNote(const QStringList &files)
{
    // `files` holds the names after the first; NameList could not take an empty list.
    if (files.isEmpty())
        return QString();
    return QStringLiteral("Nur die erste Datei wird geöffnet, ein Buch zur Zeit; %1 nicht.").arg(NameList(files));
}
