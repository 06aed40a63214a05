#pragma once

#include <QStringList>

class TForm1;

// Shows the window and lets it paint before the book named on the command line (the first
// argument after the program) is read, so a long book never leaves a black window.
void ShowThenOpen(TForm1 &window, const QStringList &arguments);
