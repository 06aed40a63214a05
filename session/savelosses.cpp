#include "savelosses.h"

#include "bookdocument.h"
#include "bookimport.h"
#include "markuptags.h"

#include <QTextBlock>
#include <QTextDocument>

namespace {

constexpr int ShownLosses = 20;

} // namespace

QStringList SaveLosses(const QTextDocument &document, const QString &markup)
{
    QStringList losses;
    qsizetype unlisted = 0;
    const auto add = [&](qsizetype paragraph, const QString &what) {
        if (losses.size() < ShownLosses)
            losses.append(QStringLiteral("Absatz %1: %2").arg(paragraph + 1).arg(what));
        else
            ++unlisted;
    };
    // Paragraphs whose text may read back as the reader's own tags; only those are compared
    // with what the reader makes of the markup.
    QList<qsizetype> tagLike;
    qsizetype index = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++index) {
        if (block.length() <= 1)
            continue;
        if ((ParagraphFormatIndex::firstFormat(block) < 0 || !ParagraphFormatIndex::isUniform(block))
            && MixesFaceOrColor(block))
            add(index, QStringLiteral("Schrift oder Farbe wechselt im Absatz; die Datei behält nur die des Absatzanfangs."));
        if (HoldsTagText(block.text()))
            tagLike.append(index);
    }
    if (!tagLike.isEmpty()) {
        const BookImport readBack = ReadBookMarkup(markup);
        QTextBlock block = document.begin();
        index = 0;
        for (const qsizetype paragraph : std::as_const(tagLike)) {
            for (; index < paragraph; ++index)
                block = block.next();
            QString read;
            if (paragraph < readBack.paragraphs.size()) {
                for (const ImportRun &piece : readBack.paragraphs[paragraph].runs)
                    read += piece.text;
            }
            // Once one paragraph reads back as two, every later one is shifted: those whose
            // own text is tag-like are the ones that change.
            if (read != block.text())
                add(paragraph, QStringLiteral("Text, der wie BR, DIV oder FONT aussieht, wird beim Öffnen als Formatierung gelesen."));
        }
    }
    if (unlisted > 0)
        losses.append(QStringLiteral("… und %1 weitere.").arg(unlisted));
    return losses;
}
