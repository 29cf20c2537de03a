#pragma once

#include "ui/widgets/InputBlock.h"
#include "ui/widgets/Stage.h"
#include "ui/widgets/StageBar.h"
#include "ui/widgets/VersionList.h"
#include "ui/widgets/VersionStateView.h"
#include "core/service/Job.h"
#include "core/service/store/Order.h"
#include "ui/app/Page.h"
#include "ui/widgets/VersionListModel.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class GeneratorScreen;
class QVBoxLayout;

// One order page ("Text", "Bild", "Sprache", "Musik") until its own page
// fills the slots: the generator screen with the composer (the page's empty
// stage and an empty recipe whose main button waits for the page) or the
// shown order (its version on the stage, the stage bar with copy and reveal,
// the state, the request block and the version table).
class OrderPage : public QWidget {
    Q_OBJECT
public:
    explicit OrderPage(Page page, QWidget *parent = nullptr);

    Page page() const { return m_page; }
    GeneratorScreen *screen() const { return m_screen; }
    // The order shown, none in the composer.
    const std::optional<Order> &order() const { return m_order; }
    StageBar *stageBar() const { return m_stageBar; }
    Stage *stage() const { return m_stage; }
    InputBlock *inputBlock() const { return m_input; }
    VersionStateView *stateView() const { return m_state; }
    VersionList *versionList() const { return m_versions; }

    // The rows of the version table for an order (public for the tests).
    static QList<VersionRow> versionRows(const Order &order, Page page, const QDateTime &now);
    // The page's noun in the result actions ("Antwort", "Bild", "Aufnahme", "Musik").
    static QString resultNoun(Page page);
    static QString emptyStageSymbol(Page page);
    static QString emptyStageText(Page page);

    void refresh();

protected:
    bool event(QEvent *event) override;

private:
    void showComposer();
    void showOrder(const Order &order);

    Page m_page;
    GeneratorScreen *m_screen;
    std::optional<Order> m_order;
    bool m_composer = false;
    bool m_refreshing = false;
    QPointer<QWidget> m_center;
    QVBoxLayout *m_centerLayout = nullptr;
    QPointer<Stage> m_stage;
    QPointer<StageBar> m_stageBar;
    QPointer<VersionStateView> m_state;
    QPointer<InputBlock> m_input;
    QPointer<VersionList> m_versions;
    QString m_stageKey, m_barKey, m_stateKey, m_inputKey, m_recipeKey;
};
