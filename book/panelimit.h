#pragma once

#include <QList>
#include <QString>
#include <QStringView>

struct BookImport;
class QTextDocument;

// The pane holds at most MaxPaneLines lines at the window's narrowest, counting a line for
// every NarrowLineCharacters characters of a paragraph. The toolkit's layout never finishes a
// pane taller than 8,388,607 pixels; this keeps the pane under about 7 million. Opening checks
// a file against it, and so does every edit that can add a book's worth of text at once
// (import, paste, drop), before it changes anything.
inline constexpr qsizetype MaxPaneLines = 250'000;
inline constexpr qsizetype NarrowLineCharacters = 45;

// The lines a paragraph of this many characters fills at the narrowest window.
qsizetype ParagraphPaneLines(qsizetype characters);

// The lines the document fills once the text from `from` to `to` is replaced by text that
// breaks into paragraphs of these lengths: the first joins the text before `from` in its
// paragraph, the last the text after `to`. Linear in the document's paragraphs.
qsizetype PaneLinesAfterInsert(const QTextDocument &document, int from, int to, const QList<qsizetype> &pieces);

// Text cut at its paragraph breaks, as the pane takes it: line feed, carriage return (a pair
// of both is one break) and the paragraph separator.
QList<qsizetype> TextPieces(QStringView text);
// The import's paragraphs as pieces; a last paragraph that ends adds an empty one.
QList<qsizetype> ImportPieces(const BookImport &import);

// Refuses an import, paste or drop that would take the book past the limit, whole.
QString InsertRefusal(qsizetype lines, bool imported = false);

// The fewest paragraphs the markup reader makes of the text: one for every line that holds no
// tag. Counted before reading, so that text of millions of empty lines is refused without first
// taking a paragraph's memory for each.
qsizetype PlainLineCount(QStringView markup);

// The toolkit breaks a stretch of text where no line can break (no space, no hyphen) in a time
// that grows with the square of its length: 300,000 characters keep the window's thread for
// seconds, a million for a minute. The pane takes stretches of at most this many characters.
inline constexpr qsizetype MaxUnbreakableRun = 20'000;
// The longest stretch of the text in which the layout finds no place to break a line.
qsizetype LongestUnbreakableRun(QStringView text);
// The same over the import's paragraphs, each read whole across its runs.
qsizetype LongestUnbreakableRun(const BookImport &import);
// The refusal's reason, for a stretch of `run` characters.
QString UnbreakableReason(qsizetype run);
