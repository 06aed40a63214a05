#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>

class QWidget;

// The close box always closes the window, which keeps the book and asks nothing. The toolkit
// drops a click on it while a message box blocks the window, and long work on the window's
// thread sees a click only once it is done, when its message box (an import's report) may
// already be open: the author's click to end the editor would be lost.
class CloseRequests : public QAbstractNativeEventFilter
{
public:
    explicit CloseRequests(QWidget *window);
    ~CloseRequests() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QPointer<QWidget> m_window;
    quint32 m_protocols = 0;
    quint32 m_deleteWindow = 0;
};
