#pragma once

#include "bookimport.h"

#include <QString>

// One finding of an import as the author reads it, in German.
QString ImportFindingText(const ImportFinding &finding);
// What a report is about: markup put into the book (which Ctrl+Z takes back), or a book file
// opened.
enum class ImportReportOf { Import, Opening };
// The report of an import: its first `shown` findings, then how many more there are.
QString ImportReportText(const BookImport &import, ImportReportOf of = ImportReportOf::Import, int shown = 20);
