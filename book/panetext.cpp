#include "panetext.h"

bool IsUnholdable(char16_t c, LineEnds lineEnds)
{
    if (c == u'\t' || (lineEnds == LineEnds::Kept && (c == u'\r' || c == u'\n')))
        return false;
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == QChar::ObjectReplacementCharacter || c == 0xFDD0 || c == 0xFDD1;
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

namespace {

// Characters below U+0300 are composed and never combine with what stands before them.
constexpr char16_t FirstComposable = 0x300;

char32_t CodePointAt(QStringView text, qsizetype i)
{
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    return text[i].unicode();
}

// Whether the piece holds a longer run of combining marks than composing can sort in time.
bool HasLongCombiningRun(QStringView piece)
{
    qsizetype run = 0;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const char32_t c = CodePointAt(piece, i);
        if (c > 0xFFFF)
            ++i;
        run = QChar::combiningClass(c) != 0 ? run + 1 : 0;
        if (run > MaxCombiningRun)
            return true;
    }
    return false;
}

} // namespace

bool MayCompose(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= FirstComposable)
            return true;
    }
    return false;
}

std::optional<QString> ComposedText(QStringView text)
{
    // Composed piece by piece: each piece starts at a character below U+0300 (or the text's
    // start) and holds the characters at or past it that follow, so no piece can compose with
    // its neighbours and each character is looked at a bounded number of times.
    std::optional<QString> out;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i].unicode() < FirstComposable) {
            ++i;
            continue;
        }
        const qsizetype start = i > 0 ? i - 1 : 0;
        qsizetype end = i;
        while (end < text.size() && text[end].unicode() >= FirstComposable)
            ++end;
        // A low half at the start belongs to the pair before it, which is in this piece.
        const QStringView piece = text.sliced(start, end - start);
        i = end;
        if (HasLongCombiningRun(piece))
            continue;
        const QString composed = piece.toString().normalized(QString::NormalizationForm_C);
        if (composed == piece)
            continue;
        if (!out) {
            out.emplace();
            out->reserve(text.size());
        }
        out->append(text.sliced(copied, start - copied));
        out->append(composed);
        copied = end;
    }
    if (out)
        out->append(text.sliced(copied));
    return out;
}
