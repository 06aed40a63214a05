#pragma once

#include "bookstyle.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// One line of book markup, without a line end. Empty text gives "<BR>".
QString FormatBookLine(QStringView text, QStringView fontName, int alignment, TColor color);

// Same line, appended to out.
void AppendBookLine(QString &out, QStringView text, QStringView fontName, int alignment, TColor color);

// The codes a line's opening writes for a colour and a font; what the table does not know is
// written as black and the first face.
QStringView BookColorCode(TColor color);
QStringView BookFaceCode(QStringView fontName);

// A non-empty line is its opening, its text and BookLineClose. The export walk builds each
// opening once per format instead of once per line.
QString BookLineOpening(QStringView fontName, int alignment, TColor color);
inline constexpr QStringView BookLineClose = u"</FONT></DIV><BR>";
inline constexpr QStringView BookEmptyLine = u"<BR>";

// The whole markup: every line followed by CR LF, nothing else.
QString JoinBookMarkup(const QStringList &lines);

inline constexpr QStringView BookLineEnd = u"\r\n";
