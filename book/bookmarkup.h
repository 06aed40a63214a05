#pragma once

#include "bookstyle.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// One line of book markup, without a line end. Empty text gives "<BR>".
QString FormatBookLine(QStringView text, QStringView fontName, int alignment, TColor color);

// Same line, appended to out; the export walk uses this to build the markup in one buffer.
void AppendBookLine(QString &out, QStringView text, QStringView fontName, int alignment, TColor color);

// The whole markup: every line followed by CR LF, nothing else.
QString JoinBookMarkup(const QStringList &lines);

inline constexpr QStringView BookLineEnd = u"\r\n";
