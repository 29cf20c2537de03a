#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>

class JobActions;

// The status item's face: the robot face at 18 points, with pupils while the
// store works on a job, in the foreground colour of the tray.
class MenuBarLabel : public QObject {
    Q_OBJECT
public:
    explicit MenuBarLabel(JobActions *store, QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    QIcon icon() const;

    // Reads the store's working flag again (the store announces every change).
    void refresh();

signals:
    void changed();

private:
    QPointer<JobActions> m_store;
    bool m_busy = false;
};
