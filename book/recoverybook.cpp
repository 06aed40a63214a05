/*
 * Numbers distinct character formats and merges adjacent runs that share one.
 */
#include "recoverybook.h"

size_t qHash(const RecoveryFormat &format, size_t seed)
{
    return qHashMulti(seed, format.face.has_value(), format.face.value_or(QString()), format.color.has_value(),
                      format.color.value_or(0));
}

qsizetype RecoveryFormatTable::number(const RecoveryFormat &format)
{
    const auto found = m_numbers.constFind(format);
    if (found != m_numbers.cend())
        return *found;
    // Inserted before the append, while the list's size is still the new format's index.
    m_numbers.insert(format, m_formats.size());
    m_formats.append(format);
    return m_formats.size() - 1;
}

void AddRecoveryRun(RecoveryBook &book, RecoveryParagraph &paragraph, qsizetype length, qsizetype format)
{
    // A count of zero means the book's last run, if any, belongs to an earlier paragraph.
    if (paragraph.runs > 0 && book.runs.constLast().format == format) {
        book.runs.last().length += length;
        return;
    }
    book.runs.append({length, format});
    ++paragraph.runs;
}
