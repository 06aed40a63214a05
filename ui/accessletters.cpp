/*
 * Finds the access letter a menu caption marks with "&" and marks a free one in new captions,
 * tracking taken letters in a lower-case string the caller passes along.
 */
#include "accessletters.h"

#include <QAction>
#include <QMenu>

QChar AccessLetter(const QString &caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] == u'&') {
            // Skips both halves of "&&", so "A&&B&c" gives c, not b.
            ++i;
            continue;
        }
        return caption[i + 1].toLower();
    }
    return {};
}

QString UsedAccessLetters(const QMenu &menu)
{
    QString used;
    for (const QAction *item : menu.actions()) {
        const QChar letter = AccessLetter(item->text());
        if (!letter.isNull())
            used += letter;
    }
    return used;
}

QString WithFreeAccessLetter(const QString &caption, QString &used)
{
    QString text = QString(caption).replace(u'&', QStringLiteral("&&"));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            ++i;
            continue;
        }
        const QChar letter = text[i].toLower();
        if (letter.isLetterOrNumber() && !used.contains(letter)) {
            used += letter;
            // With "o" taken, "Open" becomes "O&pen".
            text.insert(i, u'&');
            return text;
        }
    }
    // No free letter: the caption stays unmarked, its "&" doubled, and `used` is unchanged.
    return text;
}
