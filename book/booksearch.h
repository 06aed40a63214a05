#pragma once

#include "bookwords.h"

#include <QString>

#include <functional>
#include <vector>

class QTextCursor;
class QTextDocument;

// How a search term matches the book's text.
struct SearchOptions {
    bool caseSensitive = false;
    // The match stands alone: no letter, digit or combining mark right before or after it.
    bool wholeWord = false;
};

// A paragraph holds no line end, so a term with one never matches; a replacement with one
// would split the paragraph and is refused.
bool HoldsLineEnd(QStringView text);

// Where a match lies in the text; start is -1 when there is none.
struct SearchMatch {
    qsizetype start = -1;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
};

// A term compiled for searching. Canonically equivalent text is equal ("ö" and "o" with a
// combining diaeresis), and a match covers whole characters: it never starts or ends between
// a letter and the marks that join it. Every search is linear in the text and the term.
class SearchTerm
{
public:
    SearchTerm(QStringView term, SearchOptions options);

    // Whether anything can match: a term that is empty or starts inside a character cannot.
    bool isValid() const { return !m_units.empty(); }
    // The first match starting at or after from.
    SearchMatch findForward(QStringView text, qsizetype from) const;
    // The last match starting at or before until.
    SearchMatch findBackward(QStringView text, qsizetype until) const;
    // The length of the match that starts at this position, or -1.
    qsizetype matchLengthAt(QStringView text, qsizetype at) const;
    // Every match starting at or after from that does not overlap the one before it, in
    // order; found(match) returns false to stop.
    template <typename Found>
    void forEachMatch(QStringView text, qsizetype from, Found &&found) const
    {
        qsizetype taken = from;
        walk(text, from, -1, [&](const SearchMatch &match) {
            if (match.start < taken)
                return true;
            taken = match.end();
            return found(match);
        });
    }

private:
    // Every match starting at or after from, overlapping ones included, in order of their
    // ends; stops when found returns false or, with until >= 0, once no match can start at
    // or before until any more.
    void walk(QStringView text, qsizetype from, qsizetype until,
              const std::function<bool(const SearchMatch &)> &found) const;

    SearchOptions m_options;
    std::vector<char32_t> m_units;
    std::vector<std::size_t> m_fallback;
};

// The first match starting at or after from.
SearchMatch FindForward(QStringView text, QStringView term, qsizetype from, SearchOptions options);
// The last match starting at or before from.
SearchMatch FindBackward(QStringView text, QStringView term, qsizetype from, SearchOptions options);
// The length of the match that starts at this position, or -1.
qsizetype MatchLengthAt(QStringView text, qsizetype at, QStringView term, SearchOptions options);

struct DocumentMatch {
    // Document position and length of the match; start is -1 when the book holds none.
    int start = -1;
    int length = 0;
    // The search passed the book's end (or, backwards, its start) to get there.
    bool wrapped = false;
};

// The next match from a position, going round the book once. Backwards, the match starts
// before the position. A match never crosses a paragraph end.
DocumentMatch FindInDocument(const QTextDocument &document, QStringView term, int from, bool backward,
                             SearchOptions options);

// Replaces every match as one undo step, each keeping the format as ReplaceKeepingFormat does. The replacement must hold no line end. Returns the count.
int ReplaceAllInDocument(QTextDocument &document, QStringView term, const QString &replacement,
                         SearchOptions options);

// Replaces [start, end) with text in the format of the first character it replaces, so a
// replacement keeps the font and colour of what it stands for. Leaves the cursor after it.
void ReplaceKeepingFormat(QTextCursor &cursor, int start, int end, const QString &text);
