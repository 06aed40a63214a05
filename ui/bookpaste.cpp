/*
 * Turns mime data into text a book can hold and puts it in at a cursor. HTML is loaded into a
 * scratch document, whose blocks are read back as paragraphs of runs that keep an alignment, one
 * font family and a text colour; those are then inserted one by one. Plain text and Markdown
 * source skip the scratch document and only have their special characters replaced. The selection
 * is removed and the new text inserted within one edit block, so a single undo takes back both.
 */
#include "bookpaste.h"

#include "bookdocument.h"

#include <QList>
#include <QMimeData>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVariant>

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
constexpr QChar ObjectMark = QChar::ObjectReplacementCharacter;
// QTextDocument stores these two noncharacters in its own text to mark where frames and table
// cells begin and end. They must not reach the book as ordinary characters.
constexpr QChar FrameStartMark = QChar(0xFDD0);
constexpr QChar FrameEndMark = QChar(0xFDD1);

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

// Starts from an empty format and copies over just the first font family and a foreground that
// really has a brush, so size, weight, links and backgrounds of the source are dropped.
QTextCharFormat BookCharFormat(const QTextCharFormat &source)
{
    QTextCharFormat format;
    const QStringList families = source.property(QTextFormat::FontFamilies).toStringList();
    if (!families.isEmpty() && !families.constFirst().isEmpty())
        format.setFontFamilies({families.constFirst()});
    if (source.hasProperty(QTextFormat::ForegroundBrush) && source.foreground().style() != Qt::NoBrush)
        format.setForeground(source.foreground().color());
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
    // A block's length counts its separator, so 1 means the block is empty.
    if (block.length() != 1)
        return false;
    // The filler before a table ends in a frame mark instead of a paragraph separator, and the one
    // after it directly follows a mark. Position 0 has no character before it.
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
                // A line separator ends the paragraph, as the book has no line breaks within one.
                // For "a", U+2028, "b" the first piece leaves "a" in the runs, the second appends
                // that paragraph, clears the runs and collects "b". The alignment stays, so both
                // halves share it.
                if (i > 0) {
                    paragraphs.append(paragraph);
                    paragraph.runs.clear();
                }
                QString text = pieces[i];
                text.remove(ObjectMark);
                text.remove(FrameStartMark);
                text.remove(FrameEndMark);
                if (!text.isEmpty())
                    paragraph.runs.append({text, format});
            }
        }
        paragraphs.append(paragraph);
    }
    return paragraphs;
}

// Qt's HTML import reads an unclosed <link> as a hidden element around everything after it,
// so the rest of the paste would vanish; the pane loads no style sheet anyway. One pass,
// quotes respected, so no input makes this slow.
QString WithoutLinkTags(const QString &html)
{
    constexpr QStringView Open = u"<link";
    QString out;
    qsizetype from = 0;
    for (qsizetype at = html.indexOf(Open, 0, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(Open, from, Qt::CaseInsensitive)) {
        const qsizetype end = at + Open.size();
        // A longer name such as "<linked" is no link tag: it is copied as it stands and the search
        // goes on behind it.
        if (end < html.size() && !html[end].isSpace() && html[end] != u'/' && html[end] != u'>') {
            out += QStringView(html).mid(from, end - from);
            from = end;
            continue;
        }
        out += QStringView(html).mid(from, at - from);
        QChar quote;
        // Skips to just behind the closing bracket; one inside quotes does not count, so a<link
        // href="x>y">b becomes ab. A tag that never closes takes the rest of the text with it.
        for (from = end; from < html.size(); ++from) {
            const QChar c = html[from];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                ++from;
                break;
            }
        }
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
        // The first paragraph joins the one the cursor is in and changes its alignment only if
        // that is empty, so a paste into the middle of a sentence does not realign it. The later
        // ones start blocks of their own.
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
    for (const QChar c : text) {
        if (c == LineSeparator || c == ObjectMark || c == FrameStartMark || c == FrameEndMark)
            return true;
    }
    return false;
}

// The replaced characters become paragraph separators, which insertText turns into new blocks.
QString CleanPlainText(QString text)
{
    text.replace(LineSeparator, QChar::ParagraphSeparator);
    text.replace(FrameStartMark, QChar::ParagraphSeparator);
    text.replace(FrameEndMark, QChar::ParagraphSeparator);
    text.remove(ObjectMark);
    return text;
}

void InsertBookMimeData(QTextCursor &cursor, const QMimeData &source)
{
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    if (source.hasHtml()) {
        ResourceFreeDocument document;
        const QTextDocumentFragment fragment = QTextDocumentFragment::fromHtml(WithoutLinkTags(source.html()), &document);
        QTextCursor(&document).insertFragment(fragment);
        InsertParagraphs(cursor, ParagraphsOf(document));
    } else if (source.hasText()) {
        cursor.insertText(CleanPlainText(source.text()));
    } else if (source.hasFormat(QStringLiteral("text/markdown"))) {
        cursor.insertText(CleanPlainText(QString::fromUtf8(source.data(QStringLiteral("text/markdown")))));
    }
    cursor.endEditBlock();
}
