#pragma once

#include "bookstyle.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// One piece of a paragraph in one colour and book font.
struct ImportRun {
    QString text;
    // Row of the colour table; none is the automatic colour.
    std::optional<int> color;
    // Row of the font table.
    int font = 0;
};

struct ImportParagraph {
    TAlignment alignment = taLeftJustify;
    QList<ImportRun> runs;
    // False only for text after the markup's last paragraph end.
    bool ended = true;
};

// Something the reader could not carry exactly into the book.
struct ImportFinding {
    enum Kind {
        NoMarkup,
        UnknownAlignment,
        AlignmentAsLeft,
        UnknownColor,
        UnknownFace,
        IgnoredAttribute,
        MixedFormat,
        MixedAlignment,
        MalformedTag,
        StrayClosingTag,
        RemovedCharacters,
        ReplacedSurrogates,
    };
    Kind kind;
    // Markup line, from 1; 0 when the finding concerns the whole text.
    qsizetype line;
    QString detail;
};

struct BookImport {
    QList<ImportParagraph> paragraphs;
    // The first findings in markup order; the rest are only counted.
    QList<ImportFinding> findings;
    qsizetype unlistedFindings = 0;
    // Some text was decomposed and is composed in the book (see ComposedText).
    bool composed = false;

    qsizetype findingCount() const { return findings.size() + unlistedFindings; }
};

// Reads book markup (or any text) into paragraphs. Tags other than BR, DIV and FONT, and
// entities, stay as literal text; nothing is dropped without a finding. A line end ends a
// paragraph, but not after nothing but DIV and FONT tags since the last paragraph or line end
// (as hand-written markup has them). Each run's text is composed, as all text in the pane is:
// composing the markup itself could join a tag's bracket with a mark after it. Linear in the
// length of the markup.
BookImport ReadBookMarkup(QStringView markup);

// The German report text is in importreport.h; putting an import into a document in
// bookdocument.h.
