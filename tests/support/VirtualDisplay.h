#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

// A virtual X display of its own (Xvfb, on a display number it picks itself),
// optionally with a window manager and a tray host, as a user's desktop has.
// A program started with environment() shows its windows there through the
// X platform. Everything is ended when the object goes.
class VirtualDisplay {
public:
    struct Desktop {
        bool windowManager = false;  // openbox: frames, focus and stacking as on a desktop
        bool tray = false;           // trayer: a panel that holds tray icons (placed by the window manager, started with it)
    };

    VirtualDisplay(const QProcessEnvironment &base, QSize screen, Desktop desktop);
    VirtualDisplay(const QProcessEnvironment &base, QSize screen) : VirtualDisplay(base, screen, Desktop{}) {}
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // Empty when the display (and what was asked for) runs; else what is missing.
    QString problem() const { return m_problem; }
    // ":NN".
    QString display() const { return m_display; }
    // `base` with the display and the X platform.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    // Starts `program` with `arguments` in `base`; false (and the problem
    // noted) when it is not installed or does not start.
    bool startProcess(QProcess &process, const QString &program, const QStringList &arguments);
    // The first line a starting program prints, within the time; empty if none.
    static QString firstLine(QProcess &process, int timeoutMs);
    // SIGTERM, then SIGKILL after three seconds.
    static void end(QProcess &process);
    void setProblem(const QString &problem) { m_problem = problem; }

private:
    // Starts the window manager and waits until it has set itself up.
    bool startWindowManager();
    // Starts the tray and waits until it holds icons and the window manager has placed its panel.
    bool startTray();

    QString m_problem;
    QString m_display;
    QProcessEnvironment m_base;
    QProcess m_xvfb;
    QProcess m_windowManager;
    QProcess m_tray;
};
