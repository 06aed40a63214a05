/*
 * Turns text into paragraph lengths and those into pane lines, so that the size of a book can be
 * judged before the document changes. TextPieces and ImportPieces reduce plain text or an import
 * to lengths, and PaneLinesAfterInsert adds these to the paragraphs that stay. A second measure
 * finds stretches too long for the layout to break. The functions only count and word refusals;
 * comparing the line total with the limit is left to the caller.
 */
#include "panelimit.h"

#include "bookimport.h"

#include <QLocale>
#include <QTextBoundaryFinder>
#include <QTextBlock>
#include <QTextDocument>

qsizetype ParagraphPaneLines(qsizetype characters)
{
    // Rounds up: 45 characters give 1 line, 46 give 2. An empty paragraph would come to 0 but
    // still takes a line.
    return qMax<qsizetype>(1, (characters + NarrowLineCharacters - 1) / NarrowLineCharacters);
}

qsizetype PaneLinesAfterInsert(const QTextDocument &document, int from, int to, const QList<qsizetype> &pieces)
{
    if (from > to)
        std::swap(from, to);
    const QTextBlock first = document.findBlock(from);
    const QTextBlock last = document.findBlock(to);
    qsizetype lines = 0;
    // Every paragraph outside the replaced stretch stays as it is.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockNumber() >= first.blockNumber() && block.blockNumber() <= last.blockNumber()) {
            // Jumps to the end of the replaced stretch; the loop's own step then moves past it.
            block = last;
            continue;
        }
        // A block's length includes its paragraph separator, which fills no space.
        lines += ParagraphPaneLines(block.length() - 1);
    }
    const qsizetype before = first.isValid() ? from - first.position() : 0;
    const qsizetype after = last.isValid() ? qMax(0, last.position() + last.length() - 1 - to) : 0;
    if (pieces.isEmpty())
        return lines + ParagraphPaneLines(before + after);
    // A single piece is both first and last, so both remainders join it in one paragraph: 40 + 10
    // + 40 characters make 2 lines.
    if (pieces.size() == 1)
        return lines + ParagraphPaneLines(before + pieces.front() + after);
    lines += ParagraphPaneLines(before + pieces.front()) + ParagraphPaneLines(pieces.back() + after);
    for (qsizetype i = 1; i + 1 < pieces.size(); ++i)
        lines += ParagraphPaneLines(pieces[i]);
    return lines;
}

QList<qsizetype> TextPieces(QStringView text)
{
    QList<qsizetype> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator)
            continue;
        pieces.append(i - start);
        // Without this skip, the line feed of a pair would add an empty piece.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Added even when empty, so there is one piece more than breaks: "a\r\nb\n" gives 1, 1, 0.
    pieces.append(text.size() - start);
    return pieces;
}

QList<qsizetype> ImportPieces(const BookImport &import)
{
    QList<qsizetype> pieces;
    pieces.reserve(import.paragraphs.size() + 1);
    for (const ImportParagraph &paragraph : import.paragraphs) {
        qsizetype characters = 0;
        for (const ImportRun &run : paragraph.runs)
            characters += run.text.size();
        pieces.append(characters);
    }
    // The empty piece makes the text behind the insertion start its own paragraph instead of
    // joining the last imported one.
    if (!import.paragraphs.isEmpty() && import.paragraphs.back().ended)
        pieces.append(0);
    return pieces;
}

QString InsertRefusal(qsizetype lines, bool imported)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    return QStringLiteral("Der %1 Text ist zu lang für das Fenster: das Buch hätte danach etwa %2 Zeilen, "
                          "der Editor zeigt höchstens %3. Bitte teilen Sie das Buch auf mehrere Dateien auf. "
                          "Das Buch bleibt unverändert.")
        .arg(imported ? QStringLiteral("importierte") : QStringLiteral("eingefügte"), german.toString(lines),
             german.toString(MaxPaneLines));
}

qsizetype PlainLineCount(QStringView markup)
{
    qsizetype lines = 0;
    bool tag = false;
    for (qsizetype i = 0; i < markup.size(); ++i) {
        const QChar c = markup[i];
        if (c == u'<') {
            // Any '<' takes its line out of the count, even one that is plain text, so the result
            // can be too low but not too high.
            tag = true;
        } else if (c == u'\n' || c == u'\r') {
            if (!tag)
                ++lines;
            tag = false;
            if (c == u'\r' && i + 1 < markup.size() && markup[i + 1] == u'\n')
                ++i;
        }
    }
    // Text after the last line break is not counted.
    return lines;
}

qsizetype LongestUnbreakableRun(QStringView text)
{
    qsizetype longest = 0;
    qsizetype start = 0;
    // Only a stretch without white space can be too long; the layout's own rule then tells
    // where its lines may break.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // The text's end closes the last stretch just as white space does.
        if (i < text.size() && !text[i].isSpace())
            continue;
        if (i - start > MaxUnbreakableRun) {
            const QStringView run = text.mid(start, i - start);
            QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, run.data(), run.size());
            qsizetype last = 0;
            for (qsizetype at = breaks.toNextBoundary(); at >= 0; at = breaks.toNextBoundary()) {
                longest = qMax(longest, at - last);
                last = at;
            }
            // Covers what follows the last boundary: a run of 30,000 with one break at 12,000
            // yields 18,000.
            longest = qMax(longest, run.size() - last);
        } else {
            // Counted whole even if it holds hyphens, so results up to the limit may be too high,
            // though never past it.
            longest = qMax(longest, i - start);
        }
        start = i + 1;
    }
    return longest;
}

qsizetype LongestUnbreakableRun(const BookImport &import)
{
    qsizetype longest = 0;
    QString text;
    for (const ImportParagraph &paragraph : import.paragraphs) {
        qsizetype characters = 0;
        for (const ImportRun &run : paragraph.runs)
            characters += run.text.size();
        // Shorter paragraphs cannot hold a stretch too long.
        if (characters <= MaxUnbreakableRun)
            continue;
        text.clear();
        for (const ImportRun &run : paragraph.runs)
            text += run.text;
        // Runs are joined first because a stretch can cross them: two of 15,000 without a space
        // make 30,000.
        longest = qMax(longest, LongestUnbreakableRun(text));
    }
    return longest;
}

QString UnbreakableReason(qsizetype run)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    return QStringLiteral("eine Zeichenfolge von %1 Zeichen ohne Stelle, an der eine Zeile umbrechen kann (ohne "
                          "Leerzeichen oder Bindestrich); der Editor bricht höchstens %2 solcher Zeichen am Stück um. "
                          "Bitte fügen Sie Leerzeichen ein.")
        .arg(german.toString(run), german.toString(MaxUnbreakableRun));
}
