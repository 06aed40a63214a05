#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

class QTextDocument;

// What the game can show: it reads a book as Windows-1252 and shows "?" for every character
// that code page cannot hold. The pane holds any Unicode; these say which of it the game loses.

// Whether Windows-1252 holds the character (C0 controls count as held: the pane keeps only tab).
bool GameCanShow(char32_t c);
// A look-alike the game can show, for a character it cannot; empty text means the character is
// invisible and goes. None for characters with no safe look-alike (no letter is ever put for a
// different letter).
std::optional<QStringView> GameLookAlike(char32_t c);

// The code point at text[at] (a surrogate pair whole) and how many units it takes.
struct TextCharacter {
    char32_t codePoint;
    int length;
};
TextCharacter CharacterAt(QStringView text, qsizetype at);

// Calls `found(position, length, codePoint)` for each character of text[from, to) that the game
// cannot show, in text order; stops when it returns false. Cheap for text it can show.
template <typename Found>
void ForEachUnshowable(QStringView text, qsizetype from, qsizetype to, Found &&found)
{
    for (qsizetype i = from; i < to; ++i) {
        if (text[i].unicode() < 0x80)
            continue;
        const TextCharacter c = CharacterAt(text, i);
        if (!GameCanShow(c.codePoint) && !found(i, c.length, c.codePoint))
            return;
        i += c.length - 1;
    }
}

// One character the game cannot show, where it first stands and how often.
struct UnshowableKind {
    char32_t codePoint;
    // Markup line (paragraph), from 1.
    qsizetype firstLine;
    qsizetype count;
};

struct Unshowable {
    // Every occurrence, counted.
    qsizetype count = 0;
    // Each character once, in the order of first occurrence.
    QList<UnshowableKind> kinds;
    bool isEmpty() const { return count == 0; }
};

// In book markup (or any text), lines counted from 1 by line feeds.
Unshowable UnshowableIn(QStringView markup);
// In a document; a paragraph's line is its markup line.
Unshowable UnshowableIn(const QTextDocument &document);

// The message line's text: how many, which (character and code point) and the first lines.
QString UnshowableNote(const Unshowable &found);

struct LookAlikeReplacement {
    // Characters replaced.
    qsizetype replaced = 0;
    // Those with no look-alike, left as they were.
    Unshowable left;
};
// Replaces each character the game cannot show that has a look-alike, keeping its format, as
// one undo step (none when nothing changes).
LookAlikeReplacement ReplaceWithLookAlikes(QTextDocument &document);
// What the replacement did, for the message line.
QString LookAlikeNote(const LookAlikeReplacement &replacement);

// The first character the game cannot show at or after the document position, going round
// past the end; start is -1 when there is none.
struct UnshowableMatch {
    int start = -1;
    int length = 0;
    char32_t codePoint = 0;
    bool wrapped = false;
};
UnshowableMatch FindUnshowable(const QTextDocument &document, int from);
// How the message line and the find bar name a character: itself and its code point.
QString UnshowableName(char32_t c);
