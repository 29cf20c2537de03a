#pragma once

#include "ui/app/FrameRules.h"
#include "ui/app/Page.h"
#include "ui/app/SidePanel.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUuid>
#include <functional>

class JobStore;
class QWidget;

// What the window frame takes from the layers above it and from subsystems
// that grow elsewhere, registered at start-up (src/main.cpp): the page and
// panel widgets, the first-run wizard, the brand mark, the order rows. Each has
// a small default so the frame works on its own. The load readings come from
// the shared system monitor (tests put their own in place).
class FrameHooks : public QObject {
    Q_OBJECT
public:
    // One row of the order side list.
    struct OrderRow {
        QUuid id;
        QString title;
        QDateTime date;
    };

    using PageFactory = std::function<QWidget *(Page)>;          // null: the placeholder
    using PanelFactory = std::function<QWidget *(SidePanel)>;    // api or monitor
    using WizardFactory = std::function<QWidget *(std::function<void()> close)>;
    using BrandFactory = std::function<QWidget *()>;
    using OrderRows = std::function<QList<OrderRow>(Page)>;
    using OrdersPanelFactory = std::function<QWidget *(Page)>;  // null: the frame's plain list
    using DeleteOrder = std::function<void(Page, QUuid)>;
    using Readings = std::function<FrameRules::GaugeReadings()>;
    // A maintenance item of the application menu, shown over `window`.
    using Maintenance = std::function<void(QWidget *window)>;

    static FrameHooks &shared();

    PageFactory pageFactory;
    PanelFactory panelFactory;
    WizardFactory wizardFactory;
    BrandFactory brandFactory;
    OrderRows orderRows;
    // The content of the orders column of an order page (made once per page).
    OrdersPanelFactory ordersPanelFactory;
    DeleteOrder deleteOrder;
    Readings readings;  // the shared system monitor's by default
    // The maintenance items; an item without one is shown disabled.
    Maintenance saveSettings;
    Maintenance loadSettings;
    Maintenance factoryReset;
    Maintenance uninstall;

    // The defaults: the store's orders of the page's kind (newest first,
    // titles only); deleting refuses while a version runs.
    static QList<OrderRow> storeOrderRows(JobStore *store, Page page);
    static void deleteStoreOrder(JobStore *store, Page page, const QUuid &order);
    // Restores every default (tests).
    void reset();

    // The readings changed (the shared monitor sampled): the gauge redraws.
    void notifyReadings() { emit readingsChanged(); }
    // The order rows changed outside the store (text orders).
    void notifyOrders() { emit ordersChanged(); }

signals:
    void readingsChanged();
    void ordersChanged();

private:
    FrameHooks();
};
