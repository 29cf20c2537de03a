#include "VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

namespace {

// How long the display's programs may take on a small machine busy with other
// tests' displays and builds. Each wait ends with the event it waits for, so
// only a program that never gets there costs this much.
constexpr int startMs = 30000;
constexpr int desktopMs = 120000;

// A connection of the test's own to the display that hears every change of the
// root window's properties and every message sent to the root (a tray
// announces itself there).
class RootWatch {
public:
    explicit RootWatch(const QString &display)
        : m_connection(xcb_connect(display.toLatin1().constData(), nullptr), xcb_disconnect)
    {
        if (xcb_connection_has_error(m_connection.get()))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Checked, so the mask is in place before the first look: no change after it goes unheard.
        xcb_generic_error_t *error = xcb_request_check(
            m_connection.get(), xcb_change_window_attributes_checked(m_connection.get(), m_root, XCB_CW_EVENT_MASK, &mask));
        m_ok = !error;
        std::free(error);
    }

    bool ok() const { return m_ok && !xcb_connection_has_error(m_connection.get()); }

    // Whether the root's `property` names at least one window.
    bool namesWindow(const char *property)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection.get(), xcb_get_property(m_connection.get(), 0, m_root, atom(property), XCB_ATOM_WINDOW, 0, 1024),
            nullptr);
        const bool names = reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4;
        std::free(reply);
        return names;
    }

    // Whether a program owns the selection `name`.
    bool owned(const char *name)
    {
        xcb_get_selection_owner_reply_t *reply =
            xcb_get_selection_owner_reply(m_connection.get(), xcb_get_selection_owner(m_connection.get(), atom(name)), nullptr);
        const bool owned = reply && reply->owner != XCB_NONE;
        std::free(reply);
        return owned;
    }

    // Waits until `ready` holds, asking again after each event on the display;
    // false at the deadline or once `process` has ended.
    bool waitUntil(const std::function<bool()> &ready, QProcess &process, const QDeadlineTimer &deadline)
    {
        for (;;) {
            if (ready())
                return true;
            if (deadline.hasExpired() || !ok())
                return false;
            bool heard = false;
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection.get())) {
                heard = true;
                std::free(event);
            }
            if (heard)
                continue;
            // An event on the display wakes this at once; the slice only looks in on the
            // program, which may end without a word to the display.
            if (process.state() == QProcess::NotRunning || process.waitForFinished(0))
                return false;
            pollfd descriptor{xcb_get_file_descriptor(m_connection.get()), POLLIN, 0};
            ::poll(&descriptor, 1, int(std::min<qint64>(deadline.remainingTime(), 500)));
        }
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection.get(), xcb_intern_atom(m_connection.get(), 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> m_connection;
    xcb_window_t m_root = XCB_NONE;
    bool m_ok = false;
};

// Reads what `process` prints until a line says `word`; false at the deadline or once it has ended.
bool saysLine(QProcess &process, const QByteArray &word, const QDeadlineTimer &deadline)
{
    QByteArray seen;
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)));
        seen += process.readAllStandardOutput();
        for (qsizetype end = seen.indexOf('\n'); end >= 0; end = seen.indexOf('\n')) {
            if (seen.left(end).trimmed() == word)
                return true;
            seen.remove(0, end + 1);
        }
    }
    return false;
}

// What went wrong with a desktop program that did not get where it was awaited.
QString endedOrLate(QProcess &process)
{
    return process.state() == QProcess::Running
        ? QStringLiteral(" (nach %1 s)").arg(desktopMs / 1000)
        : QStringLiteral(" (beendet: ") + QString::fromUtf8(process.readAllStandardError().trimmed().right(300)) + u')';
}

} // namespace

VirtualDisplay::VirtualDisplay(const QProcessEnvironment &base, QSize screen, Desktop desktop) : m_base(base)
{
    m_base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Xvfb picks a free display and prints its number.
    const QString geometry = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    if (!startProcess(m_xvfb, QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                       geometry, QStringLiteral("-nolisten"), QStringLiteral("tcp")}))
        return;
    const QString number = firstLine(m_xvfb, desktopMs);
    if (number.isEmpty()) {
        m_problem = QStringLiteral("Xvfb nannte kein Display");
        return;
    }
    m_display = u':' + number;
    m_base = environment(m_base);
    if ((desktop.windowManager || desktop.tray) && !startWindowManager())
        return;
    if (desktop.tray)
        startTray();
}

VirtualDisplay::~VirtualDisplay()
{
    end(m_tray);
    end(m_windowManager);
    end(m_xvfb);
}

bool VirtualDisplay::startWindowManager()
{
    // openbox runs its start-up command once it has set itself up, just before it turns to
    // its events (the command prints among openbox's own messages). A window mapped before then may never be placed (a tray's panel stayed
    // unmapped and unlisted on a busy machine when it came between openbox naming its check
    // window on the root and that point), so the desktop's other programs wait for the word.
    if (!startProcess(m_windowManager, QStringLiteral("openbox"), {QStringLiteral("--startup"), QStringLiteral("echo bereit")}))
        return false;
    if (saysLine(m_windowManager, "bereit", QDeadlineTimer(desktopMs)))
        return true;
    m_problem = QStringLiteral("openbox meldet sich nicht auf ") + m_display + endedOrLate(m_windowManager);
    return false;
}

bool VirtualDisplay::startTray()
{
    RootWatch root(m_display);
    if (!root.ok()) {
        m_problem = QStringLiteral("keine Verbindung zu ") + m_display;
        return false;
    }
    if (!startProcess(m_tray, QStringLiteral("trayer"),
                      {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"), QStringLiteral("right"),
                       QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24"),
                       // A panel as a desktop's: windows keep off its strip of the screen.
                       QStringLiteral("--SetDockType"), QStringLiteral("true"), QStringLiteral("--SetPartialStrut"),
                       QStringLiteral("true")}))
        return false;
    // Icons find the tray by the owner of its selection; windows keep off the panel's strip
    // once the window manager lists the panel.
    const auto ready = [&root] { return root.owned("_NET_SYSTEM_TRAY_S0") && root.namesWindow("_NET_CLIENT_LIST"); };
    if (root.waitUntil(ready, m_tray, QDeadlineTimer(desktopMs)))
        return true;
    m_problem = QStringLiteral("trayer meldet sich nicht auf ") + m_display + endedOrLate(m_tray);
    return false;
}

bool VirtualDisplay::startProcess(QProcess &process, const QString &program, const QStringList &arguments)
{
    const QString path = program.startsWith(u'/') ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty() || !QFileInfo(path).isExecutable()) {
        m_problem = program + QStringLiteral(" fehlt");
        return false;
    }
    if (process.processEnvironment().isEmpty())
        process.setProcessEnvironment(m_base);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(path, arguments);
    if (!process.waitForStarted(startMs)) {
        m_problem = program + QStringLiteral(" startet nicht");
        return false;
    }
    return true;
}

QString VirtualDisplay::firstLine(QProcess &process, int timeoutMs)
{
    QByteArray seen;
    QDeadlineTimer deadline(timeoutMs);
    while (!seen.contains('\n') && !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)));
        seen += process.readAllStandardOutput();
    }
    return seen.contains('\n') ? QString::fromUtf8(seen.left(seen.indexOf('\n'))).trimmed() : QString();
}

void VirtualDisplay::end(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QProcessEnvironment VirtualDisplay::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DISPLAY"), m_display);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return base;
}
