#include "markuptags.h"

#include <algorithm>

namespace {

// Where a search for a tag's end stops: the '>' (found) or the position that ends it.
struct Stop {
    qsizetype at;
    bool found;
};

} // namespace

bool IsLineEnd(char16_t c)
{
    return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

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

bool HoldsTagText(QStringView text)
{
    for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1)) {
        if (CandidateAt(text, at))
            return true;
    }
    return false;
}

// One pass from the back keeps, for the position just behind, where a search in each of the
// three quote states would stop, so no tag is searched for twice and a tag that never
// closes costs nothing extra.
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