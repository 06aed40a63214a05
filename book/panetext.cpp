/*
 * Decides which UTF-16 code units the pane can hold and cleans text that has others. HoldableText
 * drops unholdable characters and replaces lone surrogates, while FirstUnholdable only locates the
 * first problem in a paragraph.
 */
#include "panetext.h"

bool IsUnholdable(char16_t c, LineEnds lineEnds)
{
    if (c == u'\t' || (lineEnds == LineEnds::Kept && (c == u'\r' || c == u'\n')))
        return false;
    return c < 0x20 || c == 0x7F || c == QChar::ObjectReplacementCharacter || c == 0xFDD0 || c == 0xFDD1;
}

bool IsLoneSurrogate(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text[i - 1].isHighSurrogate();
    return false;
}

qsizetype FirstUnholdable(QStringView paragraph)
{
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        const char16_t c = paragraph[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            // Steps over both halves of a pair at once, so a low surrogate met below has no
            // partner.
            if (i + 1 < paragraph.size() && QChar::isLowSurrogate(paragraph[i + 1].unicode())) {
                ++i;
                continue;
            }
            return i;
        }
        if (QChar::isLowSurrogate(c) || IsUnholdable(c, LineEnds::Dropped) || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            return i;
    }
    return paragraph.size();
}

std::optional<QString> HoldableText(QStringView text, LineEnds lineEnds,
                                    const std::function<void(const PaneTextChange &)> &changed)
{
    qsizetype i = 0;
    // The clean prefix is found first; empty text also ends here without a copy.
    while (i < text.size() && !IsUnholdable(text[i].unicode(), lineEnds) && !IsLoneSurrogate(text, i))
        ++i;
    if (i == text.size())
        return std::nullopt;
    QString out;
    out.reserve(text.size());
    out += text.left(i);
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Both tests look at the original text, not at the output: a high and a low surrogate with
        // a control character between them become two U+FFFD, even though dropping the control
        // makes them neighbours.
        if (IsUnholdable(c, lineEnds)) {
            if (changed)
                changed({i, c, false});
        } else if (IsLoneSurrogate(text, i)) {
            out += QChar::ReplacementCharacter;
            if (changed)
                changed({i, c, true});
        } else {
            out += text[i];
        }
    }
    return out;
}
