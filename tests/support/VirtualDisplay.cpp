#include "VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace {

// What `xprop -root <atom>` says on the display; empty when the atom is unset.
QString rootProperty(const QProcessEnvironment &environment, const QString &atom)
{
    QProcess xprop;
    xprop.setProcessEnvironment(environment);
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), atom});
    if (!xprop.waitForFinished(5000))
        return {};
    const QString said = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    return said.contains(QStringLiteral("not found")) || said.contains(QStringLiteral("no such atom")) ? QString() : said;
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
    const QString number = firstLine(m_xvfb, 15000);
    if (number.isEmpty()) {
        m_problem = QStringLiteral("Xvfb nannte kein Display");
        return;
    }
    m_display = u':' + number;
    m_base = environment(m_base);
    if (desktop.windowManager) {
        if (!startProcess(m_windowManager, QStringLiteral("openbox"), {}) || !waitUntilRunning(m_windowManager, QStringLiteral("openbox")))
            return;
    }
    if (desktop.tray) {
        if (!startProcess(m_tray, QStringLiteral("trayer"),
                          {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"), QStringLiteral("right"),
                           QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24"),
                           // A panel as a desktop's: windows keep off its strip of the screen.
                           QStringLiteral("--SetDockType"), QStringLiteral("true"), QStringLiteral("--SetPartialStrut"),
                           QStringLiteral("true")})
            || !waitUntilRunning(m_tray, QStringLiteral("trayer")))
            return;
    }
}

VirtualDisplay::~VirtualDisplay()
{
    end(m_tray);
    end(m_windowManager);
    end(m_xvfb);
}

bool VirtualDisplay::waitUntilRunning(QProcess &process, const QString &program)
{
    // The window manager names its check window on the root; the tray's panel
    // is a client the window manager lists (or, without one, a child of the root).
    const QString atom = program == u"openbox" ? QStringLiteral("_NET_SUPPORTING_WM_CHECK") : QStringLiteral("_NET_CLIENT_LIST");
    // Generous: on a small machine busy with other tests' displays a panel can take long to map.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        const QString said = rootProperty(m_base, atom);
        if (said.contains(QStringLiteral("0x")))
            return true;
        QThread::msleep(100);
    }
    m_problem = program + QStringLiteral(" meldet sich nicht auf ") + m_display
        + (process.state() == QProcess::Running ? QString() : QStringLiteral(" (beendet: ") + QString::fromUtf8(process.readAllStandardError().trimmed().right(300)) + u')');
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
    if (!process.waitForStarted(5000)) {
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
        process.waitForReadyRead(100);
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
