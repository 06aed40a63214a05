#include "sourcepane.h"

#include <QMimeData>
#include <QTextCursor>

SourcePane::SourcePane(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

QMimeData *SourcePane::createMimeDataFromSelection() const
{
    // The selection's raw text: the toolkit's plain text would turn no-break spaces into
    // spaces and line ends into LF.
    QString text = textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    auto *mime = new QMimeData;
    mime->setText(text);
    return mime;
}
