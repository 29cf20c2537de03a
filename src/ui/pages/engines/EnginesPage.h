#pragma once

#include "core/config/Engine.h"

#include "ui/pages/engines/EngineDetail.h"
#include "ui/pages/engines/NewEngineSheet.h"

#include <QPointer>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

class EngineControl;
class EngineTableModel;
class EnginesPageModel;
class QLabel;
class QMenu;
class QStackedWidget;
class QTableView;
class QToolButton;
class SegmentBar;
class StatusPill;

// The window's Engines page: every engine in one filterable, sortable table
// with a summary of what runs and what needs attention, an add menu, and one
// engine's detail pane in place of the table. Showing the page reconciles the
// list with the engines installed here and checks every engine.
class EnginesPage : public QWidget {
    Q_OBJECT
public:
    // `hubSearch` goes to each engine's detail pane (see EngineDetail).
    explicit EnginesPage(EngineControl *control, EngineDetail::HubSearch hubSearch = {}, QWidget *parent = nullptr);

    EnginesPageModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    EngineTableModel *tableModel() const { return m_tableModel; }
    EngineDetail *detail() const { return m_detail; }
    NewEngineSheet *sheet() const { return m_sheet; }
    QMenu *addMenu() const { return m_addMenu; }
    SegmentBar *locationBar() const { return m_locationBar; }
    SegmentBar *stateBar() const { return m_stateBar; }
    QLabel *totalLabel() const { return m_total; }
    StatusPill *runningPill() const { return m_running; }
    StatusPill *attentionPill() const { return m_attention; }
    QToolButton *removeButton() const { return m_remove; }

    void openDraft(const Engine &draft);
    void openPairing();
    void askRemove();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildList(QWidget *face);
    void refresh();
    void refreshAddMenu();
    void refreshActions();
    void showFace();

    EnginesPageModel *m_model;
    QStackedWidget *m_faces;
    QLabel *m_total = nullptr;
    StatusPill *m_running = nullptr;
    StatusPill *m_attention = nullptr;
    QMenu *m_addMenu = nullptr;
    SegmentBar *m_locationBar = nullptr;
    SegmentBar *m_stateBar = nullptr;
    QTableView *m_table = nullptr;
    EngineTableModel *m_tableModel = nullptr;
    QWidget *m_detailFace = nullptr;
    QToolButton *m_remove = nullptr;
    QPointer<EngineDetail> m_detail;
    QString m_detailId;
    EngineDetail::HubSearch m_hubSearch;
    QPointer<NewEngineSheet> m_sheet;
    bool m_refreshing = false;
};
