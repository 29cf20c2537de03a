#pragma once

#include <QPointer>
#include <QToolButton>

class UpdateManager;

// A small hint that a release is available; hidden (taking no space) while
// there is none. Pressing it shows the update window and checks again.
class UpdateBadge : public QToolButton {
    Q_OBJECT
public:
    explicit UpdateBadge(UpdateManager *manager, QWidget *parent = nullptr);

public Q_SLOTS:
    void refresh();

private:
    QPointer<UpdateManager> m_manager;
};
