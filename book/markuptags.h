#pragma once

#include <QList>
#include <QStringView>

#include <optional>
#include <vector>

// The tags of book markup in a text as the reader sees them: BR, DIV and FONT with their
// ends and attributes. Any other '<' is text.

bool IsLineEnd(char16_t c);
// A blank between a tag's name and its attributes.
bool IsBlank(QChar c);

enum class TagName { Br, Div, Font };

struct Candidate {
    qsizetype at;       // the '<'
    qsizetype nameEnd;  // first position after the name
    qsizetype end;      // the closing '>', or -1 when the tag is malformed
    qsizetype stop;     // where a malformed tag's search stopped: a '<', a line end or the text's end
    TagName name;
    bool closing;

    bool isMalformed() const { return end < 0; }
    bool endsParagraph() const { return name == TagName::Br && !closing; }
};

// A BR, DIV or FONT tag name at `at` (a '<'), followed by a blank, '/' or '>'.
std::optional<Candidate> CandidateAt(QStringView s, qsizetype at);

// Whether the reader would take part of the text for one of its tags, ended or malformed:
// such text does not read back as it was written.
bool HoldsTagText(QStringView text);

// Every BR, DIV and FONT tag of the text with its end, in text order. A tag ends at the
// first '>' outside quotes; a line end, or a '<' outside quotes, before it makes the tag
// malformed. Linear in the length of the text.
std::vector<Candidate> FindTags(QStringView s);

struct Attribute {
    QStringView name;
    QStringView value;
};

// The attributes between a tag's name and its '>'.
QList<Attribute> Attributes(QStringView body);
