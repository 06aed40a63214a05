#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class SpellDictionary;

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

// Hunspell dictionaries found in a folder, loaded on first use and shared by every checker
// of the process, checked words remembered. Works without a window.
class SpellChecker
{
public:
    // Where the installed dictionaries are: the system's on Unix, beside the program on Windows.
    static QString DefaultFolder();
    // Longer words are not checked (the engine's own word limit is about this long).
    static constexpr qsizetype MaxWordLength = 90;

    explicit SpellChecker(const QString &folder);
    ~SpellChecker();

    // Names ("de_DE") of the dictionaries that passed the checks before loading, sorted.
    QStringList languages() const { return m_languages; }
    // The language to start with: de_DE when present, else the first, else empty.
    QString preferredLanguage() const;

    // Loads the dictionary if needed; false (and no language) when it cannot be used.
    bool setLanguage(const QString &name);
    QString language() const { return m_language; }
    bool isReady() const { return m_dictionary != nullptr; }

    // True for a word the dictionary does not know and the author did not ignore. Words the
    // dictionary's encoding cannot hold, and overlong ones, are never called misspelled.
    bool isMisspelled(QStringView word);
    // Words "word." is checked too when word alone is unknown (abbreviations).
    bool isMisspelledBefore(QStringView word, QChar next);
    QStringList suggestions(QStringView word, int max = 8);

    // Accepts the word for the rest of the run.
    void ignore(QStringView word);

    // Cheap checks that keep a damaged or hostile file away from the engine.
    static bool LooksUsable(const QString &affPath, const QString &dicPath);

private:
    QString m_folder;
    QStringList m_languages;
    QString m_language;
    SpellDictionary *m_dictionary = nullptr;
    QSet<QString> m_ignored;
};
