#include "gamecharset.h"

#include <QHash>
#include <QLocale>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// What Windows-1252 puts at 0x80 to 0x9F; 0x81, 0x8D, 0x8F, 0x90 and 0x9D hold nothing.
constexpr std::array<char16_t, 27> HighPunctuation = {
    0x0152, 0x0153, 0x0160, 0x0161, 0x0178, 0x017D, 0x017E, 0x0192, 0x02C6, 0x02DC, 0x2013, 0x2014, 0x2018, 0x2019,
    0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122,
};

struct LookAlike {
    char32_t from;
    const char16_t *to;
};

// Each entry looks like the character it replaces, in the game's fonts as on paper, and means
// the same: spaces keep whether they break, dashes and quotes keep their length and side, and
// no letter is put for a different letter (capital sharp s is spelt SS, ligatures are their
// letters). Sorted by code point.
constexpr LookAlike LookAlikes[] = {
    {0x02BC, u"\u2019"},  // modifier letter apostrophe: the typographic apostrophe
    {0x1E9E, u"SS"},      // capital sharp s: its capital spelling
    {0x2002, u" "},       // en space
    {0x2003, u" "},       // em space
    {0x2004, u" "},       // three-per-em space
    {0x2005, u" "},       // four-per-em space
    {0x2006, u" "},       // six-per-em space
    {0x2007, u"\u00A0"},  // figure space: does not break, like the no-break space
    {0x2008, u" "},       // punctuation space
    {0x2009, u" "},       // thin space: breaks, like the space
    {0x200A, u" "},       // hair space
    {0x200B, u""},        // zero width space: invisible
    {0x200C, u""},        // zero width non-joiner: invisible in Latin text
    {0x2010, u"-"},       // hyphen
    {0x2011, u"-"},       // non-breaking hyphen
    {0x2012, u"\u2013"},  // figure dash: the en dash
    {0x2015, u"\u2014"},  // horizontal bar: the em dash
    {0x201B, u"\u2018"},  // reversed high-9 quotation mark
    {0x201F, u"\u201C"},  // reversed double high-9 quotation mark
    {0x2024, u"."},       // one dot leader
    {0x2025, u".."},      // two dot leader
    {0x202F, u"\u00A0"},  // narrow no-break space: does not break
    {0x2032, u"'"},       // prime
    {0x2033, u"\""},      // double prime
    {0x2044, u"/"},       // fraction slash
    {0x205F, u" "},       // medium mathematical space
    {0x2060, u""},        // word joiner: invisible
    {0x2190, u"<-"},      // leftwards arrow
    {0x2192, u"->"},      // rightwards arrow
    {0x2194, u"<->"},     // left right arrow
    {0x21D0, u"<="},      // leftwards double arrow
    {0x21D2, u"=>"},      // rightwards double arrow
    {0x21D4, u"<=>"},     // left right double arrow
    {0x2212, u"-"},       // minus sign
    {0x2215, u"/"},       // division slash
    {0x2217, u"*"},       // asterisk operator
    {0x2219, u"\u00B7"},  // bullet operator: the middle dot
    {0x2264, u"<="},      // less-than or equal to
    {0x2265, u">="},      // greater-than or equal to
    {0x22C5, u"\u00B7"},  // dot operator: the middle dot
    {0xFB00, u"ff"},      // ligatures: the same letters apart
    {0xFB01, u"fi"},
    {0xFB02, u"fl"},
    {0xFB03, u"ffi"},
    {0xFB04, u"ffl"},
    {0xFEFF, u""},        // zero width no-break space (byte order mark): invisible
};

static_assert(std::is_sorted(std::cbegin(LookAlikes), std::cend(LookAlikes),
                             [](const LookAlike &a, const LookAlike &b) { return a.from < b.from; }));
static_assert(std::is_sorted(HighPunctuation.cbegin(), HighPunctuation.cend()));

// Enough to find one's way; the rest are only counted.
constexpr qsizetype MaxKinds = 1000;
// Named in the message line.
constexpr qsizetype NamedKinds = 5;

class Collector
{
public:
    void add(char32_t c, qsizetype line)
    {
        ++m_found.count;
        const auto it = m_index.constFind(c);
        if (it != m_index.cend()) {
            ++m_found.kinds[*it].count;
        } else if (m_found.kinds.size() < MaxKinds) {
            m_index.insert(c, m_found.kinds.size());
            m_found.kinds.append({c, line, 1});
        }
    }
    Unshowable take() { return std::move(m_found); }

private:
    Unshowable m_found;
    QHash<char32_t, qsizetype> m_index;
};

QString German(qsizetype n)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(n);
}

QString CodePointName(char32_t c)
{
    return QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

// The character as the message line shows it: a combining mark on a dotted circle, so that it
// does not sit on the quote.
QString Shown(char32_t c)
{
    const QString text = QString::fromUcs4(&c, 1);
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing)
        return QChar(0x25CC) + text;
    return text;
}

QString KindList(const Unshowable &found)
{
    QStringList named;
    for (qsizetype i = 0; i < qMin(NamedKinds, found.kinds.size()); ++i) {
        const UnshowableKind &kind = found.kinds[i];
        named.append(QStringLiteral("%1 in Zeile %2").arg(UnshowableName(kind.codePoint), German(kind.firstLine)));
    }
    QString list = named.join(QStringLiteral(", "));
    // Kinds past the listed ones are counted in found.count only; these are the ones known.
    const qsizetype more = found.kinds.size() - named.size();
    if (more > 0 || found.kinds.size() == MaxKinds)
        list += QStringLiteral(" und weitere");
    return list;
}

} // namespace

bool GameCanShow(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return true;
    return c <= 0xFFFF && std::binary_search(HighPunctuation.cbegin(), HighPunctuation.cend(), char16_t(c));
}

std::optional<QStringView> GameLookAlike(char32_t c)
{
    const auto it = std::lower_bound(std::cbegin(LookAlikes), std::cend(LookAlikes), c,
                                     [](const LookAlike &entry, char32_t code) { return entry.from < code; });
    if (it == std::cend(LookAlikes) || it->from != c)
        return std::nullopt;
    return QStringView(it->to);
}

TextCharacter CharacterAt(QStringView text, qsizetype at)
{
    if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(text[at], text[at + 1]), 2};
    return {text[at].unicode(), 1};
}

Unshowable UnshowableIn(QStringView markup)
{
    Collector found;
    qsizetype line = 1;
    qsizetype lineStart = 0;
    for (qsizetype end = markup.indexOf(u'\n'); lineStart <= markup.size(); end = markup.indexOf(u'\n', lineStart)) {
        const qsizetype lineEnd = end < 0 ? markup.size() : end;
        ForEachUnshowable(markup, lineStart, lineEnd, [&](qsizetype, int, char32_t c) {
            found.add(c, line);
            return true;
        });
        if (end < 0)
            break;
        lineStart = end + 1;
        ++line;
    }
    return found.take();
}

Unshowable UnshowableIn(const QTextDocument &document)
{
    Collector found;
    qsizetype line = 1;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++line) {
        const QString text = block.text();
        ForEachUnshowable(text, 0, text.size(), [&](qsizetype, int, char32_t c) {
            found.add(c, line);
            return true;
        });
    }
    return found.take();
}

QString UnshowableNote(const Unshowable &found)
{
    if (found.isEmpty())
        return QString();
    const QString which = found.count == 1 ? QStringLiteral("ein Zeichen") : German(found.count) + QStringLiteral(" Zeichen");
    return QStringLiteral("Das Spiel liest das Buch als Windows-1252 und zeigt %1 darin als „?“: %2. "
                          "„Ersetzen“ setzt ähnlich aussehende Zeichen ein, wo es welche gibt.")
        .arg(which, KindList(found));
}

LookAlikeReplacement ReplaceWithLookAlikes(QTextDocument &document)
{
    LookAlikeReplacement result;
    Collector left;
    QTextCursor cursor(&document);
    bool editing = false;
    qsizetype line = 1;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++line) {
        const QString text = block.text();
        struct Hit {
            qsizetype at;
            int length;
            QStringView to;
        };
        QList<Hit> hits;
        ForEachUnshowable(text, 0, text.size(), [&](qsizetype at, int length, char32_t c) {
            if (const std::optional<QStringView> to = GameLookAlike(c))
                hits.append({at, length, *to});
            else
                left.add(c, line);
            return true;
        });
        if (hits.isEmpty())
            continue;
        if (!editing) {
            cursor.beginEditBlock();
            editing = true;
        }
        // From the paragraph's end, so the positions before each change stay as they were.
        const int start = block.position();
        for (auto hit = hits.crbegin(); hit != hits.crend(); ++hit) {
            cursor.setPosition(start + int(hit->at + hit->length));
            const QTextCharFormat format = cursor.charFormat();
            cursor.setPosition(start + int(hit->at), QTextCursor::KeepAnchor);
            if (hit->to.isEmpty())
                cursor.removeSelectedText();
            else
                cursor.insertText(hit->to.toString(), format);
        }
        result.replaced += hits.size();
    }
    if (editing)
        cursor.endEditBlock();
    result.left = left.take();
    return result;
}

QString LookAlikeNote(const LookAlikeReplacement &replacement)
{
    const QString replaced = replacement.replaced == 1
                                 ? QStringLiteral("Ein Zeichen ersetzt")
                                 : QStringLiteral("%1 Zeichen ersetzt").arg(German(replacement.replaced));
    if (replacement.left.isEmpty())
        return replaced + QStringLiteral("; das Spiel kann jetzt alles im Buch zeigen.");
    const qsizetype count = replacement.left.count;
    return QStringLiteral("%1. Ohne ähnliches Zeichen %2: %3.")
        .arg(replaced,
             count == 1 ? QStringLiteral("geblieben ist ein Zeichen")
                        : QStringLiteral("geblieben sind %1 Zeichen").arg(German(count)),
             KindList(replacement.left));
}

UnshowableMatch FindUnshowable(const QTextDocument &document, int from)
{
    UnshowableMatch match;
    const auto search = [&](QTextBlock block, int offset, int until) {
        for (; block.isValid() && block.position() < until; block = block.next()) {
            const QString text = block.text();
            const qsizetype end = qMin<qsizetype>(text.size(), until - block.position());
            ForEachUnshowable(text, offset, end, [&](qsizetype at, int length, char32_t c) {
                match = {block.position() + int(at), length, c, false};
                return false;
            });
            if (match.start >= 0)
                return true;
            offset = 0;
        }
        return false;
    };
    const QTextBlock first = document.findBlock(from);
    const int end = document.characterCount();
    if (first.isValid() && search(first, from - first.position(), end))
        return match;
    if (search(document.begin(), 0, qMin(end, from)))
        match.wrapped = true;
    return match;
}

QString UnshowableName(char32_t c)
{
    return QStringLiteral("„%1“ (%2)").arg(Shown(c), CodePointName(c));
}
