#include "bookimport.h"

#include "bookdocument.h"
#include "panetext.h"

#include <QSet>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Enough for the report and for finding one's way; a flood of findings is only counted.
constexpr qsizetype MaxListed = 1000;
constexpr qsizetype ExcerptLength = 40;

bool IsLineEnd(char16_t c)
{
    return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// CR LF ends one line.
bool IsCrBeforeLf(QStringView text, qsizetype at)
{
    return text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n';
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString Excerpt(QStringView text)
{
    QString out = text.left(ExcerptLength).toString();
    if (text.size() > ExcerptLength)
        out += QChar(0x2026);
    return out;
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

enum class TagName { Br, Div, Font };

struct Candidate {
    qsizetype at;       // the '<'
    qsizetype nameEnd;  // first position after the name
    qsizetype end;      // the closing '>', or -1 when the tag is malformed
    qsizetype stop;     // where a malformed tag's search stopped: a '<', a line end or the text's end
    TagName name;
    bool closing;
};

// A BR, DIV or FONT tag name at `at` (a '<'), followed by a blank, '/' or '>'.
std::optional<Candidate> CandidateAt(QStringView s, qsizetype at)
{
    qsizetype i = at + 1;
    const bool closing = i < s.size() && s[i] == u'/';
    if (closing)
        ++i;
    const qsizetype nameStart = i;
    while (i < s.size() && i - nameStart <= 4 && s[i].isLetter() && s[i].unicode() < 0x80)
        ++i;
    if (i >= s.size() || !(IsBlank(s[i]) || s[i] == u'/' || s[i] == u'>'))
        return std::nullopt;
    const QStringView name = s.mid(nameStart, i - nameStart);
    TagName tag;
    if (name.compare(u"BR", Qt::CaseInsensitive) == 0)
        tag = TagName::Br;
    else if (name.compare(u"DIV", Qt::CaseInsensitive) == 0)
        tag = TagName::Div;
    else if (name.compare(u"FONT", Qt::CaseInsensitive) == 0)
        tag = TagName::Font;
    else
        return std::nullopt;
    return Candidate{at, i, -1, -1, tag, closing};
}

// Where a search for a tag's end stops: the '>' (found) or the position that ends it.
struct Stop {
    qsizetype at;
    bool found;
};

// Every BR, DIV and FONT tag of the text with its end. A tag ends at the first '>' outside
// quotes; a line end, or a '<' outside quotes, before it makes the tag malformed. One pass
// from the back keeps, for the position just behind, where a search in each of the three
// quote states would stop, so no tag is searched for twice and a tag that never closes
// costs nothing extra.
std::vector<Candidate> FindTags(QStringView s)
{
    std::vector<Candidate> tags;
    const Stop atEnd{s.size(), false};
    Stop outside = atEnd;
    Stop inDouble = atEnd;
    Stop inSingle = atEnd;
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        const char16_t c = s[i].unicode();
        if (c == u'<') {
            if (auto tag = CandidateAt(s, i)) {
                // Only name letters and '/' lie between here and the name's end.
                tag->end = outside.found ? outside.at : -1;
                tag->stop = outside.at;
                tags.push_back(*tag);
            }
        }
        if (IsLineEnd(c)) {
            outside = inDouble = inSingle = Stop{i, false};
            continue;
        }
        const Stop nextOutside = outside;
        if (c == u'>')
            outside = Stop{i, true};
        else if (c == u'<')
            outside = Stop{i, false};
        else if (c == u'"')
            outside = inDouble;
        else if (c == u'\'')
            outside = inSingle;
        if (c == u'"')
            inDouble = nextOutside;
        if (c == u'\'')
            inSingle = nextOutside;
    }
    std::reverse(tags.begin(), tags.end());
    return tags;
}

struct Attribute {
    QStringView name;
    QStringView value;
};

// The attributes between a tag's name and its '>'. Quotes are balanced there (the tag's
// end was found honouring them), so a quoted section never runs past the body.
QList<Attribute> Attributes(QStringView body)
{
    QList<Attribute> attributes;
    qsizetype i = 0;
    const auto skipQuoted = [&] {
        const QChar quote = body[i++];
        while (i < body.size() && body[i] != quote)
            ++i;
        if (i < body.size())
            ++i;
    };
    while (i < body.size()) {
        if (IsBlank(body[i]) || body[i] == u'/') {
            ++i;
            continue;
        }
        const qsizetype nameStart = i;
        while (i < body.size() && !IsBlank(body[i]) && body[i] != u'=' && body[i] != u'/') {
            if (body[i] == u'"' || body[i] == u'\'')
                skipQuoted();
            else
                ++i;
        }
        Attribute attribute{body.mid(nameStart, i - nameStart), {}};
        qsizetype j = i;
        while (j < body.size() && IsBlank(body[j]))
            ++j;
        if (j < body.size() && body[j] == u'=') {
            i = j + 1;
            while (i < body.size() && IsBlank(body[i]))
                ++i;
            if (i < body.size() && (body[i] == u'"' || body[i] == u'\'')) {
                const qsizetype valueStart = i + 1;
                skipQuoted();
                attribute.value = body.mid(valueStart, qMax<qsizetype>(0, i - 1 - valueStart));
            } else {
                const qsizetype valueStart = i;
                while (i < body.size() && !IsBlank(body[i])) {
                    if (body[i] == u'"' || body[i] == u'\'')
                        skipQuoted();
                    else
                        ++i;
                }
                attribute.value = body.mid(valueStart, i - valueStart);
            }
        }
        if (!attribute.name.isEmpty() || !attribute.value.isEmpty())
            attributes.append(attribute);
    }
    return attributes;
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
                endParagraph();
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
            const bool endsParagraph = tag.name == TagName::Br && !tag.closing;
            if (tag.end < 0
                || (!endsParagraph && (j <= m_literalUntil || afterTagStart(j)) && !textEndsAfter(nextTag, tags.cend()))) {
                // Kept as text. The text a malformed tag's search ran over keeps the tags in
                // it as text too, and so does a tag right after the start of one: taking it
                // out would join the text around it into a tag that the next import reads.
                // Where the paragraph ends after it, nothing joins, and the tag holds.
                // A well-formed tag kept as text keeps the tags inside it as text as well.
                m_literalUntil = qMax(m_literalUntil, tag.end < 0 ? tag.stop : tag.end);
                qsizetype to = tag.nameEnd;
                while (to < n && !IsLineEnd(m_text[to].unicode()) && to - j < ExcerptLength)
                    ++to;
                m_findings->add(ImportFinding::MalformedTag, m_line, Excerpt(m_text.mid(j, to - j)));
                addText(m_text.mid(j, 1));
                i = j + 1;
                continue;
            }
            if (endsParagraph)
                m_literalUntil = -1;
            m_sawMarkup = true;
            i = tag.end + 1;
            handleTag(tag);
            if (endsParagraph && i < n && IsLineEnd(m_text[i].unicode()))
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
    bool textEndsAfter(std::vector<Candidate>::const_iterator tag, std::vector<Candidate>::const_iterator end)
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
            if (tag == end || tag->at != at || tag->end < 0) {
                m_runEnds = false;
                break;
            }
            if (tag->name == TagName::Br && !tag->closing) {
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

QString ImportFindingText(const ImportFinding &finding)
{
    const QString line = QString::number(finding.line);
    const QString &detail = finding.detail;
    switch (finding.kind) {
    case ImportFinding::NoMarkup:
        return QStringLiteral("Kein Buch-Markup gefunden: der Text wurde als einfache Absätze eingefügt, "
                              "ein Absatz je Zeile.");
    case ImportFinding::UnknownAlignment:
        if (detail.isEmpty())
            return QStringLiteral("Zeile %1: DIV ohne ALIGN, als linksbündig gelesen.").arg(line);
        return QStringLiteral("Zeile %1: unbekannte Ausrichtung „%2“, als linksbündig gelesen.").arg(line, detail);
    case ImportFinding::AlignmentAsLeft:
        return QStringLiteral("Zeile %1: Ausrichtung „%2“ gibt es im Buch nicht, als linksbündig gelesen "
                              "(auch in späteren Zeilen).")
            .arg(line, detail);
    case ImportFinding::UnknownColor:
        return QStringLiteral("Zeile %1: unbekannter Farbcode „%2“, automatische Farbe verwendet.").arg(line, detail);
    case ImportFinding::UnknownFace:
        return QStringLiteral("Zeile %1: unbekannte Schrift FACE=„%2“, Kingthings verwendet.").arg(line, detail);
    case ImportFinding::IgnoredAttribute:
        return QStringLiteral("Zeile %1: %2 ignoriert (auch in späteren Zeilen).").arg(line, detail);
    case ImportFinding::MixedFormat:
        return QStringLiteral("Zeile %1: Farbe oder Schrift wechselt im Absatz; der Export schreibt nur die "
                              "des Absatzanfangs.")
            .arg(line);
    case ImportFinding::MixedAlignment:
        return QStringLiteral("Zeile %1: Ausrichtung wechselt im Absatz; es gilt die des Absatzanfangs.").arg(line);
    case ImportFinding::MalformedTag:
        return QStringLiteral("Zeile %1: unvollständiges Tag als Text übernommen: %2").arg(line, detail);
    case ImportFinding::StrayClosingTag:
        return QStringLiteral("Zeile %1: %2 ohne öffnendes Tag ignoriert.").arg(line, detail);
    case ImportFinding::RemovedCharacters:
        return QStringLiteral("Zeile %1: Steuerzeichen entfernt: %2.").arg(line, detail);
    case ImportFinding::ReplacedSurrogates:
        return QStringLiteral("Zeile %1: %2 ungültige Zeichen durch U+FFFD ersetzt.").arg(line, detail);
    }
    return {};
}

QString ImportReportText(const BookImport &import, int shown)
{
    QStringList lines;
    for (qsizetype i = 0; i < qMin<qsizetype>(shown, import.findings.size()); ++i)
        lines.append(ImportFindingText(import.findings[i]));
    const qsizetype more = import.findingCount() - lines.size();
    if (more > 0)
        lines.append(QStringLiteral("… und %1 weitere.").arg(more));
    return QStringLiteral("Der Import hat nicht alles genau so übernommen, wie es im Text steht:\n\n")
           + lines.join(u'\n')
           + QStringLiteral("\n\nDas Buch enthält den Import; Rückgängig (Strg+Z) nimmt ihn zurück.");
}

void InsertBookImport(QTextCursor &cursor, const BookImport &import)
{
    const QList<ImportParagraph> &paragraphs = import.paragraphs;
    if (paragraphs.isEmpty())
        return;

    // Text after the cursor keeps its paragraph's format in the paragraph it ends up in.
    const QTextBlockFormat original = cursor.blockFormat();
    std::array<QTextBlockFormat, 3> aligned;
    for (const BookAlignmentRow &row : BookAlignment) {
        QTextBlockFormat format = original;
        format.setAlignment(ToQtAlignment(row.Alignment));
        aligned[row.Alignment] = format;
    }
    // One format per colour (or automatic) and font, built once.
    std::array<std::array<QTextCharFormat, BookFont.size()>, BookColor.size() + 1> formats;
    for (std::size_t color = 0; color <= BookColor.size(); ++color) {
        for (std::size_t font = 0; font < BookFont.size(); ++font) {
            QTextCharFormat &format = formats[color][font];
            format.setFontFamilies({BookFont[font].DisplayFont.toString()});
            if (color < BookColor.size())
                format.setForeground(ToQColor(BookColor[color].DisplayColor));
        }
    }

    // The first paragraph gives its alignment only where it makes the whole paragraph.
    const ImportParagraph &first = paragraphs.constFirst();
    if (cursor.atBlockStart() && (first.ended || cursor.atBlockEnd()))
        cursor.setBlockFormat(aligned[first.alignment]);

    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const ImportParagraph &paragraph = paragraphs[i];
        for (const ImportRun &run : paragraph.runs)
            cursor.insertText(run.text, formats[run.color.value_or(int(BookColor.size()))][run.font]);
        if (paragraph.ended) {
            const bool last = i + 1 == paragraphs.size();
            cursor.insertBlock(last ? original : aligned[paragraphs[i + 1].alignment], QTextCharFormat());
        }
    }
}
