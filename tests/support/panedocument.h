#pragma once

// A document set up like the edit pane's, for the reader's and the export's own checks.

#include "bookdocument.h"
#include "bookimport.h"
#include "bookstyle.h"

#include <QFont>
#include <QTextDocument>
#include <QTextCursor>
#include <QTextOption>

#include <memory>

inline std::unique_ptr<QTextDocument> PaneLikeDocument()
{
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(QFont(BookFont[0].DisplayFont.toString(), 16));
    // Paragraphs without an alignment of their own are drawn at the left, as in the pane.
    QTextOption option = document->defaultTextOption();
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    document->setDefaultTextOption(option);
    new ParagraphFormatIndex(document.get());
    return document;
}

// A pane-like document holding the import of the markup, made in one edit block as the
// import command makes it.
inline std::unique_ptr<QTextDocument> ImportedDocument(const QString &markup)
{
    auto document = PaneLikeDocument();
    QTextCursor cursor(document.get());
    cursor.beginEditBlock();
    InsertBookImport(cursor, ReadBookMarkup(markup));
    cursor.endEditBlock();
    return document;
}
