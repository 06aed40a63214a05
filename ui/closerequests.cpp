/*
 * Watches the application's raw X11 events for the window manager's request to close one window,
 * and closes that window itself while a modal window is open. The constructor looks up the two
 * atoms that mark such a request and installs the filter when both exist; without an X11
 * connection the object stays idle. The filter reports no event as handled, so the toolkit still
 * sees each one.
 */
#include "closerequests.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

quint32 Atom(xcb_connection_t *connection, const char *name)
{
    // The 1 asks for an existing atom; a name nobody has registered gives 0, which the constructor
    // takes as missing.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 1, quint16(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return 0;
    const quint32 atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

CloseRequests::CloseRequests(QWidget *window)
    : m_window(window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    m_protocols = Atom(x11->connection(), "WM_PROTOCOLS");
    m_deleteWindow = Atom(x11->connection(), "WM_DELETE_WINDOW");
    if (m_protocols && m_deleteWindow)
        qGuiApp->installNativeEventFilter(this);
}

CloseRequests::~CloseRequests()
{
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool CloseRequests::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_window)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event sent by another client: 161 & 0x7f gives 33, a client message.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    if (client->format != 32 || client->type != m_protocols || client->data.data32[0] != m_deleteWindow
        || client->window != m_window->winId())
        return false;
    // Without a modal window in the way, the toolkit closes the window itself.
    if (QGuiApplication::modalWindow())
        QMetaObject::invokeMethod(m_window.data(), &QWidget::close, Qt::QueuedConnection);
    return false;
}
