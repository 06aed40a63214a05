#pragma once

#include "bookimport.h"

#include <QString>

// One finding of an import as the author reads it, in German.
QString ImportFindingText(const ImportFinding &finding);
// The report of an import: its first `shown` findings, then how many more there are.
QString ImportReportText(const BookImport &import, int shown = 20);
