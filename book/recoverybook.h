#pragma once

#include "bookstyle.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

// A lossless picture of the edit pane's book, and the session state kept with it, as the
// recovery copy stores it. The markup cannot be used for this: it keeps one format per
// paragraph and reads tag-like text back as tags.
//
// Flat, so that reading a large book on the GUI thread costs about what the export walk does:
// all paragraphs' text in one string, each paragraph's length and alignment, and the runs
// (length and an index into a table of the distinct character formats).
struct RecoveryFormat {
    // The font family set on the text; none is the pane's default font.
    std::optional<QString> face;
    // The text colour set on the text; none is the automatic colour.
    std::optional<QRgb> color;

    friend bool operator==(const RecoveryFormat &, const RecoveryFormat &) = default;
};

struct RecoveryRun {
    qsizetype length = 0;
    qsizetype format = 0;

    friend bool operator==(const RecoveryRun &, const RecoveryRun &) = default;
};

struct RecoveryParagraph {
    TAlignment alignment = taLeftJustify;
    qsizetype length = 0;
    // How many of the book's runs, in order, make up this paragraph (none when it is empty).
    qsizetype runs = 0;

    friend bool operator==(const RecoveryParagraph &, const RecoveryParagraph &) = default;
};

struct RecoveryBook {
    // The document: every paragraph, the last one included when it is empty. The text is
    // the paragraphs' text one after the other, without separators.
    QString text;
    QList<RecoveryParagraph> paragraphs;
    QList<RecoveryRun> runs;
    QList<RecoveryFormat> formats;

    // Session state kept with the book.
    QString filePath;          // the book's file; empty when it has none
    bool modified = false;     // changed since it was opened or saved
    int anchor = 0;            // the selection, as document positions
    int position = 0;
    int scroll = 0;            // the vertical scroll bar's value
    qint64 fileSize = -1;      // the file as it was opened or last saved, to notice
    QDateTime fileModified;    //   another program's change before overwriting it
    quint64 generation = 0;    // grows with every copy written; the newest valid copy wins

    friend bool operator==(const RecoveryBook &, const RecoveryBook &) = default;
};

size_t qHash(const RecoveryFormat &format, size_t seed = 0);

// The pane's default font and the automatic colour.
inline const RecoveryFormat DefaultRecoveryFormat;

// Gives each distinct format its number in the order of first use.
class RecoveryFormatTable
{
public:
    explicit RecoveryFormatTable(QList<RecoveryFormat> &formats)
        : m_formats(formats)
    {
    }

    qsizetype number(const RecoveryFormat &format);

private:
    QList<RecoveryFormat> &m_formats;
    QHash<RecoveryFormat, qsizetype> m_numbers;
};

// Appends a run to the paragraph being built, joined to the one before when they look alike.
void AddRecoveryRun(RecoveryBook &book, RecoveryParagraph &paragraph, qsizetype length, qsizetype format);
