#pragma once

#include <QString>
#include <QStringList>

class TForm1;

// Shows the window and lets it paint before the book is there: the recovery copy in
// `recoveryFolder` (none when empty) is restored and the first of `files` (named on the
// command line) read only after its first frame, behind a busy cursor, so a long book never
// leaves a black window. The window holds one book: a note names the other files.
void ShowThenOpen(TForm1 &window, const QStringList &files, const QString &recoveryFolder = QString());
