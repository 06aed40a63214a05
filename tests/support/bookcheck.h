#pragma once

// Checks, written apart from the export code, that a markup mirrors a document and that
// the edit pane holds only what the markup can carry. Each returns an empty string when
// all holds, otherwise what differs. Used by the fuzz targets and the hostile-input test.

#include "bookstyle.h"

#include <QBrush>
#include <QFont>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextOption>

namespace bookcheck {

inline QString Shorten(QStringView text)
{
    constexpr qsizetype Keep = 120;
    QString out = text.left(Keep).toString();
    if (text.size() > Keep)
        out += QChar(0x2026);
    for (QChar &c : out) {
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
    }
    return out;
}

inline QStringView AlignmentKeyword(int alignment)
{
    for (const BookAlignmentRow &row : BookAlignment) {
        if (row.Alignment == alignment)
            return row.Keyword;
    }
    return u"RIGHT";
}

inline QStringView ColorCode(TColor color)
{
    for (const BookColorRow &row : BookColor) {
        if (row.DisplayColor == color)
            return row.ColorCode;
    }
    return u"000000";
}

inline QStringView FaceCode(QStringView face)
{
    for (const BookFontRow &row : BookFont) {
        if (row.DisplayFont == face)
            return row.FaceCode;
    }
    return u"1";
}

// The line the markup must hold for one paragraph and its attributes.
inline QString ExpectedLine(QStringView text, QStringView face, int alignment, TColor color)
{
    if (text.isEmpty())
        return QStringLiteral("<BR>");
    QString line;
    for (const QStringView piece : {QStringView(u"<DIV ALIGN=\""), AlignmentKeyword(alignment),
                                    QStringView(u"\"><FONT COLOR=\""), ColorCode(color), QStringView(u"\" FACE=\""),
                                    FaceCode(face), QStringView(u"\">"), text, QStringView(u"</FONT></DIV><BR>")})
        line += piece;
    return line;
}

// Splits a markup into its lines; every line must end with CR LF, and no line may hold
// another line break.
inline QString SplitMarkup(const QString &markup, QStringList &lines)
{
    lines.clear();
    if (markup.isEmpty())
        return {};
    if (!markup.endsWith(u"\r\n"))
        return QStringLiteral("markup does not end with CR LF");
    lines = markup.chopped(2).split(QStringLiteral("\r\n"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        for (const QChar c : lines[i]) {
            if (c == u'\r' || c == u'\n')
                return QStringLiteral("line %1 holds a lone CR or LF: %2").arg(i).arg(Shorten(lines[i]));
        }
    }
    return {};
}

struct ParagraphAttributes {
    QString face;
    TColor color;
    int alignment;
};

// Attributes at a paragraph's first position, read from the block's format ranges (not
// the way the export reads them).
inline ParagraphAttributes AttributesAt(const QTextBlock &block, const QString &defaultFamily)
{
    QTextCharFormat format;
    for (const QTextLayout::FormatRange &range : block.textFormats()) {
        if (range.start == 0) {
            format = range.format;
            break;
        }
    }
    ParagraphAttributes attributes{defaultFamily, clWindowText, taLeftJustify};
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty())
        attributes.face = families.constFirst();
    if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush) {
        const QRgb rgb = format.foreground().color().rgb();
        attributes.color = TColor(qRed(rgb)) | TColor(qGreen(rgb)) << 8 | TColor(qBlue(rgb)) << 16;
    }
    const Qt::Alignment horizontal = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignHCenter)
        attributes.alignment = taCenter;
    else if (horizontal & (Qt::AlignRight | Qt::AlignTrailing))
        attributes.alignment = taRightJustify;
    return attributes;
}

// The paragraphs an export writes: all, the last left out when it is empty.
inline QList<QTextBlock> ExportedBlocks(const QTextDocument &document)
{
    QList<QTextBlock> blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        blocks.append(block);
    if (!blocks.isEmpty() && blocks.constLast().length() <= 1)
        blocks.removeLast();
    return blocks;
}

// The markup holds one CR LF-ended line per exported paragraph, each the paragraph's text
// unchanged, with the codes the style tables give for its first position.
inline QString MarkupMismatch(const QTextDocument &document, const QString &markup)
{
    QStringList lines;
    if (QString error = SplitMarkup(markup, lines); !error.isEmpty())
        return error;
    const QList<QTextBlock> blocks = ExportedBlocks(document);
    if (lines.size() != blocks.size())
        return QStringLiteral("%1 lines for %2 paragraphs").arg(lines.size()).arg(blocks.size());
    const QString defaultFamily = document.defaultFont().family();
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QString text = blocks[i].text();
        QString expected;
        if (text.isEmpty()) {
            expected = ExpectedLine(text, {}, taLeftJustify, clWindowText);
        } else {
            const ParagraphAttributes a = AttributesAt(blocks[i], defaultFamily);
            expected = ExpectedLine(text, a.face, a.alignment, a.color);
        }
        if (lines[i] != expected)
            return QStringLiteral("line %1 is\n  %2\nnot\n  %3").arg(i).arg(Shorten(lines[i]), Shorten(expected));
    }
    return {};
}

// The source pane's lines, read per block so no character is translated on the way.
inline QStringList PaneLines(const QTextDocument &document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

// The source pane shows the markup's lines (the empty markup as one empty line).
inline QString SourcePaneMismatch(const QTextDocument &source, const QString &markup)
{
    QStringList lines;
    if (QString error = SplitMarkup(markup, lines); !error.isEmpty())
        return error;
    lines.append(QString());
    const QStringList shown = PaneLines(source);
    if (shown != lines)
        return QStringLiteral("source pane shows %1 lines for %2").arg(shown.size()).arg(lines.size());
    return {};
}

// The edit pane holds only paragraphs of text with a face, a colour and left, centre or
// right alignment: no line separator, object, table, list or other frame, no control
// character (C0, DEL, C1) but tab, no lone surrogate.
inline QString PaneContentMismatch(const QTextDocument &document)
{
    const QString raw = document.toRawText();
    if (const qsizetype at = raw.indexOf(QChar::LineSeparator); at >= 0)
        return QStringLiteral("line separator at %1").arg(at);
    if (const qsizetype at = raw.indexOf(QChar::ObjectReplacementCharacter); at >= 0)
        return QStringLiteral("object mark at %1").arg(at);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char16_t c = raw[i].unicode();
        if ((c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F))
            return QStringLiteral("control character U+%1 at %2").arg(int(c), 4, 16, QChar(u'0')).arg(i);
        if (QChar::isHighSurrogate(c) && i + 1 < raw.size() && QChar::isLowSurrogate(raw[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c))
            return QStringLiteral("lone surrogate U+%1 at %2").arg(int(c), 4, 16).arg(i);
    }
    if (!document.rootFrame()->childFrames().isEmpty())
        return QStringLiteral("the pane holds a table or frame");
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.textList())
            return QStringLiteral("paragraph %1 is in a list").arg(block.blockNumber());
        // Left and right are drawn absolute, whatever the paragraph's direction, as the
        // markup means them; a paragraph without an alignment takes the document's.
        const QTextBlockFormat blockFormat = block.blockFormat();
        const int alignment = blockFormat.hasProperty(QTextFormat::BlockAlignment)
            ? blockFormat.intProperty(QTextFormat::BlockAlignment)
            : int(document.defaultTextOption().alignment());
        if (alignment != int(Qt::AlignLeft | Qt::AlignAbsolute) && alignment != int(Qt::AlignHCenter) &&
            alignment != int(Qt::AlignRight | Qt::AlignAbsolute))
            return QStringLiteral("paragraph %1 has alignment 0x%2").arg(block.blockNumber()).arg(alignment, 0, 16);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat() || format.objectType() != QTextFormat::NoObject)
                return QStringLiteral("paragraph %1 holds an object").arg(block.blockNumber());
        }
    }
    return {};
}

} // namespace bookcheck
