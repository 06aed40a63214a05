#include "bookimport.h"

#include "markuptags.h"
#include "panetext.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

// Enough for the report and for finding one's way; a flood of findings is only counted.
constexpr qsizetype MaxListed = 1000;
constexpr qsizetype ExcerptLength = 40;

// CR LF ends one line.
bool IsCrBeforeLf(QStringView text, qsizetype at)
{
    return text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n';
}

// The text's start, cut with an ellipsis when longer, never between the halves of a pair.
QString Excerpt(QStringView text)
{
    if (text.size() <= ExcerptLength)
        return text.toString();
    const qsizetype length = text[ExcerptLength - 1].isHighSurrogate() ? ExcerptLength - 1 : ExcerptLength;
    return text.left(length).toString() + QChar(0x2026);
}

QString CodePoint(char16_t c)
{
    return QStringLiteral("U+%1").arg(int(c), 4, 16, QLatin1Char('0')).toUpper();
}

class Findings
{
public:
    void add(ImportFinding::Kind kind, qsizetype line, QString detail = {})
    {
        if (m_list.size() < MaxListed)
            m_list.append({kind, line, std::move(detail)});
        else
            ++m_unlisted;
    }
    // Reported once per kind of thing, at its first line.
    void addOnce(const QString &key, ImportFinding::Kind kind, qsizetype line, QString detail)
    {
        if (!m_seen.contains(key)) {
            m_seen.insert(key);
            add(kind, line, std::move(detail));
        }
    }

    QList<ImportFinding> m_list;
    qsizetype m_unlisted = 0;
    QSet<QString> m_seen;
};

// The text as the pane may hold it, each line's changes named once; nothing when it needs
// none. Done before reading tags, so no removal can join pieces into a tag that the next
// import would read differently.
std::optional<QString> Holdable(QStringView markup, Findings &findings)
{
    qsizetype line = 1;
    // Line ends before this position are counted.
    qsizetype counted = 0;
    qsizetype removed = 0;
    char16_t firstRemoved = 0;
    qsizetype replaced = 0;
    const auto flush = [&] {
        if (removed > 0)
            findings.add(ImportFinding::RemovedCharacters, line,
                         QStringLiteral("%1 (%2)").arg(removed).arg(CodePoint(firstRemoved)));
        if (replaced > 0)
            findings.add(ImportFinding::ReplacedSurrogates, line, QString::number(replaced));
        removed = 0;
        replaced = 0;
    };
    const auto countLinesUpTo = [&](qsizetype at) {
        for (; counted < at; ++counted) {
            if (IsLineEnd(markup[counted].unicode()) && !IsCrBeforeLf(markup, counted)) {
                flush();
                ++line;
            }
        }
    };
    std::optional<QString> out = HoldableText(markup, LineEnds::Kept, [&](const PaneTextChange &change) {
        countLinesUpTo(change.at);
        if (change.replaced)
            ++replaced;
        else if (removed++ == 0)
            firstRemoved = change.character;
    });
    flush();
    return out;
}

std::optional<int> ColorRowOf(QStringView code)
{
    if (code.startsWith(u'#'))
        code = code.mid(1);
    if (code.size() != 6)
        return std::nullopt;
    for (int row = 0; row < int(BookColor.size()); ++row) {
        if (BookColor[row].ColorCode.compare(code, Qt::CaseInsensitive) == 0)
            return row;
    }
    return std::nullopt;
}

std::optional<int> FaceRowOf(QStringView code)
{
    for (int row = 0; row < int(BookFont.size()); ++row) {
        if (BookFont[row].FaceCode == code)
            return row;
    }
    return std::nullopt;
}

struct RunStyle {
    std::optional<int> color;
    int font = 0;
    bool operator==(const RunStyle &) const = default;
};

class Reader
{
public:
    explicit Reader(QStringView text)
        : m_text(text)
    {
    }

    BookImport read(Findings &findings)
    {
        m_findings = &findings;
        const std::vector<Candidate> tags = FindTags(m_text);
        auto nextTag = tags.cbegin();
        qsizetype i = 0;
        const qsizetype n = m_text.size();
        while (i < n) {
            qsizetype j = i;
            while (j < n && m_text[j] != u'<' && !IsLineEnd(m_text[j].unicode()))
                ++j;
            addText(m_text.mid(i, j - i));
            if (j == n)
                break;
            if (m_text[j] != u'<') {
                i = skipLineEnd(j);
                // Hand-written markup may put DIV and FONT tags on lines of their own, or after
                // a BR; the export writes no such line (an empty paragraph is a BR), so its line
                // end ends no paragraph.
                if (m_hasText || !m_tagSinceEnd)
                    endParagraph();
                m_tagSinceEnd = false;
                continue;
            }
            while (nextTag != tags.cend() && nextTag->at < j)
                ++nextTag;
            if (nextTag == tags.cend() || nextTag->at != j) {
                addText(m_text.mid(j, 1));
                i = j + 1;
                continue;
            }
            const Candidate &tag = *nextTag;
            if (keptAsText(nextTag, tags.cend())) {
                // The text its search ran over keeps the tags in it as text too.
                m_literalUntil = qMax(m_literalUntil, tag.isMalformed() ? tag.stop : tag.end);
                // One character more than the excerpt holds, so that a cut one shows it.
                qsizetype to = tag.nameEnd;
                while (to < n && !IsLineEnd(m_text[to].unicode()) && to - j <= ExcerptLength)
                    ++to;
                m_findings->add(ImportFinding::MalformedTag, m_line, Excerpt(m_text.mid(j, to - j)));
                addText(m_text.mid(j, 1));
                i = j + 1;
                continue;
            }
            if (tag.endsParagraph())
                m_literalUntil = -1;
            m_sawMarkup = true;
            i = tag.end + 1;
            handleTag(tag);
            if (tag.endsParagraph() && i < n && IsLineEnd(m_text[i].unicode()))
                i = skipLineEnd(i);
        }
        if (m_hasText) {
            m_current.ended = false;
            m_import.paragraphs.append(std::move(m_current));
        }
        if (!m_sawMarkup && !m_text.isEmpty())
            m_findings->m_list.prepend({ImportFinding::NoMarkup, 0, {}});
        return std::move(m_import);
    }

private:
    // Past the line end at `at`; CR LF counts as one.
    qsizetype skipLineEnd(qsizetype at)
    {
        ++m_line;
        if (m_text[at] == u'\r' && at + 1 < m_text.size() && m_text[at + 1] == u'\n')
            return at + 2;
        return at + 1;
    }

    using TagIterator = std::vector<Candidate>::const_iterator;

    // Whether the tag is read as text: when it is malformed, or when taking it out could
    // join the text around it into a tag that the next import reads differently.
    bool keptAsText(TagIterator tag, TagIterator end)
    {
        if (tag->isMalformed())
            return true;
        if (tag->endsParagraph())
            return false;
        return couldJoinText(tag->at) && !textEndsAfter(tag, end);
    }

    // Whether text before the tag may become part of a tag once the tag is gone: inside the
    // text a tag kept as text ran over, or right after the start of a tag's name.
    bool couldJoinText(qsizetype at) const { return at <= m_literalUntil || afterTagStart(at); }

    // Whether the text just before `at` is a '<', an optional '/' and at most four letters.
    bool afterTagStart(qsizetype at) const
    {
        qsizetype k = at - 1;
        while (k >= 0 && at - k <= 4 && m_text[k].isLetter() && m_text[k].unicode() < 0x80)
            --k;
        if (k >= 0 && m_text[k] == u'/')
            --k;
        return k >= 0 && m_text[k] == u'<';
    }

    // Whether nothing but well-formed tags lies between the tag and its paragraph's end.
    // The answer holds for every tag of the run of tags it went over, so a long run is
    // walked once.
    bool textEndsAfter(TagIterator tag, TagIterator end)
    {
        if (tag->at == m_runNext) {
            m_runNext = tag->end + 1;
            return m_runEnds;
        }
        qsizetype at = tag->end + 1;
        m_runNext = at;
        for (;;) {
            if (at == m_text.size() || IsLineEnd(m_text[at].unicode())) {
                m_runEnds = true;
                break;
            }
            while (tag != end && tag->at < at)
                ++tag;
            if (tag == end || tag->at != at || tag->isMalformed()) {
                m_runEnds = false;
                break;
            }
            if (tag->endsParagraph()) {
                m_runEnds = true;
                break;
            }
            at = tag->end + 1;
        }
        return m_runEnds;
    }

    TAlignment alignment() const { return m_divs.isEmpty() ? taLeftJustify : m_divs.constLast(); }
    RunStyle style() const { return m_fonts.isEmpty() ? RunStyle{} : m_fonts.constLast(); }

    void addText(QStringView text)
    {
        if (text.isEmpty())
            return;
        const RunStyle now = style();
        if (!m_hasText) {
            m_hasText = true;
            m_current.alignment = alignment();
            m_current.runs.append({text.toString(), now.color, now.font});
            return;
        }
        if (alignment() != m_current.alignment && !m_mixedAlignmentNoted) {
            m_mixedAlignmentNoted = true;
            m_findings->add(ImportFinding::MixedAlignment, m_line);
        }
        ImportRun &last = m_current.runs.last();
        if (RunStyle{last.color, last.font} == now) {
            last.text += text;
            return;
        }
        if (!m_mixedFormatNoted) {
            m_mixedFormatNoted = true;
            m_findings->add(ImportFinding::MixedFormat, m_line);
        }
        m_current.runs.append({text.toString(), now.color, now.font});
    }

    void endParagraph()
    {
        if (!m_hasText)
            m_current.alignment = alignment();
        m_import.paragraphs.append(std::move(m_current));
        m_current = ImportParagraph();
        m_hasText = false;
        m_tagSinceEnd = false;
        m_mixedFormatNoted = false;
        m_mixedAlignmentNoted = false;
    }

    void ignore(QStringView tagName, QStringView attribute)
    {
        const QString kind = tagName.toString().toUpper() + u' ' + Excerpt(attribute).toUpper();
        m_findings->addOnce(kind, ImportFinding::IgnoredAttribute, m_line, kind);
    }

    void handleTag(const Candidate &tag)
    {
        static constexpr std::array<QStringView, 3> Names{u"BR", u"DIV", u"FONT"};
        const QStringView name = Names[int(tag.name)];
        const QStringView body = m_text.mid(tag.nameEnd, tag.end - tag.nameEnd);
        const QList<Attribute> attributes = Attributes(body);
        // A BR ends the paragraph and so clears it again.
        m_tagSinceEnd = true;
        if (tag.closing) {
            for (const Attribute &attribute : attributes)
                ignore(u'/' + name.toString(), attribute.name);
            bool opened = false;
            if (tag.name == TagName::Div && !m_divs.isEmpty()) {
                m_divs.removeLast();
                opened = true;
            } else if (tag.name == TagName::Font && !m_fonts.isEmpty()) {
                m_fonts.removeLast();
                opened = true;
            }
            if (!opened)
                m_findings->add(ImportFinding::StrayClosingTag, m_line, QStringLiteral("</%1>").arg(name));
            return;
        }
        switch (tag.name) {
        case TagName::Br:
            for (const Attribute &attribute : attributes)
                ignore(name, attribute.name);
            endParagraph();
            break;
        case TagName::Div:
            m_divs.append(divAlignment(attributes));
            break;
        case TagName::Font:
            m_fonts.append(fontStyle(attributes));
            break;
        }
    }

    TAlignment divAlignment(const QList<Attribute> &attributes)
    {
        std::optional<QStringView> align;
        for (const Attribute &attribute : attributes) {
            if (!align && attribute.name.compare(u"ALIGN", Qt::CaseInsensitive) == 0)
                align = attribute.value;
            else
                ignore(u"DIV", attribute.name);
        }
        if (!align) {
            m_findings->add(ImportFinding::UnknownAlignment, m_line);
            return taLeftJustify;
        }
        for (const BookAlignmentRow &row : BookAlignment) {
            if (row.Keyword.compare(*align, Qt::CaseInsensitive) == 0)
                return row.Alignment;
        }
        if (align->compare(u"JUSTIFY", Qt::CaseInsensitive) == 0)
            m_findings->addOnce(QStringLiteral("ALIGN=JUSTIFY"), ImportFinding::AlignmentAsLeft, m_line,
                                align->toString());
        else
            m_findings->add(ImportFinding::UnknownAlignment, m_line, Excerpt(*align));
        return taLeftJustify;
    }

    RunStyle fontStyle(const QList<Attribute> &attributes)
    {
        RunStyle result = style();
        bool color = false;
        bool face = false;
        for (const Attribute &attribute : attributes) {
            if (!color && attribute.name.compare(u"COLOR", Qt::CaseInsensitive) == 0) {
                color = true;
                result.color = ColorRowOf(attribute.value);
                if (!result.color)
                    m_findings->add(ImportFinding::UnknownColor, m_line, Excerpt(attribute.value));
            } else if (!face && attribute.name.compare(u"FACE", Qt::CaseInsensitive) == 0) {
                face = true;
                const std::optional<int> row = FaceRowOf(attribute.value);
                result.font = row.value_or(0);
                if (!row)
                    m_findings->add(ImportFinding::UnknownFace, m_line, Excerpt(attribute.value));
            } else {
                ignore(u"FONT", attribute.name);
            }
        }
        return result;
    }

    QStringView m_text;
    Findings *m_findings = nullptr;
    BookImport m_import;
    ImportParagraph m_current;
    bool m_hasText = false;
    bool m_mixedFormatNoted = false;
    bool m_mixedAlignmentNoted = false;
    bool m_sawMarkup = false;
    // Whether a tag came since the last paragraph end or line end.
    bool m_tagSinceEnd = false;
    qsizetype m_literalUntil = -1;
    qsizetype m_runNext = -1;
    bool m_runEnds = false;
    qsizetype m_line = 1;
    QList<TAlignment> m_divs;
    QList<RunStyle> m_fonts;
};

} // namespace

BookImport ReadBookMarkup(QStringView markup)
{
    Findings characterFindings;
    const std::optional<QString> cleaned = Holdable(markup, characterFindings);
    Findings tagFindings;
    BookImport import = Reader(cleaned ? QStringView(*cleaned) : markup).read(tagFindings);
    for (ImportParagraph &paragraph : import.paragraphs) {
        for (ImportRun &run : paragraph.runs) {
            if (!MayCompose(run.text))
                continue;
            if (std::optional<QString> composed = ComposedText(run.text)) {
                run.text = std::move(*composed);
                import.composed = true;
            }
        }
    }

    // Both lists are in line order; the report wants the earliest lines first.
    QList<ImportFinding> &merged = import.findings;
    merged.reserve(qMin(MaxListed, characterFindings.m_list.size() + tagFindings.m_list.size()));
    std::merge(tagFindings.m_list.cbegin(), tagFindings.m_list.cend(), characterFindings.m_list.cbegin(),
               characterFindings.m_list.cend(), std::back_inserter(merged),
               [](const ImportFinding &a, const ImportFinding &b) { return a.line < b.line; });
    import.unlistedFindings = characterFindings.m_unlisted + tagFindings.m_unlisted;
    if (merged.size() > MaxListed) {
        import.unlistedFindings += merged.size() - MaxListed;
        merged.resize(MaxListed);
    }
    return import;
}
