#include "core/platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString configHome()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base;
}

// Desktop entry quoting of the Exec key: the program goes in double quotes with
// ", `, $ and \ escaped by a backslash; then, as the value is also a string,
// every backslash is doubled, and % is doubled so it is not read as a field code.
QString quotedExec(const QString &program)
{
    QString quoted;
    for (QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

namespace Autostart {

QString entryPath() { return configHome() + QStringLiteral("/autostart/tessro.desktop"); }

bool isEnabled()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Read the two switches by hand: QSettings' INI format mangles desktop entries.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

bool enable(const QString &program, QString *error)
{
    const QString path = entryPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("Der Ordner %1 lässt sich nicht anlegen.").arg(folder));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("%1 lässt sich nicht schreiben (%2).").arg(path, file.errorString()));
        return false;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Tessro\n"
                                         "Comment=Lokaler KI-Dienst\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quotedExec(program));
    file.write(entry.toUtf8());
    if (!file.commit()) {
        setError(error, QStringLiteral("%1 lässt sich nicht schreiben (%2).").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool disable(QString *error)
{
    QFile file(entryPath());
    if (!file.exists())
        return true;
    if (!file.remove()) {
        setError(error, QStringLiteral("%1 lässt sich nicht entfernen (%2).").arg(file.fileName(), file.errorString()));
        return false;
    }
    return true;
}

} // namespace Autostart
