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
};
