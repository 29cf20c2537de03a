#include "ui/app/WindowToFront.h"

#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// How long a window that is not on screen yet may take until the window
// manager has mapped it; the request is made again then.
constexpr int mapWaitMs = 10000;
// "Desktop: all" in _NET_WM_DESKTOP: such a window is on the current one already.
constexpr quint32 allDesktops = 0xFFFFFFFF;
// A _NET_* request made for the user, as a pager or task bar makes it.
constexpr quint32 fromUser = 2;

// The window's X side, on the connection Qt opened.
class X11Window {
public:
    explicit X11Window(QWidget *window)
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !window->windowHandle())
            return;
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = x11 ? x11->connection() : nullptr;
        if (!m_connection)
            return;
        m_window = xcb_window_t(window->winId());
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_window), nullptr);
        m_root = geometry ? geometry->root : XCB_NONE;
        std::free(geometry);
    }

    bool ok() const { return m_root != XCB_NONE; }

    // The desktop the user looks at.
    std::optional<quint32> currentDesktop() { return cardinal(m_root, "_NET_CURRENT_DESKTOP"); }

    // Before the window is mapped again (it was closed): the window says
    // itself where it comes and with which launch (the window manager reads
    // both when it maps the window).
    void prepareMap(const QByteArray &startupId)
    {
        if (const std::optional<quint32> current = currentDesktop())
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL,
                                32, 1, &*current);
        if (!startupId.isEmpty())
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_STARTUP_ID"), atom("UTF8_STRING"),
                                8, uint32_t(startupId.size()), startupId.constData());
        xcb_flush(m_connection);
    }

    // Moves the mapped window to the current desktop, then asks for it to be
    // the active window (the window manager also takes it out of its
    // minimised state and raises it).
    void toCurrentDesktopAndActive(quint32 time)
    {
        const std::optional<quint32> current = currentDesktop();
        const std::optional<quint32> on = cardinal(m_window, "_NET_WM_DESKTOP");
        if (current && on && *on != allDesktops && *on != *current)
            askWindowManager("_NET_WM_DESKTOP", {*current, fromUser, 0, 0, 0});
        askWindowManager("_NET_ACTIVE_WINDOW", {fromUser, time, 0, 0, 0});
        xcb_flush(m_connection);
    }

    // Ends the launcher's startup notification (its busy cursor): the launch
    // it started handed over to this window.
    void endStartup(const QByteArray &startupId)
    {
        QByteArray quoted = startupId;
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        const QByteArray message = "remove: ID=\"" + quoted + "\"" + '\0';
        const xcb_atom_t begin = atom("_NET_STARTUP_INFO_BEGIN");
        const xcb_atom_t more = atom("_NET_STARTUP_INFO");
        for (qsizetype at = 0; at < message.size(); at += 20) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 8;
            event.window = m_window;
            event.type = at == 0 ? begin : more;
            std::memcpy(event.data.data8, message.constData() + at, size_t(std::min<qsizetype>(20, message.size() - at)));
            xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char *>(&event));
        }
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    std::optional<quint32> cardinal(xcb_window_t on, const char *property)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, on, atom(property), XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<quint32> value;
        if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
        std::free(reply);
        return value;
    }

    // A request about this window to the window manager, sent to the root as EWMH has it.
    void askWindowManager(const char *type, const std::array<quint32, 5> &data)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = atom(type);
        std::memcpy(event.data.data32, data.data(), sizeof event.data.data32);
        xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    xcb_window_t m_root = XCB_NONE;
};

// Asks once more when the window is on screen: a window that was closed, or
// just made, is the window manager's only once it has mapped it, and a
// request before that is not heard.
class OnceMapped : public QObject {
public:
    OnceMapped(QWidget *window, quint32 time) : QObject(window), m_window(window), m_time(time)
    {
        window->windowHandle()->installEventFilter(this);
        QTimer::singleShot(mapWaitMs, this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && m_window && m_window->windowHandle() == watched
            && m_window->windowHandle()->isExposed()) {
            X11Window x11(m_window);
            if (x11.ok())
                x11.toCurrentDesktopAndActive(m_time);
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    quint32 m_time;
};

} // namespace

quint32 WindowToFront::startupTime(const QByteArray &startupId)
{
    static const QRegularExpression time(QStringLiteral("_TIME(\\d+)$"));
    const QRegularExpressionMatch match = time.match(QString::fromLatin1(startupId));
    return match.hasMatch() ? match.captured(1).toUInt() : 0;
}

void WindowToFront::bring(QWidget *window, const QByteArray &activationToken)
{
    if (!window)
        return;
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    // On Wayland Qt activates with the token it finds here (and takes it away).
    if (wayland && !activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    const QByteArray startupId = wayland ? QByteArray() : activationToken;
    const quint32 time = startupTime(startupId);
    if (!window->isVisible()) {
        if (X11Window x11(window); x11.ok())
            x11.prepareMap(startupId);
    }
    window->show();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    // On X11 the window comes to the current desktop before Qt asks for it to
    // be active: asked on another desktop, the window manager only marks it.
    if (X11Window x11(window); x11.ok()) {
        x11.toCurrentDesktopAndActive(time);
        if (!window->windowHandle()->isExposed())
            new OnceMapped(window, time);
        if (!startupId.isEmpty())
            x11.endStartup(startupId);
    }
    window->activateWindow();
}
