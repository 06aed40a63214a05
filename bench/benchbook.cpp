/*
 * Generates the book the benchmarks measure and provides the pane set-up, event handling and
 * document walks used around it. FillBook takes alignment, formats and text from one random
 * sequence, so adding or moving a draw changes everything generated after it. NewBareTextEdit and
 * Settle both end in ProcessPending, so events already queued are handled before the caller goes
 * on.
 */
#include "benchbook.h"

#include "bookdocument.h"
#include "bookstyle.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <array>
#include <random>

namespace {

// With a character the game cannot show now and then, so its marks are drawn as one types.
constexpr std::array<QStringView, 25> Words{
    u"Der",    u"alte",   u"Turm",    u"von",      u"Tessaryn", u"steht",  u"am",     u"Rand",
    u"der",    u"Wüste",  u"und",     u"niemand",  u"weiß",     u"mehr",   u"wer",    u"ihn",
    u"einst",  u"erbaut", u"hat;",    u"Händler",  u"erzählen", u"Dinge,", u"Nacht.", u"Öl",
    u"\u2192",
};

// Adds whole words until the length is reached, so the text can run over: with words of up to 8
// characters, a length of 52 gives at most 60, within the reserve.
QString ParagraphText(std::minstd_rand &random, int length)
{
    QString text;
    text.reserve(length + 12);
    while (text.size() < length) {
        if (!text.isEmpty())
            text += u' ';
        text += Words[random() % Words.size()];
    }
    return text;
}

QTextCharFormat CharFormat(std::size_t font, std::size_t color)
{
    QTextCharFormat format;
    format.setFontFamilies({BookFont[font].DisplayFont.toString()});
    format.setForeground(ToQColor(BookColor[color].DisplayColor));
    return format;
}

} // namespace

void FillBook(QTextDocument &document, int paragraphs)
{
    // The count is part of the seed, so a small book is not the beginning of a larger one.
    std::minstd_rand random(20101215u + unsigned(paragraphs));
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (int i = 0; i < paragraphs; ++i) {
        QTextBlockFormat blockFormat;
        blockFormat.setAlignment(ToQtAlignment(BookAlignment[random() % BookAlignment.size()].Alignment));
        const QTextCharFormat format = CharFormat(random() % BookFont.size(), random() % BookColor.size());
        // An empty document already has one block; inserting another for the first paragraph would
        // leave a blank one ahead of it.
        if (i == 0) {
            cursor.setBlockFormat(blockFormat);
            cursor.setBlockCharFormat(format);
        } else {
            cursor.insertBlock(blockFormat, format);
        }
        if (random() % 25 == 0)
            continue;
        const QString text = ParagraphText(random, 52 + int(random() % 14));
        // About one text in eight is split at its first space: "Der alte Turm" gives 3, so "Der"
        // keeps the first format and " alte Turm" gets the second.
        const qsizetype split = random() % 8 == 0 ? text.indexOf(u' ') : -1;
        if (split <= 0) {
            cursor.insertText(text, format);
            continue;
        }
        cursor.insertText(text.first(split), format);
        cursor.insertText(text.sliced(split), CharFormat(random() % BookFont.size(), random() % BookColor.size()));
    }
    cursor.endEditBlock();
    document.setUndoRedoEnabled(undo);
}

// The pane has no parent, so the caller owns it.
QTextEdit *NewBareTextEdit(QSize size)
{
    auto *edit = new QTextEdit;
    QFont font(BookFont[0].DisplayFont.toString());
    font.setPointSize(16);
    edit->setFont(font);
    edit->setLineWrapMode(QTextEdit::WidgetWidth);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->resize(size);
    edit->show();
    ProcessPending();
    return edit;
}

void ProcessPending()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Settle(QTextEdit *edit)
{
    // The size itself is not needed; asking for it forces the layout to run to the end.
    edit->document()->documentLayout()->documentSize();
    ProcessPending();
}

QString LowerBoundMarkup(const QTextDocument &document, FormatReads reads)
{
    constexpr QStringView Opening = u"<DIV ALIGN=\"LEFT\"><FONT COLOR=\"000000\" FACE=\"1\">";
    constexpr QStringView Closing = u"</FONT></DIV><BR>\r\n";
    const QString raw = document.toRawText();
    // The raw text's paragraph separators are counted but not copied, so the buffer is slightly
    // too large and is truncated at the end.
    QString out(raw.size() + qsizetype(document.blockCount()) * (Opening.size() + Closing.size()), Qt::Uninitialized);
    QChar *at = out.data();
    qsizetype position = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A block's length includes its separator: "ab" has length 3, so 2 characters are copied
        // and the next block starts at 3.
        const qsizetype length = block.length();
        const QStringView text = QStringView(raw).mid(position, length - 1);
        // The format index picks nothing here; the lookup is what is being counted.
        if (reads == FormatReads::FirstFragment && length > 1 && block.begin().fragment().charFormatIndex() < 0)
            return {};
        at = std::copy(Opening.begin(), Opening.end(), at);
        at = std::copy(text.begin(), text.end(), at);
        at = std::copy(Closing.begin(), Closing.end(), at);
        position += length;
    }
    out.truncate(at - out.constData());
    return out;
}

// Searches forward only, and returns 0 when every block from the middle on is empty.
int MiddleParagraph(const QTextDocument &document)
{
    QTextBlock block = document.findBlockByNumber(document.blockCount() / 2);
    while (block.isValid() && block.length() <= 1)
        block = block.next();
    return block.isValid() ? block.blockNumber() : 0;
}
