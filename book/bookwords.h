#pragma once

#include <QList>
#include <QStringView>

// Letters, digits and combining marks make up words; everything else separates them.
bool IsWordCharacter(char32_t c);
// Runs of word characters.
int CountWords(QStringView text);

// A word in a paragraph's text, in UTF-16 positions.
struct SpellWord {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const SpellWord &, const SpellWord &) = default;
};

// The words of a paragraph that are worth checking: outside <…> tags, with at least two
// letters and no digit. Apostrophes and hyphens between letters stay inside the word, as
// the dictionaries list elisions and check hyphenated compounds part by part.
QList<SpellWord> SpellWords(QStringView text);
