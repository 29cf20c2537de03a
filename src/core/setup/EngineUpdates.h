#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

// Installed and latest known versions of the engines. The version lookups
// arrive with setup and maintenance; the window reads `pendingCount`.
class EngineUpdates : public QObject {
    Q_OBJECT
public:
    explicit EngineUpdates(QObject *parent = nullptr);
    static EngineUpdates &shared();

    const QHash<QString, QString> &installed() const { return m_installed; }
    const QHash<QString, QString> &latest() const { return m_latest; }
    void setVersions(const QHash<QString, QString> &installed, const QHash<QString, QString> &latest);

    // Engines with both versions known whose latest is newer than the installed one.
    int pendingCount() const;
    // Looks the versions up (nothing to look up yet); returns at once while a check runs.
    QCoro::Task<void> checkAll();
    bool isChecking() const { return m_checking; }

    // Dotted version comparison: numeric parts compared as numbers, a missing part as 0.
    static bool isNewer(const QString &latest, const QString &installed);

signals:
    void changed();

private:
    QHash<QString, QString> m_installed;
    QHash<QString, QString> m_latest;
    bool m_checking = false;
};
