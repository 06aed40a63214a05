/*
 * Takes a book file from disk to parsed markup in steps, reporting progress and filling the result
 * as it goes. Each stage runs only if the one before it succeeded and the work was not cancelled,
 * so a partly filled result shows how far it came.
 */
#include "bookopening.h"

#include "booksession.h"
#include "longworkprogress.h"
#include "panelimit.h"

#include <QDir>
#include <QFileInfo>

QStringList OpeningStepLabels(const QString &path)
{
    const QString name = QStringLiteral("„%1“").arg(QFileInfo(path).fileName());
    return {QStringLiteral("%1 wird gelesen …").arg(name), QStringLiteral("Das Buch-Markup von %1 wird gelesen …").arg(name),
            QStringLiteral("Die Länge des Buchs wird geprüft …"), QStringLiteral("Das Buch wird aufgebaut …")};
}

void ReadBookForOpening(const QString &path, LongWorkProgress &progress, OpenedBookFile &out)
{
    progress.setStep(5, ReadingFile);
    FileBytes file = ReadFileBytes(path, MaxBookFileSize);
    out.status = file.status;
    out.error = file.error;
    // A cancelled run returns without an error set, so the caller must ask progress about it too.
    if (file.status != FileBytes::Ok || progress.cancelled())
        return;
    progress.setStep(25, ReadingFile);
    BookFileText decoded = DecodeBookFile(file.bytes);
    // Frees the raw bytes before the markup is parsed, to keep the memory peak down.
    file = FileBytes();
    out.decodeError = decoded.error;
    out.encoding = decoded.encoding;
    if (decoded.error != BookFileText::None || progress.cancelled())
        return;
    // Millions of empty lines would each take a paragraph's memory before the length is known.
    out.lines = PlainLineCount(decoded.text);
    // Leaves the too large count in out.lines and the import unfilled.
    if (out.lines > MaxPaneLines)
        return;
    progress.setStep(35, ReadingMarkup);
    out.import = ReadBookMarkup(decoded.text);
    decoded.text.clear();
    if (progress.cancelled())
        return;
    progress.setStep(75, MeasuringBook);
    // Replaces the plain count with the one measured on the parsed book.
    out.lines = BookSession::paneLines(out.import);
    out.unbreakable = LongestUnbreakableRun(out.import);
    progress.setStep(80, BuildingBook);
}
