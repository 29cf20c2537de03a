#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class TestEnv;
class VirtualDisplay;

// One object in the accessibility tree of another process: its bus name and path.
struct AccessibleNode {
    QString service;
    QString path;
};

// A desktop of its own for a black-box test that reads a window the way a
// screen reader does: a virtual X display (Xvfb), a session bus and the
// accessibility bus with its registry (at-spi-bus-launcher). A program started
// with environment() shows its windows there and publishes them over AT-SPI;
// the methods below read and use that tree from outside the process.
// Everything is ended when the object goes.
class AccessibleDesktop {
public:
    explicit AccessibleDesktop(const TestEnv &env);
    ~AccessibleDesktop();

    // Empty when the desktop runs; else what is missing.
    QString problem() const { return m_problem; }
    // `base` with the display, the session bus and the X platform.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    // The accessible application of the process, once it published itself.
    std::optional<AccessibleNode> application(qint64 pid);

    QString name(const AccessibleNode &node);
    QString roleName(const AccessibleNode &node);
    QList<AccessibleNode> children(const AccessibleNode &node);
    // The names of the node's descendants, depth first.
    QStringList names(const AccessibleNode &node);
    // The first descendant with that name (and that role name, when given),
    // breadth first.
    std::optional<AccessibleNode> find(const AccessibleNode &node, const QString &name, const QString &role = {});
    // The names of its actions ("Press", …).
    QStringList actions(const AccessibleNode &node);
    // Performs the action of that name; true when the program did it.
    bool act(const AccessibleNode &node, const QString &action);
    // The text of an object with a text (a field's contents).
    QString text(const AccessibleNode &node);
    // Replaces the contents of an editable text.
    bool setText(const AccessibleNode &node, const QString &text);

private:
    bool startProcess(QProcess &process, const QString &program, const QStringList &arguments);
    QVariant property(const AccessibleNode &node, const QString &interface, const QString &name);

    QString m_problem;
    QString m_sessionAddress;
    QProcessEnvironment m_base;
    std::unique_ptr<VirtualDisplay> m_display;
    QProcess m_sessionBus;
    QProcess m_launcher;
    std::unique_ptr<QDBusConnection> m_bus;  // the accessibility bus
};
