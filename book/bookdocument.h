#pragma once

#include "bookstyle.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QTextFormat>

class QTextBlock;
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
// Uses the document's ParagraphFormatIndex when it has one.
QString BookMarkup(const QTextDocument &document);

// Keeps, in each paragraph's block user state, the index of the character format at the
// paragraph's first position and whether the whole paragraph has that format, brought up to
// date on every change of the document. Finding that format otherwise means searching the
// document's fragment tree once per paragraph, which costs the export about three times all
// its other work, while a change touches only a few paragraphs. Made a child of the
// document; nothing else may set the user states.
class ParagraphFormatIndex : public QObject
{
    Q_OBJECT

public:
    explicit ParagraphFormatIndex(QTextDocument *document);

    // The document's index, or nullptr.
    static const ParagraphFormatIndex *of(const QTextDocument &document);

    // For a non-empty paragraph of an indexed document: the format index of its first
    // character, or -1 when the block has no entry (then search its fragments).
    static int firstFormat(const QTextBlock &block);
    // Whether every character of a paragraph with an entry has its first character's format.
    static bool isUniform(const QTextBlock &block);

private:
    void update(int from, int charsRemoved, int charsAdded);
};
