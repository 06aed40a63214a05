#pragma once

#include "recoverystore.h"

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// What the list of waiting recovery copies shows for one: the book's file or "Unbenannt",
// its first words, when the copy was written, its size and whether it holds unsaved changes.
QStringList RecoveryCopyRow(const RecoveryStore::WaitingCopy &copy);

// Lets the author pick one of the waiting copies; the chosen copy's slot, empty when cancelled.
QString ChooseRecoveryCopy(QWidget *parent, const QList<RecoveryStore::WaitingCopy> &copies);
