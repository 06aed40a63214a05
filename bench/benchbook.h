#pragma once

#include <QSize>
#include <QString>

class QTextDocument;
class QTextEdit;
class QWidget;

// Fills an empty document with a generated book: paragraphs of about 60 characters in the
// five book fonts, the ten book colours and the three alignments, some empty, some with a
// second colour after the first word. The same count always gives the same book. The
// document keeps no undo history of the filling, as after loading a book.
void FillBook(QTextDocument &document, int paragraphs);

// A plain rich-text pane set up like the editor's edit pane (font, wrapping, size), shown
// in its own top-level window, for comparing against.
QTextEdit *NewBareTextEdit(QSize size);

// Finishes the pane's lazy layout and handles what is pending, so the next measurement
// starts from a settled pane.
void Settle(QTextEdit *edit);
void ProcessPending();

// The least work any export walk through the toolkit's public interface does: copy the
// document's text out once and write each paragraph between an opening and a closing of the
// markup's length. Without format reads it is a floor for any walk; with them (the first
// fragment of every non-empty paragraph, the one lookup the public interface offers) it is
// the floor for a walk that reads what the markup needs.
enum class FormatReads { None, FirstFragment };
QString LowerBoundMarkup(const QTextDocument &document, FormatReads reads);

// The number of a non-empty paragraph near the middle of the book.
int MiddleParagraph(const QTextDocument &document);
