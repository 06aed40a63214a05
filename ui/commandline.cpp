#include "commandline.h"

#include "sessiontexts.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <cstdio>

namespace {

constexpr QStringView ProgramCommand = u"tessaryn-bucheditor";
// A command line that cannot be used, as other command-line programs report it.
constexpr int UsageError = 2;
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

void Print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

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
               "Mehr unter „man %1“.\n")
        .arg(ProgramCommand);
}

QString VersionText()
{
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
        Print(stderr, QStringLiteral("%1: %2\n\n%3").arg(ProgramCommand, line.error, HelpText()));
        return UsageError;
    }
    return 0;
}

QString UnopenedFilesNote(const QStringList &files)
{
    if (files.isEmpty())
        return QString();
    return QStringLiteral("Nur die erste Datei wird geöffnet, ein Buch zur Zeit; %1 nicht.").arg(NameList(files));
}
