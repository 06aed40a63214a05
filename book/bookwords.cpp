#include "bookwords.h"

#include <QChar>

#include <utility>

namespace {

bool IsJoiner(char32_t c)
{
    return c == u'-' || c == u'\'' || c == u'\u2019';
}

// The code point at i (a lone surrogate stays itself, which is no letter) and its length.
std::pair<char32_t, qsizetype> CodePointAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

} // namespace

bool IsWordCharacter(char32_t c)
{
    return c != 0 && (QChar::isLetterOrNumber(c) || QChar::isMark(c));
}

int CountWords(QStringView text)
{
    int words = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, size] = CodePointAt(text, i);
        i += size;
        const bool word = IsWordCharacter(c);
        if (word && !inWord)
            ++words;
        inWord = word;
    }
    return words;
}

QList<SpellWord> SpellWords(QStringView text)
{
    QList<SpellWord> words;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Once no '>' follows, no later '<' opens a tag either: searching again from every '<'
    // would make a text full of unclosed tags quadratic.
    bool closable = true;
    while (i < n) {
        if (closable && text[i] == u'<') {
            // Tags (the author's own and the image placeholder) are markup, not words.
            const qsizetype close = text.indexOf(u'>', i + 1);
            if (close >= 0) {
                i = close + 1;
                continue;
            }
            closable = false;
        }
        auto [c, size] = CodePointAt(text, i);
        if (!IsWordCharacter(c)) {
            i += size;
            continue;
        }
        const qsizetype start = i;
        int letters = 0;
        bool digits = false;
        while (i < n) {
            std::tie(c, size) = CodePointAt(text, i);
            if (IsWordCharacter(c)) {
                letters += QChar::isLetter(c);
                digits = digits || QChar::isNumber(c);
                i += size;
                continue;
            }
            if (IsJoiner(c) && i + 1 < n && IsWordCharacter(CodePointAt(text, i + 1).first)) {
                i += size;
                continue;
            }
            break;
        }
        if (!digits && letters >= 2)
            words.append({start, i - start});
    }
    return words;
}
