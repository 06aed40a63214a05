#pragma once

#include <QTextCursor>

// What the session keeps of the pane that shows the book: the caret and selection, and how
// far the pane is scrolled.
class BookPane
{
public:
    virtual ~BookPane() = default;

    virtual QTextCursor textCursor() const = 0;
    virtual void setTextCursor(const QTextCursor &cursor) = 0;
    // What is typed next takes no format of its own.
    virtual void clearTypingFormat() = 0;
    virtual int scrollPosition() const = 0;
    virtual void setScrollPosition(int position) = 0;
    // From the event loop, once the pane has laid the book out and knows its scroll range.
    virtual void setScrollPositionLater(int position) = 0;
    // While a whole book goes in: the pane tells nothing of the edit (the status bar is told
    // once the caret is placed).
    virtual void setQuiet(bool quiet) = 0;
    // Lets go of the caret while a book goes into the cleared document; it is placed
    // afterwards. Carried along to the end of the book, the caret (its line and column, its old
    // place repainted) would have the toolkit lay the whole book out at once, on this thread,
    // instead of a piece at a time from the event loop.
    virtual void releaseCaret() = 0;
};
