#include "spellchecker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringConverter>

#include <hunspell.hxx>

#include <map>
#include <memory>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The affix file's size limit keeps a hostile file from tying the engine up; the largest
// Debian dictionaries are a few MiB.
constexpr qint64 MaxAffBytes = 16 * 1024 * 1024;
constexpr qint64 MaxDicBytes = 256 * 1024 * 1024;
constexpr qint64 MaxWordCount = 10'000'000;

// The engine opens its files with the narrow C library, which on Windows reads names in the
// ANSI code page; a name that cannot be written in it goes by its short form.
QByteArray EngineFileName(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
#ifdef Q_OS_WIN
    if (QFile::decodeName(local) != path) {
        const std::wstring wide = QDir::toNativeSeparators(path).toStdWString();
        wchar_t shortPath[MAX_PATH];
        const DWORD length = GetShortPathNameW(wide.c_str(), shortPath, MAX_PATH);
        if (length > 0 && length < MAX_PATH)
            return QFile::encodeName(QString::fromWCharArray(shortPath, int(length)));
    }
#endif
    return local;
}

} // namespace

// One loaded Hunspell dictionary with the answers it gave.
class SpellDictionary
{
public:
    // Safe from any thread; a dictionary is used by one thread at a time once loaded.
    static SpellDictionary *Load(const QString &affPath, const QString &dicPath)
    {
        // Loaded once per process: windows and tests come and go, the dictionary stays. Never
        // destroyed, so a load still running on a worker at the program's end touches nothing gone.
        static auto *loaded = new std::map<QString, std::unique_ptr<SpellDictionary>>;
        static QBasicMutex guard;
        const QMutexLocker lock(&guard);
        const QString key = QFileInfo(dicPath).canonicalFilePath();
        if (const auto found = loaded->find(key); found != loaded->end())
            return found->second.get();
        if (!SpellChecker::LooksUsable(affPath, dicPath))
            return nullptr;
        auto dictionary = std::make_unique<SpellDictionary>(affPath, dicPath);
        if (!dictionary->m_usable)
            return nullptr;
        return loaded->emplace(key, std::move(dictionary)).first->second.get();
    }

    SpellDictionary(const QString &affPath, const QString &dicPath)
        : m_engine(EngineFileName(affPath).constData(), EngineFileName(dicPath).constData())
    {
        const QByteArray encoding = QByteArray::fromStdString(m_engine.get_dict_encoding()).toUpper();
        if (encoding == "UTF-8" || encoding == "UTF8") {
            m_utf8 = true;
        } else if (encoding == "ISO8859-1" || encoding == "ISO-8859-1" || encoding == "LATIN1") {
            m_latin1 = true;
        } else {
            m_encoder = QStringEncoder(encoding.constData(), QStringConverter::Flag::Stateless);
            m_decoder = QStringDecoder(encoding.constData(), QStringConverter::Flag::Stateless);
        }
        m_usable = m_utf8 || m_latin1 || (m_encoder.isValid() && m_decoder.isValid());
    }

    // The word in the dictionary's encoding, or nothing when it cannot be written in it.
    std::optional<std::string> encode(QStringView word)
    {
        QString text = word.toString();
        text.replace(u'\u2019', u'\'');
        QByteArray bytes;
        if (m_utf8) {
            for (const QChar c : std::as_const(text)) {
                if (c.isSurrogate())
                    return std::nullopt;
            }
            bytes = text.toUtf8();
        } else if (m_latin1) {
            for (const QChar c : std::as_const(text)) {
                if (c.unicode() > 0xFF)
                    return std::nullopt;
            }
            bytes = text.toLatin1();
        } else {
            bytes = m_encoder.encode(text);
            if (m_encoder.hasError()) {
                m_encoder.resetState();
                return std::nullopt;
            }
        }
        if (bytes.size() > SpellChecker::MaxWordLength || bytes.contains('\0'))
            return std::nullopt;
        return bytes.toStdString();
    }

    QString decode(const std::string &bytes)
    {
        const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
        if (m_utf8)
            return QString::fromUtf8(view);
        if (m_latin1)
            return QString::fromLatin1(view);
        QString text = m_decoder.decode(view);
        m_decoder.resetState();
        return text;
    }

    bool knows(QStringView word)
    {
        const QString key = word.toString();
        if (const auto found = m_known.constFind(key); found != m_known.cend())
            return *found;
        const std::optional<std::string> encoded = encode(word);
        const bool known = !encoded || m_engine.spell(*encoded);
        // Bounded: a book of random letters must not grow the memory without end.
        if (m_known.size() >= 200'000)
            m_known.clear();
        m_known.insert(key, known);
        return known;
    }

    QStringList suggest(QStringView word, int max)
    {
        QStringList result;
        const std::optional<std::string> encoded = encode(word);
        if (!encoded)
            return result;
        for (const std::string &suggestion : m_engine.suggest(*encoded)) {
            const QString text = decode(suggestion);
            if (!text.isEmpty() && !result.contains(text))
                result.append(text);
            if (result.size() >= max)
                break;
        }
        return result;
    }

private:
    Hunspell m_engine;
    bool m_usable = false;
    bool m_utf8 = false;
    bool m_latin1 = false;
    QStringEncoder m_encoder;
    QStringDecoder m_decoder;
    QHash<QString, bool> m_known;
};

bool SpellChecker::LooksUsable(const QString &affPath, const QString &dicPath)
{
    const QFileInfo aff(affPath);
    const QFileInfo dic(dicPath);
    if (!aff.isFile() || !dic.isFile() || !aff.isReadable() || !dic.isReadable())
        return false;
    if (aff.size() <= 0 || aff.size() > MaxAffBytes || dic.size() <= 0 || dic.size() > MaxDicBytes)
        return false;

    QFile affFile(affPath);
    if (!affFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray affText = affFile.readAll();
    // A text file: no NUL bytes, every line of a sane length.
    if (affText.size() != aff.size() || affText.contains('\0'))
        return false;
    qsizetype lineStart = 0;
    while (lineStart < affText.size()) {
        qsizetype lineEnd = affText.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = affText.size();
        if (lineEnd - lineStart > 8192)
            return false;
        lineStart = lineEnd + 1;
    }

    // The word list starts with its word count, which the engine allocates for.
    QFile dicFile(dicPath);
    if (!dicFile.open(QIODevice::ReadOnly))
        return false;
    QByteArray first = dicFile.readLine(64).trimmed();
    if (first.startsWith("\xEF\xBB\xBF"))
        first.remove(0, 3);
    if (first.isEmpty() || first.size() > 9)
        return false;
    for (const char c : std::as_const(first)) {
        if (c < '0' || c > '9')
            return false;
    }
    const qint64 count = first.toLongLong();
    return count > 0 && count <= MaxWordCount && count <= dic.size();
}

QString SpellChecker::DefaultFolder()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QStringLiteral("/dictionaries");
#else
    return QStringLiteral("/usr/share/hunspell");
#endif
}

SpellChecker::SpellChecker(const QString &folder)
    : m_folder(folder)
{
    // Only listed here, by name and size; a dictionary's files are read when it is chosen.
    const QDir dir(folder);
    for (const QFileInfo &dic : dir.entryInfoList({u"*.dic"_qs}, QDir::Files | QDir::Readable, QDir::Name)) {
        const QString name = dic.completeBaseName();
        // Hyphenation and thesaurus files share the folder and the ending.
        if (name.isEmpty() || name.startsWith(u"hyph_") || name.startsWith(u"th_"))
            continue;
        const QFileInfo aff(dir.filePath(name + u".aff"_qs));
        if (aff.isFile() && aff.isReadable() && aff.size() > 0 && aff.size() <= MaxAffBytes && dic.size() > 0 &&
            dic.size() <= MaxDicBytes)
            m_languages.append(name);
    }
}

bool SpellChecker::Preload(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    return SpellDictionary::Load(dir.filePath(name + u".aff"_qs), dir.filePath(name + u".dic"_qs)) != nullptr;
}

SpellChecker::~SpellChecker() = default;

QString SpellChecker::preferredLanguage() const
{
    if (m_languages.contains(u"de_DE"_qs))
        return u"de_DE"_qs;
    return m_languages.value(0);
}

bool SpellChecker::setLanguage(const QString &name)
{
    m_dictionary = nullptr;
    m_language.clear();
    if (!m_languages.contains(name))
        return false;
    const QDir dir(m_folder);
    m_dictionary = SpellDictionary::Load(dir.filePath(name + u".aff"_qs), dir.filePath(name + u".dic"_qs));
    if (m_dictionary)
        m_language = name;
    return m_dictionary != nullptr;
}

bool SpellChecker::isMisspelled(QStringView word)
{
    if (!m_dictionary || word.size() > MaxWordLength)
        return false;
    if (m_dictionary->knows(word))
        return false;
    return !m_ignored.contains(word.toString());
}

bool SpellChecker::isMisspelledBefore(QStringView word, QChar next)
{
    if (!isMisspelled(word))
        return false;
    if (next != u'.')
        return true;
    return !m_dictionary->knows(word.toString() + u'.');
}

QStringList SpellChecker::suggestions(QStringView word, int max)
{
    if (!m_dictionary || word.size() > MaxWordLength)
        return {};
    return m_dictionary->suggest(word, max);
}

void SpellChecker::ignore(QStringView word)
{
    m_ignored.insert(word.toString());
}
