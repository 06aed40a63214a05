#pragma once

#include <QChar>
#include <QString>

class QMenu;

// The letter after the caption's single "&", lower case; none when it has none.
QChar AccessLetter(const QString &caption);

// The access letters the menu's items already use.
QString UsedAccessLetters(const QMenu &menu);

// The caption with the first letter no other item of its menu uses as its access letter
// marked; the letter joins the used ones. A '&' of the caption's own is kept as text.
QString WithFreeAccessLetter(const QString &caption, QString &used);
