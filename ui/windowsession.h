#pragma once

#include "booksession.h"

#include <QPointer>

class MessageLine;
class QLabel;
class QMenu;
class QMessageBox;
class QTextEdit;
class QTimer;

// The book session as the window shows it: the title, notes in the message line, messages and
// questions in boxes, the file and copy dialogs, the recent-file menu, files dropped on the
// window, and the last copy when the window closes.
class WindowSession : public BookSession
{
    Q_OBJECT

public:
    WindowSession(QWidget *window, QTextEdit *pane, MessageLine *messageLine, QMenu *recentMenu);

    // The text of the session's note in the window's message line (restored copy, file
    // encoding, failed copies).
    QLabel *Note = nullptr;
    // The last message the session showed without waiting for the author.
    QPointer<QMessageBox> Message;

    // Closes the window without a question, as a signal or the end of the desktop session
    // does: nobody is there to answer.
    void closeWithoutAsking();
    // A note beside the one shown, if one is.
    void addNote(const QString &text);
    // A note with an offer (messageline.h) that stays until it is closed or replaced.
    void showOffer(const QString &text, const QString &offer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showTitle(const QString &bookName, bool modified);
    void showNote(const QString &text, bool lasting);
    void showMessage(const QString &title, const QString &text, bool warning);
    void fillRecentMenu();

    QWidget *m_window;
    MessageLine *m_messageLine;
    QMenu *m_recentMenu;
    QTimer *m_noteTimer;
    bool m_closingWithoutAsking = false;
};
