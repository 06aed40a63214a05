#include "bookpaste.h"

#include "bookdocument.h"
#include "panelimit.h"
#include "panetext.h"

#include <QList>
#include <QMimeData>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace {

// QTextDocument's HTML import would otherwise read local files named by img or link tags.
class ResourceFreeDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

constexpr QChar LineSeparator = QChar::LineSeparator;
constexpr QChar FrameStartMark = QChar(0xFDD0);
constexpr QChar FrameEndMark = QChar(0xFDD1);

// What the pane may hold, composed.
QString Holdable(QString text, LineEnds lineEnds)
{
    if (std::optional<QString> cleaned = HoldableText(text, lineEnds))
        text = std::move(*cleaned);
    if (std::optional<QString> composed = ComposedText(text))
        text = std::move(*composed);
    return text;
}

struct Run {
    QString text;
    QTextCharFormat format;
};

struct Paragraph {
    Qt::Alignment alignment;
    QList<Run> runs;
};

bool IsObject(const QTextCharFormat &format)
{
    return format.isImageFormat() || format.objectType() != QTextFormat::NoObject;
}

QTextCharFormat BookCharFormat(const QTextCharFormat &source)
{
    QTextCharFormat format;
    if (const std::optional<QString> face = FormatFace(source); face && !face->isEmpty())
        format.setFontFamilies({*face});
    if (const std::optional<QColor> color = FormatColor(source))
        format.setForeground(*color);
    return format;
}

Qt::Alignment BookAlignmentOf(const QTextBlockFormat &format)
{
    return ToQtAlignment(ToTAlignment(format.alignment()));
}

bool IsFrameMark(QChar c)
{
    return c == FrameStartMark || c == FrameEndMark;
}

// The empty blocks a document keeps before and after each table hold nothing of the text.
bool IsFrameFiller(const QTextDocument &document, const QTextBlock &block)
{
    if (block.length() != 1)
        return false;
    return IsFrameMark(document.characterAt(block.position())) ||
           (block.position() > 0 && IsFrameMark(document.characterAt(block.position() - 1)));
}

QList<Paragraph> ParagraphsOf(const QTextDocument &document)
{
    QList<Paragraph> paragraphs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (IsFrameFiller(document, block))
            continue;
        Paragraph paragraph{BookAlignmentOf(block.blockFormat()), {}};
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat source = fragment.charFormat();
            if (IsObject(source))
                continue;
            const QTextCharFormat format = BookCharFormat(source);
            const QStringList pieces = fragment.text().split(LineSeparator);
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                if (i > 0) {
                    paragraphs.append(paragraph);
                    paragraph.runs.clear();
                }
                const QString text = Holdable(pieces[i], LineEnds::Dropped);
                if (!text.isEmpty())
                    paragraph.runs.append({text, format});
            }
        }
        paragraphs.append(paragraph);
    }
    return paragraphs;
}

// Whether a tag of this name starts at the position ("<link", "</head"), not a longer name.
bool IsTag(QStringView html, qsizetype at, QStringView open)
{
    if (!html.mid(at).startsWith(open, Qt::CaseInsensitive))
        return false;
    const qsizetype end = at + open.size();
    return end >= html.size() || html[end].isSpace() || html[end] == u'/' || html[end] == u'>';
}

// The position after the tag that starts at the position, quoted attributes respected.
qsizetype TagEnd(QStringView html, qsizetype at)
{
    QChar quote;
    for (qsizetype i = at + 1; i < html.size(); ++i) {
        const QChar c = html[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return html.size();
}

// Qt's HTML import reads an unclosed <link>, <head> or <title> as a hidden element around
// everything after it, so the rest of the paste would vanish. The pane loads no style
// sheet, and the head's other content is hidden by itself (style, script) or holds no
// text (meta), so link and head tags go; a title goes whole when it is closed, and only
// its tag when it is not. One pass over the tags, quotes respected, so no input makes
// this slow.
QString WithoutHidingTags(const QString &html)
{
    QString out;
    qsizetype from = 0;
    bool titleCloseAhead = true;
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at)) {
        qsizetype end = at + 1;
        if (IsTag(html, at, u"<link") || IsTag(html, at, u"<head") || IsTag(html, at, u"</head")) {
            end = TagEnd(html, at);
        } else if (IsTag(html, at, u"<title")) {
            end = TagEnd(html, at);
            const qsizetype close = titleCloseAhead ? html.indexOf(u"</title", end, Qt::CaseInsensitive) : -1;
            // Once no close is ahead, none is for a later title either.
            if (close < 0)
                titleCloseAhead = false;
            else
                end = TagEnd(html, close);
        } else {
            at = end;
            continue;
        }
        out += QStringView(html).mid(from, at - from);
        from = at = end;
    }
    if (from == 0)
        return html;
    out += QStringView(html).mid(from);
    return out;
}

void InsertParagraphs(QTextCursor &cursor, const QList<Paragraph> &paragraphs)
{
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const Paragraph &paragraph = paragraphs[i];
        QTextBlockFormat blockFormat = cursor.blockFormat();
        blockFormat.setAlignment(paragraph.alignment);
        if (i > 0)
            cursor.insertBlock(blockFormat, QTextCharFormat());
        else if (cursor.block().length() == 1)
            cursor.setBlockFormat(blockFormat);
        for (const Run &run : paragraph.runs)
            cursor.insertText(run.text, run.format);
    }
}

} // namespace

bool NeedsCleaning(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == LineSeparator || IsUnholdable(text[i].unicode(), LineEnds::Kept) || IsLoneSurrogate(text, i))
            return true;
    }
    return false;
}

QString CleanPlainText(QString text)
{
    text.replace(LineSeparator, QChar::ParagraphSeparator);
    text.replace(FrameStartMark, QChar::ParagraphSeparator);
    text.replace(FrameEndMark, QChar::ParagraphSeparator);
    return Holdable(std::move(text), LineEnds::Kept);
}

int HtmlNesting(QStringView html)
{
    // Elements that close themselves or are closed by the next one of their kind.
    static constexpr QStringView Unnested[] = {u"area", u"base", u"br", u"col", u"embed", u"hr", u"img", u"input",
                                               u"link", u"meta", u"param", u"source", u"track", u"wbr", u"p", u"li",
                                               u"dt", u"dd", u"tr", u"td", u"th", u"option", u"optgroup", u"thead",
                                               u"tbody", u"tfoot", u"colgroup", u"rt", u"rp"};
    int depth = 0;
    int deepest = 0;
    for (qsizetype at = html.indexOf(u'<'); at >= 0 && at + 1 < html.size(); at = html.indexOf(u'<', at + 1)) {
        const bool closing = html[at + 1] == u'/';
        qsizetype name = at + (closing ? 2 : 1);
        qsizetype end = name;
        while (end < html.size() && html[end].isLetterOrNumber() && html[end].unicode() < 0x80)
            ++end;
        if (end == name || !html[name].isLetter())
            continue;
        const QStringView tag = html.mid(name, end - name);
        if (std::any_of(std::begin(Unnested), std::end(Unnested),
                        [tag](QStringView other) { return tag.compare(other, Qt::CaseInsensitive) == 0; }))
            continue;
        if (closing) {
            depth = qMax(0, depth - 1);
            continue;
        }
        const qsizetype close = html.indexOf(u'>', end);
        if (close > 0 && html[close - 1] == u'/')
            continue;
        deepest = qMax(deepest, ++depth);
    }
    return deepest;
}

QString InsertBookMimeData(QTextCursor &cursor, const QMimeData &source, const InsertCheck &fits)
{
    // Everything is read before the book changes, so that a paste the pane cannot hold leaves
    // it as it was.
    std::optional<QList<Paragraph>> paragraphs;
    QString text;
    if (source.hasHtml()) {
        const QString html = source.html();
        if (const int nesting = HtmlNesting(html); nesting > MaxHtmlNesting)
            return QStringLiteral("Die Formatierung des eingefügten Textes ist %1 Ebenen tief verschachtelt; der Editor "
                                  "liest höchstens %2. Das Buch bleibt unverändert.")
                .arg(nesting)
                .arg(MaxHtmlNesting);
        ResourceFreeDocument document;
        const QTextDocumentFragment fragment = QTextDocumentFragment::fromHtml(WithoutHidingTags(html), &document);
        QTextCursor(&document).insertFragment(fragment);
        paragraphs = ParagraphsOf(document);
    } else if (source.hasText()) {
        text = CleanPlainText(source.text());
    } else if (source.hasFormat(QStringLiteral("text/markdown"))) {
        text = CleanPlainText(QString::fromUtf8(source.data(QStringLiteral("text/markdown"))));
    }
    if (fits) {
        QList<qsizetype> pieces;
        qsizetype unbreakable = 0;
        if (paragraphs) {
            QString whole;
            for (const Paragraph &paragraph : std::as_const(*paragraphs)) {
                qsizetype characters = 0;
                for (const Run &run : paragraph.runs)
                    characters += run.text.size();
                pieces.append(characters);
                if (characters > MaxUnbreakableRun) {
                    whole.clear();
                    for (const Run &run : paragraph.runs)
                        whole += run.text;
                    unbreakable = qMax(unbreakable, LongestUnbreakableRun(whole));
                }
            }
        } else {
            pieces = TextPieces(text);
            unbreakable = LongestUnbreakableRun(text);
        }
        if (QString refusal = fits(pieces, unbreakable); !refusal.isEmpty())
            return refusal;
    }
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    if (paragraphs)
        InsertParagraphs(cursor, *paragraphs);
    else if (!text.isEmpty())
        cursor.insertText(text);
    cursor.endEditBlock();
    return QString();
}
