#pragma once

#include <QString>
#include <QStringList>

class QTextDocument;

// What the book file cannot keep of the document, a line per paragraph (the first few, then how
// many more): a font or colour that changes part-way, and text that reads back as the markup's
// own tags. `markup` is the document's markup.
QStringList SaveLosses(const QTextDocument &document, const QString &markup);
