#pragma once

#include <QString>

class QTextDocument;

// How a search term matches the book's text.
struct SearchOptions {
    bool caseSensitive = false;
    // The match stands alone: no letter, digit or combining mark right before or after it.
    bool wholeWord = false;
};

// Letters, digits and combining marks make up words; everything else separates them.
bool IsWordCharacter(char32_t c);
// Runs of word characters.
int CountWords(QStringView text);

// A paragraph holds no line end, so a term with one never matches; a replacement with one
// would split the paragraph and is refused.
bool HoldsLineEnd(QStringView text);

// The first match starting at or after from, or -1.
qsizetype FindForward(QStringView text, QStringView term, qsizetype from, SearchOptions options);
// The last match starting at or before from, or -1.
qsizetype FindBackward(QStringView text, QStringView term, qsizetype from, SearchOptions options);
// Whether a match starts at this position.
bool IsMatchAt(QStringView text, qsizetype at, QStringView term, SearchOptions options);

struct DocumentMatch {
    // Document position of the match, or -1 when the book holds none.
    int start = -1;
    // The search passed the book's end (or, backwards, its start) to get there.
    bool wrapped = false;
};

// The next match from a position, going round the book once. Backwards, the match starts
// before the position. A match never crosses a paragraph end.
DocumentMatch FindInDocument(const QTextDocument &document, QStringView term, int from, bool backward,
                             SearchOptions options);

// Replaces every match as one undo step; each replacement takes the format of the first
// character it replaces. The replacement must hold no line end. Returns the count.
int ReplaceAllInDocument(QTextDocument &document, QStringView term, const QString &replacement,
                         SearchOptions options);
