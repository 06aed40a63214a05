/*
 * Puts the findings of an import into German sentences and gathers them into one message.
 * ImportReportText turns the first findings into a line each through ImportFindingText, adds a
 * line for the rest, and frames the list according to whether a file was opened or markup was
 * imported.
 */
#include "importreport.h"

#include <QStringList>

QString ImportFindingText(const ImportFinding &finding)
{
    const QString line = QString::number(finding.line);
    const QString &detail = finding.detail;
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a kind without a sentence.
    switch (finding.kind) {
    case ImportFinding::NoMarkup:
        return QStringLiteral("Kein Buch-Markup gefunden. Der Text wurde als einfache Absätze eingefügt, "
                              "ein Absatz je Zeile.");
    case ImportFinding::UnknownAlignment:
        if (detail.isEmpty())
            return QStringLiteral("Zeile %1: DIV ohne ALIGN, als linksbündig gelesen.").arg(line);
        // Both values go into a single arg() call, which fills the placeholders in one pass: a
        // detail that itself contains "%1" stays as it is. Chained calls would replace it.
        return QStringLiteral("Zeile %1: unbekannte Ausrichtung „%2“, als linksbündig gelesen.").arg(line, detail);
    case ImportFinding::AlignmentAsLeft:
        return QStringLiteral("Zeile %1: Ausrichtung „%2“, die das Buch nicht kennt, als linksbündig gelesen "
                              "(auch in späteren Zeilen).")
            .arg(line, detail);
    case ImportFinding::UnknownColor:
        return QStringLiteral("Zeile %1: unbekannter Farbcode „%2“, automatische Farbe verwendet.").arg(line, detail);
    case ImportFinding::UnknownFace:
        return QStringLiteral("Zeile %1: unbekannter Schriftcode „%2“, Kingthings verwendet.").arg(line, detail);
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
    case ImportFinding::RemovedCharacters: {
        // The detail is the count, then the first character removed: "3 (U+0001)".
        const QString count = detail.section(u' ', 0, 0);
        // From "3 (U+0001)" the count is "3"; the rest, "(U+0001)", loses its brackets and becomes
        // "U+0001". This relies on a single space between the two.
        const QString first = detail.section(u' ', 1).remove(u'(').remove(u')');
        if (count == u"1")
            return QStringLiteral("Zeile %1: ein Steuerzeichen (%2) entfernt.").arg(line, first);
        return QStringLiteral("Zeile %1: %2 Steuerzeichen entfernt, das erste %3.").arg(line, count, first);
    }
    case ImportFinding::ReplacedSurrogates:
        if (detail == u"1")
            return QStringLiteral("Zeile %1: ein ungültiges Zeichen durch U+FFFD ersetzt.").arg(line);
        return QStringLiteral("Zeile %1: %2 ungültige Zeichen durch U+FFFD ersetzt.").arg(line, detail);
    }
    // Reached only by a kind without a case above; its line in the report is then empty.
    return {};
}

QString ImportReportText(const BookImport &import, ImportReportOf of, int shown)
{
    QStringList lines;
    // A shown of zero or less lists nothing, and the remainder line then stands for all findings.
    for (qsizetype i = 0; i < qMin<qsizetype>(shown, import.findings.size()); ++i)
        lines.append(ImportFindingText(import.findings[i]));
    // Counted against the lines really listed, not against shown: with findingCount() at 23 and 20
    // lines listed, the report ends in "… und 3 weitere."
    const qsizetype more = import.findingCount() - lines.size();
    if (more > 0)
        lines.append(QStringLiteral("… und %1 weitere.").arg(more));
    const QString findings = lines.join(u'\n');
    if (of == ImportReportOf::Opening)
        return QStringLiteral("Das Öffnen hat nicht alles genau so übernommen, wie es im Text steht:\n\n") + findings;
    // The findings are joined on with +, not passed through arg(), so percent signs in them are
    // not read as placeholders.
    return QStringLiteral("Der Import hat nicht alles genau so übernommen, wie es im Text steht:\n\n") + findings
           + QStringLiteral("\n\nDas Buch enthält den Import; Rückgängig (Strg+Z) nimmt ihn zurück.");
}
