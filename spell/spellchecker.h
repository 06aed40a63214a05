#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class SpellDictionary;

// Hunspell dictionaries found in a folder, loaded on first use and shared by every checker
// of the process, checked words remembered. Works without a window; one checker is used by
// one thread.
class SpellChecker
{
public:
    // Where the installed dictionaries are: the system's on Unix, beside the program on Windows.
    static QString DefaultFolder();
    // Longer words are not checked (the engine's own word limit is about this long).
    static constexpr qsizetype MaxWordLength = 90;

    explicit SpellChecker(const QString &folder);
    ~SpellChecker();

    // Names ("de_DE") of the dictionaries in the folder, sorted; their files are read only
    // when one is chosen, and one may fail then.
    QStringList languages() const { return m_languages; }
    // The language to start with: de_DE when present, else the first, else empty.
    QString preferredLanguage() const;

    // Reads a language's dictionary into the process's cache, from any thread: a later
    // setLanguage of it is then quick. False when it cannot be used.
    static bool Preload(const QString &folder, const QString &name);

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
