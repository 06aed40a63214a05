#include "bookdocument.h"

#include "bookmarkup.h"

#include <QBrush>
#include <QFont>
#include <QHash>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

TColor ToTColor(const QColor &color)
{
    const QRgb rgb = color.rgb();
    return TColor(qRed(rgb)) | TColor(qGreen(rgb)) << 8 | TColor(qBlue(rgb)) << 16;
}

QColor ToQColor(TColor color)
{
    return QColor(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF));
}

TAlignment ToTAlignment(Qt::Alignment alignment)
{
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignHCenter)
        return taCenter;
    if (horizontal & (Qt::AlignRight | Qt::AlignTrailing))
        return taRightJustify;
    return taLeftJustify;
}

Qt::Alignment ToQtAlignment(TAlignment alignment)
{
    switch (alignment) {
    case taCenter:
        return Qt::AlignHCenter;
    case taRightJustify:
        return Qt::AlignRight;
    case taLeftJustify:
        break;
    }
    return Qt::AlignLeft;
}

QString FaceName(const QTextCharFormat &format, const QString &defaultFamily)
{
    const QStringList families = format.property(QTextFormat::FontFamilies).toStringList();
    return families.isEmpty() ? defaultFamily : families.constFirst();
}

TColor TextColor(const QTextCharFormat &format)
{
    if (!format.hasProperty(QTextFormat::ForegroundBrush))
        return clWindowText;
    const QBrush brush = format.foreground();
    if (brush.style() == Qt::NoBrush)
        return clWindowText;
    return ToTColor(brush.color());
}

QString BookMarkup(const QTextDocument &document)
{
    struct Attributes {
        QString face;
        TColor color;
    };
    const QString defaultFamily = document.defaultFont().family();
    // Positions in the raw text are document positions, so each paragraph's text is a view
    // into one buffer instead of a string built per block.
    const QString raw = document.toRawText();
    // A book uses a handful of formats; look each one up once.
    QHash<int, Attributes> attributesByFormat;

    QString out;
    out.reserve(raw.size() + qsizetype(document.blockCount()) * 70);
    const QTextBlock last = document.lastBlock();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int textLength = block.length() - 1;
        if (textLength <= 0) {
            if (block == last)
                break;
            out += u"<BR>";
            out += BookLineEnd;
            continue;
        }
        const QTextFragment first = block.begin().fragment();
        const int formatIndex = first.charFormatIndex();
        auto found = attributesByFormat.constFind(formatIndex);
        if (found == attributesByFormat.cend()) {
            const QTextCharFormat format = first.charFormat();
            found = attributesByFormat.insert(formatIndex, {FaceName(format, defaultFamily), TextColor(format)});
        }
        const TAlignment alignment = ToTAlignment(block.blockFormat().alignment());
        AppendBookLine(out, QStringView(raw).mid(block.position(), textLength), found->face, alignment, found->color);
        out += BookLineEnd;
    }
    return out;
}
