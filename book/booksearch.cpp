#include "booksearch.h"

#include <QList>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace {

// The code point that ends right before position at, and the one that starts at it.
char32_t CodePointBefore(QStringView text, qsizetype at)
{
    if (at <= 0)
        return 0;
    const QChar low = text[at - 1];
    if (low.isLowSurrogate() && at >= 2 && text[at - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[at - 2], low);
    return low.unicode();
}

char32_t CodePointAt(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return 0;
    const QChar high = text[at];
    if (high.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(high, text[at + 1]);
    return high.unicode();
}

bool StandsAlone(QStringView text, qsizetype at, qsizetype length)
{
    return !IsWordCharacter(CodePointBefore(text, at)) && !IsWordCharacter(CodePointAt(text, at + length));
}

Qt::CaseSensitivity Sensitivity(SearchOptions options)
{
    return options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

// Up to this length the toolkit's search is used; its worst case, repetitive text, costs
// the text's length times the term's.
constexpr qsizetype LongTerm = 64;

char32_t Folded(char32_t c, SearchOptions options)
{
    return options.caseSensitive ? c : QChar::toCaseFolded(c);
}

// Knuth-Morris-Pratt over case-folded code points: linear in the text and the term whatever
// they hold. The first match starting at or after from, or with last the last one starting
// at or before until.
qsizetype FindLinear(QStringView text, QStringView term, qsizetype from, qsizetype until, SearchOptions options,
                     bool last)
{
    std::vector<char32_t> pattern;
    pattern.reserve(std::size_t(term.size()));
    for (qsizetype i = 0; i < term.size(); ++i) {
        const char32_t c = CodePointAt(term, i);
        if (c > 0xFFFF)
            ++i;
        pattern.push_back(Folded(c, options));
    }
    std::vector<std::size_t> fallback(pattern.size(), 0);
    for (std::size_t i = 1, k = 0; i < pattern.size(); ++i) {
        while (k > 0 && pattern[i] != pattern[k])
            k = fallback[k - 1];
        if (pattern[i] == pattern[k])
            ++k;
        fallback[i] = k;
    }
    qsizetype found = -1;
    std::size_t k = 0;
    for (qsizetype i = from; i < text.size();) {
        if (last && i - term.size() >= until)
            break;
        const char32_t raw = CodePointAt(text, i);
        i += raw > 0xFFFF ? 2 : 1;
        const char32_t c = Folded(raw, options);
        while (k > 0 && c != pattern[k])
            k = fallback[k - 1];
        if (c == pattern[k])
            ++k;
        if (k < pattern.size())
            continue;
        k = fallback[k - 1];
        // Folding keeps a character in its plane, so a match is as long as the term.
        const qsizetype start = i - term.size();
        if (start < from || (last && start > until))
            continue;
        if (!options.wholeWord || StandsAlone(text, start, term.size())) {
            found = start;
            if (!last)
                break;
        }
    }
    return found;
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
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = CodePointAt(text, i);
        if (c > 0xFFFF)
            ++i;
        const bool word = IsWordCharacter(c);
        if (word && !inWord)
            ++words;
        inWord = word;
    }
    return words;
}

bool HoldsLineEnd(QStringView text)
{
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

bool IsMatchAt(QStringView text, qsizetype at, QStringView term, SearchOptions options)
{
    if (term.isEmpty() || at < 0 || at + term.size() > text.size())
        return false;
    if (text.mid(at, term.size()).compare(term, Sensitivity(options)) != 0)
        return false;
    return !options.wholeWord || StandsAlone(text, at, term.size());
}

qsizetype FindForward(QStringView text, QStringView term, qsizetype from, SearchOptions options)
{
    if (term.isEmpty() || from < 0 || term.size() > text.size())
        return -1;
    if (term.size() > LongTerm)
        return FindLinear(text, term, from, text.size(), options, false);
    while (from <= text.size() - term.size()) {
        const qsizetype at = text.indexOf(term, from, Sensitivity(options));
        if (at < 0 || !options.wholeWord || StandsAlone(text, at, term.size()))
            return at;
        // A match can only start where no word character precedes it: skip the rest of
        // this word, so a long run of letters is passed once, not once per letter.
        from = at + 1;
        while (from < text.size() && IsWordCharacter(CodePointBefore(text, from)))
            ++from;
    }
    return -1;
}

qsizetype FindBackward(QStringView text, QStringView term, qsizetype from, SearchOptions options)
{
    if (term.isEmpty() || from < 0 || term.size() > text.size())
        return -1;
    from = qMin(from, text.size() - term.size());
    if (term.size() > LongTerm)
        return FindLinear(text, term, 0, from, options, true);
    while (from >= 0) {
        const qsizetype at = text.lastIndexOf(term, from, Sensitivity(options));
        if (at < 0 || !options.wholeWord || StandsAlone(text, at, term.size()))
            return at;
        from = at - 1;
        while (from > 0 && IsWordCharacter(CodePointBefore(text, from)))
            --from;
    }
    return -1;
}

DocumentMatch FindInDocument(const QTextDocument &document, QStringView term, int from, bool backward,
                             SearchOptions options)
{
    if (term.isEmpty() || HoldsLineEnd(term))
        return {};
    // Positions in the raw text are document positions, and paragraphs are separated by a
    // paragraph separator, which no term holds: one scan of one buffer, not one string per
    // paragraph.
    const QString raw = document.toRawText();
    const qsizetype last = raw.size() - 1;
    if (!backward) {
        if (from <= last) {
            if (const qsizetype at = FindForward(raw, term, qMax(from, 0), options); at >= 0)
                return {int(at), false};
        }
        if (from > 0) {
            if (const qsizetype at = FindForward(raw, term, 0, options); at >= 0)
                return {int(at), true};
        }
        return {};
    }
    if (from >= 0) {
        if (const qsizetype at = FindBackward(raw, term, qMin<qsizetype>(from, last), options); at >= 0)
            return {int(at), false};
    }
    if (const qsizetype at = FindBackward(raw, term, last, options); at >= 0)
        return {int(at), true};
    return {};
}

int ReplaceAllInDocument(QTextDocument &document, QStringView term, const QString &replacement,
                         SearchOptions options)
{
    if (term.isEmpty() || HoldsLineEnd(term) || HoldsLineEnd(replacement))
        return 0;
    QList<int> starts;
    {
        const QString raw = document.toRawText();
        for (qsizetype at = FindForward(raw, term, 0, options); at >= 0;
             at = FindForward(raw, term, at + term.size(), options))
            starts.append(int(at));
    }
    if (starts.isEmpty())
        return 0;
    const int length = int(term.size());
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // From the last match back, so the positions found before the first change stay right.
    for (auto it = starts.crbegin(); it != starts.crend(); ++it) {
        cursor.setPosition(*it + 1);
        const QTextCharFormat format = cursor.charFormat();
        cursor.setPosition(*it);
        cursor.setPosition(*it + length, QTextCursor::KeepAnchor);
        cursor.insertText(replacement, format);
    }
    cursor.endEditBlock();
    return int(starts.size());
}
