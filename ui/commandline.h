#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of the editor.
struct CommandLine {
    enum Action { Start, Help, Version, Error };
    Action action = Start;
    // The files named, as given; the editor opens the first.
    QStringList files;
    // Why the command line cannot be used, for Error.
    QString error;
};

// Reads the arguments the application object left, the program's name first: Qt's own
// options (-platform, -style, -display …) are gone by then. "--" ends the options; help and
// version are answered whatever else the arguments hold.
CommandLine ParseCommandLine(const QStringList &arguments);

// Whether the arguments, as the program got them, ask for help or the version, which needs
// no display.
bool AsksForText(int argc, char **argv);

// Whether no display is there for the window: no platform, X display or Wayland display given
// in the environment or the arguments.
bool LacksDisplay(int argc, char **argv);
// Says on standard error that the editor needs a display; returns the exit code.
int AnswerNoDisplay();

// Prints the answer to a command line that does not start the editor: help and version on
// standard output, an error with the usage on standard error. Returns the exit code.
int AnswerCommandLine(const CommandLine &line);

QString HelpText();
QString VersionText();

// The note for files named after the first, which the one book leaves unopened.
QString UnopenedFilesNote(const QStringList &files);
