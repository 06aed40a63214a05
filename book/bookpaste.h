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
// sees the lengths of the paragraphs the paste brings (see panelimit.h) before anything
// changes; when it says no, nothing is put in and the result is false.
using InsertCheck = std::function<bool(const QList<qsizetype> &pieces)>;
bool InsertBookMimeData(QTextCursor &cursor, const QMimeData &source, const InsertCheck &fits = {});
