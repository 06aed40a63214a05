#pragma once

#include "bookfile.h"

#include <QString>

// Texts of the session that more than one of its parts shows.

// A file name in German quotes, with the system's separators.
QString Quoted(const QString &path);
// How many recovery copies wait (`more`: besides the one just opened), or nothing when none does.
QString WaitingNote(qsizetype waiting, bool more = true);
// What became of a file that was not UTF-8, or nothing when it was.
QString EncodingNote(BookFileText::Encoding encoding);
// Said when an opened file held decomposed text, which the pane holds composed.
inline const QString ComposedNote =
    QStringLiteral("Zerlegte Zeichen der Datei (etwa „o“ und ein Trema statt „ö“) wurden zusammengesetzt, "
                   "wie das Spiel sie braucht; gespeichert wird das Buch so.");
