/*
 * Wraps a paragraph's text in the tags of one markup line and joins finished lines into a whole
 * markup. AppendOpening and AppendBookLine write into the caller's string, and the functions that
 * return a string build on them. Colours and fonts the tables lack get fixed codes, so both
 * attributes are filled in.
 */
#include "bookmarkup.h"

namespace {
constexpr QStringView DivOpen = u"<DIV ALIGN=\"";
constexpr QStringView FontOpen = u"\"><FONT COLOR=\"";
constexpr QStringView FaceOpen = u"\" FACE=\"";
constexpr QStringView TagClose = u"\">";
constexpr QStringView UnknownColorCode = u"000000";
constexpr QStringView UnknownFaceCode = u"1";

void AppendOpening(QString &out, QStringView fontName, int alignment, TColor color)
{
    out += DivOpen;
    out += BookAlignment[FindBookAlignment(alignment)].Keyword;
    out += FontOpen;
    out += BookColorCode(color);
    out += FaceOpen;
    out += BookFaceCode(fontName);
    out += TagClose;
}
} // namespace

QStringView BookColorCode(TColor color)
{
    const auto row = FindBookColor(color);
    return row ? BookColor[*row].ColorCode : UnknownColorCode;
}

QStringView BookFaceCode(QStringView fontName)
{
    const auto row = FindBookFont(fontName);
    return row ? BookFont[*row].FaceCode : UnknownFaceCode;
}

void AppendBookLine(QString &out, QStringView text, QStringView fontName, int alignment, TColor color)
{
    if (text.isEmpty()) {
        out += BookEmptyLine;
        return;
    }
    AppendOpening(out, fontName, alignment, color);
    // The text goes in unescaped: the reader keeps entities as literal text, so an escaped
    // character would come back as its entity.
    out += text;
    out += BookLineClose;
}

QString BookLineOpening(QStringView fontName, int alignment, TColor color)
{
    QString opening;
    AppendOpening(opening, fontName, alignment, color);
    return opening;
}

QString FormatBookLine(QStringView text, QStringView fontName, int alignment, TColor color)
{
    QString line;
    // The fixed tags take 37 characters before the text and 17 after it, leaving 13 for the
    // alignment keyword and the two codes.
    line.reserve(text.size() + 67);
    AppendBookLine(line, text, fontName, alignment, color);
    return line;
}

QString JoinBookMarkup(const QStringList &lines)
{
    QString out;
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + BookLineEnd.size();
    out.reserve(size);
    for (const QString &line : lines) {
        out += line;
        out += BookLineEnd;
    }
    return out;
}
