#pragma once

// The game's display fonts are rarely installed on Linux, and the system's own fallback
// draws three of the five book fonts in one face. Where a display font is missing, the
// pane draws a chosen substitute from a Debian font package (on Windows, from the program's
// own fonts folder) instead; the document keeps the display-font names. Call once, after
// the application object exists.
void InstallBookFontSubstitutes();
