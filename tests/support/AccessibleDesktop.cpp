/*
 * Sets up an isolated accessibility environment for tests: a virtual display, a private
 * dbus-daemon session bus and the AT-SPI bus launcher, then connects to the accessibility bus
 * address the launcher reports. The constructor runs these steps in order and stops at the first
 * failure, leaving a message in m_problem. m_bus is set only once that address is known. The query
 * methods send blocking D-Bus calls on m_bus to AT-SPI interfaces of an AccessibleNode, which is a
 * service name plus an object path. names and find walk the tree built from children, and act
 * turns an action name into its index before invoking it.
 */
#include "AccessibleDesktop.h"

#include "TestEnv.h"
#include "VirtualDisplay.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>
#include <QUuid>

namespace {

// Object path that application() probes on each candidate service to test whether it exposes an
// accessible root.
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

// A random UUID makes every connection name unique, so the temporary session connection and m_bus
// never collide and can be disconnected separately.
QString connectionName() { return QStringLiteral("a11y-") + QUuid::createUuid().toString(QUuid::Id128); }

} // namespace

AccessibleDesktop::AccessibleDesktop(const TestEnv &env)
    : m_base(env.environment()), m_display(std::make_unique<VirtualDisplay>(m_base, QSize(1280, 1024)))
{
    // Dropping the inherited session bus and Wayland display keeps child processes off the
    // caller's desktop; environment() later adds the private session address and the virtual
    // display.
    m_base.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (m_problem = m_display->problem(); !m_problem.isEmpty())
        return;
    if (!startProcess(m_sessionBus, QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")}))
        return;
    // With --print-address=1 the daemon writes its address to stdout; firstLine waits up to 60000
    // ms for that line.
    m_sessionAddress = VirtualDisplay::firstLine(m_sessionBus, 60000);
    if (m_sessionAddress.isEmpty()) {
        m_problem = QStringLiteral("dbus-daemon nannte keine Adresse");
        return;
    }
    // The launcher must see the new session bus and the display, so its environment is set first;
    // startProcess then keeps it instead of replacing it with m_base.
    m_launcher.setProcessEnvironment(environment(m_base));
    if (!startProcess(m_launcher, QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {}))
        return;

    // The launcher answers on the session bus with the accessibility bus's address.
    QDBusConnection session = QDBusConnection::connectToBus(m_sessionAddress, connectionName());
    QString address;
    // Generous: each try ends as soon as the launcher answers; a busy machine can take long to start it.
    QDeadlineTimer deadline(60000);
    // Each GetAddress call waits at most 2000 ms, and a failed call, for example before the
    // launcher has registered org.a11y.Bus, is followed by a 100 ms pause before retrying until
    // the 60000 ms deadline.
    while (address.isEmpty() && !deadline.hasExpired()) {
        const QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                                QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> reply = session.call(ask, QDBus::Block, 2000);
        if (reply.isValid())
            address = reply.value();
        else
            QThread::msleep(100);
    }
    // The session connection is only needed to ask for the address and is closed before connecting
    // to the accessibility bus.
    QDBusConnection::disconnectFromBus(session.name());
    if (address.isEmpty()) {
        m_problem = QStringLiteral("der Barrierefreiheits-Bus meldet sich nicht");
        return;
    }
    m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, connectionName()));
    if (!m_bus->isConnected())
        m_problem = QStringLiteral("keine Verbindung zum Barrierefreiheits-Bus");
}

// The bus connection is closed first, then the processes are ended in the reverse order of their
// start.
AccessibleDesktop::~AccessibleDesktop()
{
    if (m_bus)
        QDBusConnection::disconnectFromBus(m_bus->name());
    VirtualDisplay::end(m_launcher);
    VirtualDisplay::end(m_sessionBus);
}

// m_problem is overwritten with the display's current problem after every start, so callers check
// the returned flag and m_problem together.
bool AccessibleDesktop::startProcess(QProcess &process, const QString &program, const QStringList &arguments)
{
    if (process.processEnvironment().isEmpty())
        process.setProcessEnvironment(m_base);
    const bool started = m_display->startProcess(process, program, arguments);
    m_problem = m_display->problem();
    return started;
}

// Takes the environment by value and returns the display's variables plus the private session bus
// address and the flag that forces Qt accessibility on.
QProcessEnvironment AccessibleDesktop::environment(QProcessEnvironment base) const
{
    base = m_display->environment(base);
    base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionAddress);
    base.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return base;
}

// Scans unique connection names (those starting with ':'), skipping this connection's own, and
// keeps those whose owning PID matches. The first whose root answers the Name property is
// returned, so a process that has not yet registered its accessible tree yields nullopt.
std::optional<AccessibleNode> AccessibleDesktop::application(qint64 pid)
{
    if (!m_bus)
        return std::nullopt;
    const QDBusReply<QStringList> names = m_bus->interface()->registeredServiceNames();
    for (const QString &service : names.value()) {
        if (!service.startsWith(u':') || service == m_bus->baseService())
            continue;
        const QDBusReply<uint> owner = m_bus->interface()->servicePid(service);
        if (!owner.isValid() || qint64(owner.value()) != pid)
            continue;
        const AccessibleNode node{service, rootPath};
        if (property(node, accessibleInterface, QStringLiteral("Name")).isValid())
            return node;
    }
    return std::nullopt;
}

// Properties.Get returns the value wrapped in a QDBusVariant. An error reply, a timeout after 5000
// ms or an empty reply gives an invalid QVariant.
QVariant AccessibleDesktop::property(const AccessibleNode &node, const QString &interface, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = m_bus->call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QString AccessibleDesktop::name(const AccessibleNode &node)
{
    return property(node, accessibleInterface, QStringLiteral("Name")).toString();
}

// Returns an empty string when the call fails or times out.
QString AccessibleDesktop::roleName(const AccessibleNode &node)
{
    const QDBusMessage ask = QDBusMessage::createMethodCall(node.service, node.path, accessibleInterface, QStringLiteral("GetRoleName"));
    const QDBusReply<QString> reply = m_bus->call(ask, QDBus::Block, 5000);
    return reply.isValid() ? reply.value() : QString();
}

// The reply is an array of (service, object path) structures; each one becomes a node, and any
// failure yields an empty list.
QList<AccessibleNode> AccessibleDesktop::children(const AccessibleNode &node)
{
    QList<AccessibleNode> list;
    const QDBusMessage ask = QDBusMessage::createMethodCall(node.service, node.path, accessibleInterface, QStringLiteral("GetChildren"));
    const QDBusMessage reply = m_bus->call(ask, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return list;
    const QDBusArgument refs = reply.arguments().first().value<QDBusArgument>();
    refs.beginArray();
    while (!refs.atEnd()) {
        QString service;
        QDBusObjectPath path;
        refs.beginStructure();
        refs >> service >> path;
        refs.endStructure();
        list.append({service, path.path()});
    }
    refs.endArray();
    return list;
}

// Depth-first, in pre-order: each child's name comes before its descendants' names. The name of
// the starting node itself is not included.
QStringList AccessibleDesktop::names(const AccessibleNode &node)
{
    QStringList list;
    for (const AccessibleNode &child : children(node)) {
        list << name(child);
        list << names(child);
    }
    return list;
}

// Breadth-first search below the node, so the shallowest match wins. An empty role matches any
// role, and roleName is only asked once the name already matches.
std::optional<AccessibleNode> AccessibleDesktop::find(const AccessibleNode &node, const QString &wanted, const QString &role)
{
    QList<AccessibleNode> queue = children(node);
    while (!queue.isEmpty()) {
        const AccessibleNode next = queue.takeFirst();
        if (name(next) == wanted && (role.isEmpty() || roleName(next) == role))
            return next;
        queue << children(next);
    }
    return std::nullopt;
}

// Each entry holds name, description and key binding; only the names are kept, in the order the
// node reports them, because act relies on that order for the index.
QStringList AccessibleDesktop::actions(const AccessibleNode &node)
{
    QStringList list;
    const QDBusMessage ask = QDBusMessage::createMethodCall(node.service, node.path, QStringLiteral("org.a11y.atspi.Action"),
                                                            QStringLiteral("GetActions"));
    const QDBusMessage reply = m_bus->call(ask, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return list;
    const QDBusArgument entries = reply.arguments().first().value<QDBusArgument>();
    entries.beginArray();
    while (!entries.atEnd()) {
        QString name, description, keys;
        entries.beginStructure();
        entries >> name >> description >> keys;
        entries.endStructure();
        list.append(name);
    }
    entries.endArray();
    return list;
}

// For example, with actions ["Press", "SetFocus"], asking for "SetFocus" finds index 1 and sends
// DoAction(1). An unknown name returns false without any call.
bool AccessibleDesktop::act(const AccessibleNode &node, const QString &action)
{
    const int index = int(actions(node).indexOf(action));
    if (index < 0)
        return false;
    QDBusMessage doIt = QDBusMessage::createMethodCall(node.service, node.path, QStringLiteral("org.a11y.atspi.Action"),
                                                       QStringLiteral("DoAction"));
    doIt << index;
    const QDBusReply<bool> reply = m_bus->call(doIt, QDBus::Block, 5000);
    return reply.isValid() && reply.value();
}

QString AccessibleDesktop::text(const AccessibleNode &node)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(node.service, node.path, QStringLiteral("org.a11y.atspi.Text"),
                                                      QStringLiteral("GetText"));
    // Start offset 0 and end offset -1, which AT-SPI takes as the end of the text, request the
    // whole content.
    ask << 0 << -1;
    const QDBusReply<QString> reply = m_bus->call(ask, QDBus::Block, 5000);
    return reply.isValid() ? reply.value() : QString();
}

// Replaces the entire contents; true only when the call succeeds and the node reports success.
bool AccessibleDesktop::setText(const AccessibleNode &node, const QString &text)
{
    QDBusMessage set = QDBusMessage::createMethodCall(node.service, node.path, QStringLiteral("org.a11y.atspi.EditableText"),
                                                      QStringLiteral("SetTextContents"));
    set << text;
    const QDBusReply<bool> reply = m_bus->call(set, QDBus::Block, 5000);
    return reply.isValid() && reply.value();
}
