#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;
#include "core/kit/UpdateManager.h"

// The kit's update panel: installed version, the release found with its
// notes, progress or failure, the automatic-check switch and the actions
// that fit the manager's state. Redrawn at every change of the manager; its
// texts follow the kit's language at each redraw.
class UpdateView : public QWidget {
    Q_OBJECT
public:
    explicit UpdateView(UpdateManager *manager, QWidget *parent = nullptr);

    UpdateManager *manager() const { return m_manager; }

public Q_SLOTS:
    void refresh();

private:
    QPointer<UpdateManager> m_manager;
    QLabel *m_title = nullptr;
    QLabel *m_installed = nullptr;
    QTextBrowser *m_notes = nullptr;
    QWidget *m_progressRow = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressLabel = nullptr;
    QWidget *m_failureRow = nullptr;
    QLabel *m_failure = nullptr;
    QCheckBox *m_automatic = nullptr;
    QLabel *m_lastCheck = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_later = nullptr;
    QPushButton *m_update = nullptr;
    QPushButton *m_checkAgain = nullptr;
    QPushButton *m_close = nullptr;
};
