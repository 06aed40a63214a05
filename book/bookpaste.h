#pragma once

#include <QList>
#include <QString>

#include <functional>

class QMimeData;
class QTextCursor;

// Typed or pasted text may carry line separators and frame marks, which become paragraph
// breaks, and whatever else the pane cannot hold (see panetext.h). The clean text is composed.
bool NeedsCleaning(QStringView text);
QString CleanPlainText(QString text);

// Puts what a paste or drop carries at the cursor, as one undo step, reduced to what the
// book markup can hold: paragraphs, their left/centre/right alignment, and each run's font
// face and colour. Images and other objects are dropped, tables and lists become plain
// paragraphs, Markdown stays plain text, and nothing is loaded from outside. `fits`, if given,
// sees the lengths of the paragraphs the paste brings (see panelimit.h) and the longest
// stretch in which no line can break, before anything changes, and answers with the reason to
// refuse it, empty when it fits. Returns that reason, empty when the paste went in; a paste
// whose formatting nests too deep for the toolkit's reader in reasonable time is refused too.
using InsertCheck = std::function<QString(const QList<qsizetype> &pieces, qsizetype unbreakable)>;
QString InsertBookMimeData(QTextCursor &cursor, const QMimeData &source, const InsertCheck &fits = {});

// The toolkit reads HTML in a time that grows with the square of its tags' nesting: 100,000
// nested tags keep the window's thread for half a minute. Pasted HTML nests at most this deep.
inline constexpr int MaxHtmlNesting = 8000;
// How deep the HTML's elements nest, counting only elements that must be closed.
int HtmlNesting(QStringView html);
