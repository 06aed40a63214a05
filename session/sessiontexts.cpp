/*
 * Turns outcomes of session work into the German sentences shown to the author, and estimates how
 * many pane lines an imported book needs. The functions work from their arguments and fixed limits
 * alone and leave the session untouched. An empty string means there is nothing to report, so
 * callers such as recoveryStarted() collect the notes, drop the empty ones and join the rest with
 * spaces; each text therefore has to be a complete sentence.
 */
#include "sessiontexts.h"

#include "bookimport.h"
#include "booksession.h"

#include <QDir>
#include <QLocale>

// For display only: on Windows the slashes become backslashes, so the result must not be used to
// open or compare a path.
QString Quoted(const QString &path)
{
    return QStringLiteral("„%1“").arg(QDir::toNativeSeparators(path));
}

// `more` says that another copy was just restored or offered, so the waiting ones are called
// further ones.
QString WaitingNote(qsizetype waiting, bool more)
{
    if (waiting <= 0)
        return QString();
    // The singular texts have no place marker and so return before arg() below.
    if (waiting == 1)
        return more ? QStringLiteral("Eine weitere Sicherungskopie wartet (Datei → Sicherungskopien…).")
                    : QStringLiteral("Eine Sicherungskopie wartet (Datei → Sicherungskopien…).");
    return (more ? QStringLiteral("%1 weitere Sicherungskopien warten (Datei → Sicherungskopien…).")
                 : QStringLiteral("%1 Sicherungskopien warten (Datei → Sicherungskopien…)."))
        .arg(waiting);
}

QString EncodingNote(BookFileText::Encoding encoding)
{
    switch (encoding) {
    case BookFileText::Utf8:
    case BookFileText::Utf8Bom:
        return QString();
    case BookFileText::Utf16LittleEndian:
    case BookFileText::Utf16BigEndian:
        return QStringLiteral("Die Datei war UTF-16-kodiert; gespeichert wird sie als UTF-8.");
    case BookFileText::Windows1252:
        return QStringLiteral("Die Datei war kein UTF-8 und wurde als Windows-1252 gelesen; gespeichert wird sie als UTF-8.");
    }
    // Reached only by a value outside the cases above; it gives no note.
    return QString();
}

QString BookSession::openRefusal(int status, const QString &path, const QString &error)
{
    const QString quoted = Quoted(path);
    QString why;
    // Each failing case only sets the reason and breaks, so that the closing sentence is appended
    // in one place; Ok returns early and empty.
    switch (FileBytes::Status(status)) {
    case FileBytes::Ok:
        return QString();
    case FileBytes::Missing:
        why = QStringLiteral("Die Datei %1 gibt es nicht.").arg(quoted);
        break;
    case FileBytes::Folder:
        why = QStringLiteral("%1 ist ein Ordner, keine Buchdatei.").arg(quoted);
        break;
    case FileBytes::NotRegular:
        why = QStringLiteral("%1 ist keine gewöhnliche Datei, sondern etwa eine Pipe, ein Socket oder ein Gerät, "
                             "und wird nicht geöffnet.")
                  .arg(quoted);
        break;
    case FileBytes::Generated:
        why = QStringLiteral("%1 ist keine gewöhnliche Datei: ihr Inhalt entsteht erst beim Lesen. Sie wird nicht "
                             "geöffnet.")
                  .arg(quoted);
        break;
    case FileBytes::Changed:
        why = QStringLiteral("Die Datei %1 hat sich beim Lesen verändert; vielleicht schreibt ein anderes Programm "
                             "gerade daran. Bitte später noch einmal öffnen.")
                  .arg(quoted);
        break;
    case FileBytes::TooLarge:
        // Integer division: the limit is shown in whole units of 1024 * 1024 bytes, any rest
        // dropped.
        why = QStringLiteral("Die Datei %1 ist zu groß für ein Buch (mehr als %2 MB).")
                  .arg(quoted)
                  .arg(MaxBookFileSize / (1024 * 1024));
        break;
    case FileBytes::NoPermission:
        why = QStringLiteral("Keine Berechtigung, die Datei %1 zu lesen.").arg(quoted);
        break;
    case FileBytes::Failed:
        // Both markers are filled in one pass, so a "%2" within the path is not taken for the
        // marker of the error.
        why = QStringLiteral("Die Datei %1 lässt sich nicht lesen (%2).").arg(quoted, error);
        break;
    }
    return why + QStringLiteral(" Das Buch bleibt unverändert.");
}

QString BookSession::tooLongRefusal(const QString &path, qsizetype lines)
{
    // Fixed to German like the text, whatever the system's locale: 12345 appears as 12.345.
    const QLocale german(QLocale::German, QLocale::Germany);
    return QStringLiteral("Das Buch in der Datei %1 ist zu lang für das Fenster: es hätte etwa %2 Zeilen, "
                          "der Editor zeigt höchstens %3. Bitte teilen Sie es auf mehrere Dateien auf. "
                          "Das Buch bleibt unverändert.")
        .arg(Quoted(path), german.toString(lines), german.toString(MaxPaneLines));
}

qsizetype BookSession::paneLines(const BookImport &book)
{
    qsizetype lines = 0;
    for (const ImportParagraph &paragraph : book.paragraphs) {
        // Runs only split a paragraph by format, so their lengths are added before lines are
        // estimated: runs of 30 and 50 characters count as one paragraph of 80. A paragraph
        // without runs is passed on as 0.
        qsizetype characters = 0;
        for (const ImportRun &run : paragraph.runs)
            characters += run.text.size();
        lines += ParagraphPaneLines(characters);
    }
    return lines;
}
