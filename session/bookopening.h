#pragma once

#include "bookfile.h"
#include "bookimport.h"

#include <QString>
#include <QStringList>

class LongWorkProgress;

// What opening a file works out before the book is replaced: read, decoded, parsed and
// measured against the pane's limit. Made on a worker, so it holds no GUI object.
struct OpenedBookFile {
    int status = FileBytes::Ok; // a FileBytes::Status
    QString error;
    BookFileText::Error decodeError = BookFileText::None;
    BookFileText::Encoding encoding = BookFileText::Utf8;
    BookImport import;
    // The lines the book fills at the window's narrowest.
    qsizetype lines = 0;
    // The longest stretch of a paragraph in which no line can break.
    qsizetype unbreakable = 0;
};

// The steps, as LongWorkProgress labels.
enum OpeningStep { ReadingFile, ReadingMarkup, MeasuringBook, BuildingBook };
QStringList OpeningStepLabels(const QString &path);

// Stops between steps once the progress is cancelled; the result is then incomplete.
void ReadBookForOpening(const QString &path, LongWorkProgress &progress, OpenedBookFile &out);
