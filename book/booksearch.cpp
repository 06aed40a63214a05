#include "booksearch.h"

#include <QList>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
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

bool IsHangulLeading(char32_t c) { return c >= 0x1100 && c <= 0x1112; }
bool IsHangulVowel(char32_t c) { return c >= 0x1161 && c <= 0x1175; }
bool IsHangulTrailing(char32_t c) { return c >= 0x11A8 && c <= 0x11C2; }
bool IsHangulSyllableWithoutTrailing(char32_t c) { return c >= 0xAC00 && c <= 0xD7A3 && (c - 0xAC00) % 28 == 0; }

// Whether c belongs to the character the code point before it is part of: a combining mark,
// or a Hangul vowel or final consonant that composes with what precedes it.
bool JoinsPrevious(char32_t previous, char32_t c)
{
    if (c < 0x300)
        return false;
    if (QChar::isMark(c))
        return true;
    if (IsHangulVowel(c))
        return IsHangulLeading(previous);
    if (IsHangulTrailing(c))
        return IsHangulVowel(previous) || IsHangulSyllableWithoutTrailing(previous);
    return false;
}

// Beyond this many code points a character is split, so that its normalization stays cheap
// whatever the text holds (real characters are far shorter).
constexpr int LongestCharacter = 32;

char32_t Folded(char32_t c, bool caseSensitive)
{
    if (caseSensitive)
        return c;
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? c + 0x20 : c;
    return QChar::toCaseFolded(c);
}

// The canonical decompositions of the Latin letters up to U+024F, made once: the common
// accented letters of a book, looked up instead of normalized one by one.
constexpr char16_t LatinEnd = 0x250;
struct Decomposition {
    std::array<char16_t, 4> units{};
    int size = 0;
};

const std::array<Decomposition, LatinEnd> &LatinDecompositions()
{
    static const std::array<Decomposition, LatinEnd> table = [] {
        std::array<Decomposition, LatinEnd> decompositions{};
        for (char16_t c = 0; c < LatinEnd; ++c) {
            const QString decomposed = QString(QChar(c)).normalized(QString::NormalizationForm_D);
            Decomposition &entry = decompositions[c];
            entry.size = int(qMin<qsizetype>(decomposed.size(), qsizetype(entry.units.size())));
            for (int i = 0; i < entry.size; ++i)
                entry.units[std::size_t(i)] = decomposed[i].unicode();
        }
        return decompositions;
    }();
    return table;
}

// Walks a text one character at a time (a code point and the marks that join it), each as
// its canonical decomposition in canonical order, case-folded unless case matters: text that
// is canonically equivalent gives the same code points.
class CharacterWalk
{
public:
    CharacterWalk(QStringView text, qsizetype from, bool caseSensitive)
        : m_text(text)
        , m_pos(from)
        , m_caseSensitive(caseSensitive)
        , m_latin(LatinDecompositions())
    {
        // A walk starting inside a character sees only its rest, which no match may start.
        m_startsInside = from > 0 && from < text.size() && JoinsPrevious(CodePointBefore(text, from), CodePointAt(text, from));
    }

    bool next()
    {
        m_units.clear();
        if (m_pos >= m_text.size())
            return false;
        m_start = m_pos;
        m_whole = !m_startsInside;
        m_startsInside = false;
        const char32_t first = CodePointAt(m_text, m_pos);
        m_pos += first > 0xFFFF ? 2 : 1;
        // Most text: a Latin character of one code point, no mark after it.
        if (first < LatinEnd && (m_pos >= m_text.size() || m_text[m_pos].unicode() < 0x300)) {
            const Decomposition &decomposed = m_latin[first];
            for (int i = 0; i < decomposed.size; ++i)
                m_units.push_back(Folded(decomposed.units[std::size_t(i)], m_caseSensitive));
            return true;
        }
        bool plain = QChar::decompositionTag(first) != QChar::Canonical;
        int lastClass = QChar::combiningClass(first);
        char32_t previous = first;
        int length = 1;
        while (m_pos < m_text.size()) {
            const char32_t c = CodePointAt(m_text, m_pos);
            if (!JoinsPrevious(previous, c))
                break;
            if (length == LongestCharacter) {
                // The rest is walked as a character of its own, one no match may start.
                m_startsInside = true;
                break;
            }
            const int combiningClass = QChar::combiningClass(c);
            if (QChar::decompositionTag(c) == QChar::Canonical || (combiningClass != 0 && combiningClass < lastClass))
                plain = false;
            lastClass = combiningClass;
            previous = c;
            m_pos += c > 0xFFFF ? 2 : 1;
            ++length;
        }
        const QStringView character = m_text.mid(m_start, m_pos - m_start);
        const QString decomposed = plain ? QString() : character.toString().normalized(QString::NormalizationForm_D);
        const QStringView units = plain ? character : QStringView(decomposed);
        for (qsizetype i = 0; i < units.size(); ++i) {
            const char32_t c = CodePointAt(units, i);
            if (c > 0xFFFF)
                ++i;
            m_units.push_back(Folded(c, m_caseSensitive));
        }
        return true;
    }

    // Passes over Latin characters of one code unit, with no mark after them, whose
    // decomposition starts with something other than head, up to limit; returns how many.
    // The common case of a search, kept out of the general walk.
    qsizetype skipOther(char32_t head, qsizetype limit)
    {
        if (m_startsInside)
            return 0;
        const qsizetype begin = m_pos;
        const qsizetype last = qMin(limit, m_text.size() - 1);
        const char16_t *units = m_text.utf16();
        while (m_pos < last) {
            const char16_t c = units[m_pos];
            if (c >= LatinEnd || units[m_pos + 1] >= 0x300)
                break;
            const char16_t base = c < 0x80 ? c : m_latin[c].units[0];
            if (Folded(base, m_caseSensitive) == head)
                break;
            ++m_pos;
        }
        return m_pos - begin;
    }

    qsizetype start() const { return m_start; }
    qsizetype end() const { return m_pos; }
    // False for the rest of a character that began before the walk or was split.
    bool whole() const { return m_whole; }
    const std::vector<char32_t> &units() const { return m_units; }

private:
    QStringView m_text;
    qsizetype m_pos;
    qsizetype m_start = 0;
    bool m_caseSensitive;
    bool m_startsInside = false;
    bool m_whole = true;
    std::vector<char32_t> m_units;
    const std::array<Decomposition, LatinEnd> &m_latin;
};

} // namespace

bool HoldsLineEnd(QStringView text)
{
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

SearchTerm::SearchTerm(QStringView term, SearchOptions options)
    : m_options(options)
{
    // A term that starts with a mark would only ever match part of a character.
    if (term.isEmpty() || QChar::isMark(CodePointAt(term, 0)))
        return;
    CharacterWalk walk(term, 0, options.caseSensitive);
    while (walk.next()) {
        m_units.insert(m_units.end(), walk.units().begin(), walk.units().end());
    }
    // Knuth-Morris-Pratt: linear in the text and the term whatever they hold.
    m_fallback.assign(m_units.size(), 0);
    for (std::size_t i = 1, k = 0; i < m_units.size(); ++i) {
        while (k > 0 && m_units[i] != m_units[k])
            k = m_fallback[k - 1];
        if (m_units[i] == m_units[k])
            ++k;
        m_fallback[i] = k;
    }
}

void SearchTerm::walk(QStringView text, qsizetype from, qsizetype until,
                      const std::function<bool(const SearchMatch &)> &found) const
{
    const std::size_t length = m_units.size();
    if (length == 0 || from < 0 || from >= text.size())
        return;
    // A ring of the last units seen: where the character each belongs to starts in the text,
    // and whether it is that character's first unit, where a match may start. slot is where
    // the next unit goes, which holds the oldest one.
    std::vector<qsizetype> startOf(length);
    std::vector<char> first(length);
    std::size_t slot = 0;
    const char32_t head = m_units.front();
    CharacterWalk walk(text, from, m_options.caseSensitive);
    std::size_t k = 0;
    for (;;) {
        if (k == 0) {
            // No match under way: what cannot start one is passed over in a tight loop.
            if (head < 0x80)
                slot = (slot + std::size_t(walk.skipOther(head, until >= 0 ? until + 1 : text.size()) % qsizetype(length))) % length;
            if (until >= 0 && walk.end() > until)
                return;
        }
        if (!walk.next())
            return;
        const std::vector<char32_t> &units = walk.units();
        for (std::size_t j = 0; j < units.size(); ++j) {
            startOf[slot] = walk.start();
            first[slot] = j == 0 && walk.whole();
            slot = slot + 1 == length ? 0 : slot + 1;
            const char32_t c = units[j];
            while (k > 0 && c != m_units[k])
                k = m_fallback[k - 1];
            if (c == m_units[k])
                ++k;
            if (k < length)
                continue;
            k = m_fallback[k - 1];
            // A match ends where a character does and starts where one does; its first unit
            // is the oldest in the ring.
            if (j + 1 != units.size() || !first[slot])
                continue;
            const SearchMatch match{startOf[slot], walk.end() - startOf[slot]};
            if (m_options.wholeWord && !StandsAlone(text, match.start, match.length))
                continue;
            if (!found(match))
                return;
        }
        // Every match still to come starts at or after the oldest unit in the ring.
        if (until >= 0 && k > 0 && startOf[slot] > until)
            return;
    }
}

SearchMatch SearchTerm::findForward(QStringView text, qsizetype from) const
{
    SearchMatch result;
    walk(text, from, -1, [&](const SearchMatch &match) {
        result = match;
        return false;
    });
    return result;
}

SearchMatch SearchTerm::findBackward(QStringView text, qsizetype until) const
{
    SearchMatch result;
    if (until < 0)
        return result;
    walk(text, 0, until, [&](const SearchMatch &match) {
        if (match.start <= until)
            result = match;
        return true;
    });
    return result;
}

qsizetype SearchTerm::matchLengthAt(QStringView text, qsizetype at) const
{
    if (m_units.empty() || at < 0 || at >= text.size())
        return -1;
    CharacterWalk walk(text, at, m_options.caseSensitive);
    std::size_t matched = 0;
    while (matched < m_units.size() && walk.next()) {
        if (matched == 0 && !walk.whole())
            return -1;
        const std::vector<char32_t> &units = walk.units();
        // The match ends where a character does.
        if (units.size() > m_units.size() - matched
            || !std::equal(units.begin(), units.end(), m_units.begin() + std::ptrdiff_t(matched)))
            return -1;
        matched += units.size();
    }
    if (matched < m_units.size())
        return -1;
    const qsizetype length = walk.end() - at;
    if (m_options.wholeWord && !StandsAlone(text, at, length))
        return -1;
    return length;
}

SearchMatch FindForward(QStringView text, QStringView term, qsizetype from, SearchOptions options)
{
    return SearchTerm(term, options).findForward(text, from);
}

SearchMatch FindBackward(QStringView text, QStringView term, qsizetype from, SearchOptions options)
{
    return SearchTerm(term, options).findBackward(text, from);
}

qsizetype MatchLengthAt(QStringView text, qsizetype at, QStringView term, SearchOptions options)
{
    return SearchTerm(term, options).matchLengthAt(text, at);
}

DocumentMatch FindInDocument(const QTextDocument &document, QStringView term, int from, bool backward,
                             SearchOptions options)
{
    if (term.isEmpty() || HoldsLineEnd(term))
        return {};
    const SearchTerm search(term, options);
    if (!search.isValid())
        return {};
    // Positions in the raw text are document positions, and paragraphs are separated by a
    // paragraph separator, which no term holds: one scan of one buffer, not one string per
    // paragraph.
    const QString raw = document.toRawText();
    const qsizetype last = raw.size() - 1;
    const auto found = [](const SearchMatch &match, bool wrapped) {
        return DocumentMatch{int(match.start), int(match.length), wrapped};
    };
    if (!backward) {
        if (from <= last) {
            if (const SearchMatch match = search.findForward(raw, qMax(from, 0)); match.start >= 0)
                return found(match, false);
        }
        if (from > 0) {
            if (const SearchMatch match = search.findForward(raw, 0); match.start >= 0)
                return found(match, true);
        }
        return {};
    }
    if (from >= 0) {
        if (const SearchMatch match = search.findBackward(raw, qMin<qsizetype>(from, last)); match.start >= 0)
            return found(match, false);
    }
    if (const SearchMatch match = search.findBackward(raw, last); match.start >= 0)
        return found(match, true);
    return {};
}

int ReplaceAllInDocument(QTextDocument &document, QStringView term, const QString &replacement,
                         SearchOptions options)
{
    if (term.isEmpty() || HoldsLineEnd(term) || HoldsLineEnd(replacement))
        return 0;
    QList<SearchMatch> matches;
    {
        const QString raw = document.toRawText();
        SearchTerm(term, options).forEachMatch(raw, 0, [&](const SearchMatch &match) {
            matches.append(match);
            return true;
        });
    }
    if (matches.isEmpty())
        return 0;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // From the last match back, so the positions found before the first change stay right.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        ReplaceKeepingFormat(cursor, int(it->start), int(it->end()), replacement);
    }
    cursor.endEditBlock();
    return int(matches.size());
}

void ReplaceKeepingFormat(QTextCursor &cursor, int start, int end, const QString &text)
{
    cursor.setPosition(start + 1);
    const QTextCharFormat format = cursor.charFormat();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.insertText(text, format);
}
