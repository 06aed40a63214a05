#pragma once

#include "bookstyle.h"

#include <QColor>
#include <QString>
#include <QTextFormat>

class QTextCharFormat;
class QTextDocument;

// Conversions at the edge between the rich-text pane and the book's own values.
TColor ToTColor(const QColor &color);
QColor ToQColor(TColor color);
TAlignment ToTAlignment(Qt::Alignment alignment);
Qt::Alignment ToQtAlignment(TAlignment alignment);

// The face name a character format reports; text in the default format reads as the
// document's default family.
QString FaceName(const QTextCharFormat &format, const QString &defaultFamily);
// The text colour a character format reports; no colour set reads as clWindowText.
TColor TextColor(const QTextCharFormat &format);

// The whole book markup of a document: one line per paragraph, the last paragraph left
// out when it is empty. Reads blocks and fragments directly and never moves a cursor.
QString BookMarkup(const QTextDocument &document);
