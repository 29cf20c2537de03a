#include "ui/setup/SetupWizard.h"

#include "ui/setup/DoneStep.h"
#include "ui/setup/EnginesStep.h"
#include "ui/setup/MacStep.h"
#include "ui/setup/ModelsStep.h"
#include "ui/setup/PeersStep.h"
#include "ui/setup/SetupWizardModel.h"
#include "ui/setup/StepList.h"
#include "ui/setup/WelcomeView.h"
#include "ui/widgets/ButtonGaps.h"
#include "ui/widgets/ViewStyle.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/service/JobActions.h"
#include "core/service/ServiceHost.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/Recommendations.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QFrame *line(QFrame::Shape shape, QWidget *parent)
{
    auto *divider = new QFrame(parent);
    divider->setFrameShape(shape);
    if (shape == QFrame::HLine)
        divider->setFixedHeight(1);
    else
        divider->setFixedWidth(1);
    return divider;
}

QPushButton *footerButton(const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setMinimumHeight(32);
    button->setAutoDefault(false);
    return button;
}

} // namespace

SetupWizard::SetupWizard(bool onboarding, std::function<void()> close, const WindowPieces &pieces, QWidget *parent)
    : QWidget(parent), m_pieces(pieces), m_store(pieces.store), m_host(pieces.host), m_control(pieces.control),
      m_setup(pieces.setup)
{
    setObjectName(QStringLiteral("setupWizard"));
    setAccessibleName(QStringLiteral("Einrichtungsassistent"));
    m_model = new SetupWizardModel(onboarding, std::move(close), pieces, this);
    m_faces = new QStackedLayout(this);
    m_faces->setContentsMargins(0, 0, 0, 0);

    if (onboarding) {
        const QPointer<SetupWizardModel> model(m_model);
        m_welcome = new WelcomeView(
            m_control,
            [model] {
                if (model)
                    model->setStep(SetupStep::mac);
            },
            [model] {
                if (model)
                    model->finish();
            },
            this);
        m_faces->addWidget(m_welcome);
    }

    m_stepped = new QWidget(this);
    m_stepped->setObjectName(QStringLiteral("stepped"));
    auto *stepped = new QVBoxLayout(m_stepped);
    stepped->setContentsMargins(0, 0, 0, 0);
    stepped->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    m_list = new StepList(m_control, onboarding, m_stepped);
    connect(m_list, &StepList::chosen, m_model, &SetupWizardModel::choose);
    for (StepRow *row : m_list->rows())
        connect(row, &StepRow::focusHanded, this, &SetupWizard::focusStep, Qt::QueuedConnection);
    top->addWidget(m_list);
    top->addWidget(line(QFrame::VLine, m_stepped));
    m_scroll = new QScrollArea(m_stepped);
    m_scroll->setObjectName(QStringLiteral("stepArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);  // its content takes the focus, not the frame
    top->addWidget(m_scroll, 1);
    stepped->addLayout(top, 1);
    stepped->addWidget(line(QFrame::HLine, m_stepped));

    auto *bar = new QWidget(m_stepped);
    bar->setObjectName(QStringLiteral("footer"));
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Button);
    auto *footer = new QHBoxLayout(bar);
    footer->setContentsMargins(20, 12, 20, 12);
    footer->setSpacing(10);
    m_skip = footerButton(QStringLiteral("skip"), bar);
    m_skip->setText(SetupWizardModel::skipLabel());
    m_skip->setAccessibleName(m_skip->text());
    m_skip->setFlat(true);
    m_skip->setCursor(Qt::PointingHandCursor);
    {
        QPalette p = m_skip->palette();
        p.setColor(QPalette::ButtonText, ViewStyle::color(this, ViewStyle::Tint::brand));
        m_skip->setPalette(p);
    }
    m_back = footerButton(QStringLiteral("back"), bar);
    m_back->setText(SetupWizardModel::backLabel());
    m_back->setAccessibleName(m_back->text());
    m_primary = footerButton(QStringLiteral("primary"), bar);
    m_primary->setDefault(true);
    {
        QFont bold = m_primary->font();
        bold.setWeight(QFont::DemiBold);
        m_primary->setFont(bold);
        // White on a blue dark enough to read it (contrast above 4.5:1).
        QPalette p = m_primary->palette();
        p.setColor(QPalette::Button, QColor(0, 100, 210));
        p.setColor(QPalette::ButtonText, Qt::white);
        m_primary->setPalette(p);
    }
    m_searching = new QLabel(SetupWizardModel::searchingText(), bar);
    m_searching->setObjectName(QStringLiteral("searching"));
    m_searching->setForegroundRole(QPalette::PlaceholderText);
    footer->addWidget(m_skip);
    footer->addStretch(1);
    footer->addWidget(m_searching);
    footer->addWidget(m_back);
    footer->addWidget(m_primary);
    stepped->addWidget(bar);
    m_faces->addWidget(m_stepped);

    connect(m_skip, &QPushButton::clicked, m_model, &SetupWizardModel::finish);
    connect(m_back, &QPushButton::clicked, m_model, [this] { m_model->move(-1); });
    connect(m_primary, &QPushButton::clicked, m_model, &SetupWizardModel::primaryAction);
    connect(m_model, &SetupWizardModel::changed, this, &SetupWizard::refresh);
    // What the primary button offers follows the choices and what is installed.
    connect(m_control, &EngineControl::changed, this, &SetupWizard::refresh);
    if (m_setup)
        connect(m_setup, &SetupManager::changed, this, &SetupWizard::refresh);
    refresh();
}

void SetupWizard::refresh()
{
    const SetupStep step = m_model->step();
    if (step == SetupStep::welcome && m_welcome) {
        m_faces->setCurrentWidget(m_welcome);
        return;
    }
    m_faces->setCurrentWidget(m_stepped);
    m_list->setState(step, m_model->locked());
    if (m_built != step) {
        buildStep(step);
        // Once the step's controls show (a layout shows new children on the next turn).
        QTimer::singleShot(0, this, &SetupWizard::enterStep);
    }
    m_skip->setVisible(m_model->showsSkip());
    m_back->setVisible(m_model->showsBack());
    const QString label = m_model->primaryLabel();
    m_primary->setText(label);
    m_primary->setAccessibleName(label);
    m_primary->setEnabled(m_model->primaryEnabled());
    m_searching->setVisible(!m_model->primaryEnabled());
    // Room on both sides of the text, as long as the label is.
    for (QPushButton *button : {m_back, m_primary})
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 2 * 20);
}

void SetupWizard::buildStep(SetupStep step)
{
    m_built = step;
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("stepPad"));
    // The scroll area goes by the height the step needs at the width it has
    // (its layouts' height for width), not by the height its wrapped texts
    // would need at their narrowest, which a step of several paragraphs
    // passes on a small window though everything fits.
    area->setMinimumHeight(1);
    auto *pad = new QHBoxLayout(area);
    pad->setContentsMargins(32, 28, 32, 28);
    pad->setSpacing(0);
    m_view = makeStep(step);
    m_view->setMaximumWidth(760);
    // No alignment here: wrapping texts need the height for their width.
    pad->addWidget(m_view, 1);
    pad->addStretch(0);
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(area);
    if (old)
        old->deleteLater();
    orderTabs(area);
}

void SetupWizard::orderTabs(QWidget *area)
{
    // The step made last would come last: Tab goes from the step list's rows
    // into the step's form, then to the footer's buttons and to the list's
    // maintenance buttons at the end.
    QList<QWidget *> chain;
    for (StepRow *row : m_list->rows())
        chain << row;
    for (QWidget *w = area->nextInFocusChain(); w != area && area->isAncestorOf(w); w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            chain << w;
    chain << m_skip << m_back << m_primary << m_list->saveButton() << m_list->loadButton() << m_list->resetButton();
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void SetupWizard::focusStep()
{
    // Only while a row still holds the focus it was handed.
    auto *row = qobject_cast<StepRow *>(QApplication::focusWidget());
    if (!row || !m_list->rows().contains(row))
        return;
    if (QWidget *entry = entryStop())
        entry->setFocus(Qt::OtherFocusReason);
}

namespace {

// A control Tab stops at now, by the rule of Qt's own focus chain.
bool tabStop(const QWidget *w)
{
    return w && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isVisible() && w->isEnabled();
}

} // namespace

QList<QWidget *> SetupWizard::tabStops() const
{
    QList<QWidget *> stops;
    for (StepRow *row : m_list->rows())
        if (tabStop(row))
            stops << row;
    if (QWidget *area = m_scroll->widget())
        for (QWidget *w : area->findChildren<QWidget *>())
            if (tabStop(w))
                stops << w;
    for (QWidget *w : {static_cast<QWidget *>(m_skip), static_cast<QWidget *>(m_back), static_cast<QWidget *>(m_primary),
                       static_cast<QWidget *>(m_list->saveButton()), static_cast<QWidget *>(m_list->loadButton()),
                       static_cast<QWidget *>(m_list->resetButton())})
        if (tabStop(w))
            stops << w;
    return stops;
}

QWidget *SetupWizard::entryStop() const
{
    if (QWidget *area = m_scroll->widget())
        for (QWidget *w : area->findChildren<QWidget *>())
            if (tabStop(w))
                return w;
    return tabStop(m_primary) ? m_primary : nullptr;
}

void SetupWizard::enterStep()
{
    if (!isVisible() || m_faces->currentWidget() != m_stepped)
        return;
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->window() != window())
        return;  // a sheet or another window has the keyboard
    QWidget *entry = entryStop();
    if (!entry)
        return;
    // The window shows where the keyboard is, as after a Tab: the ring and
    // what Return presses agree (ButtonGaps::ringShows).
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    entry->setFocus(Qt::TabFocusReason);
    entry->update();
    if (m_scroll->widget() && m_scroll->widget()->isAncestorOf(entry))
        m_scroll->ensureWidgetVisible(entry);
}

bool SetupWizard::focusNextPrevChild(bool next)
{
    if (m_faces->currentWidget() != m_stepped)
        return QWidget::focusNextPrevChild(next);
    const QList<QWidget *> stops = tabStops();
    if (stops.isEmpty())
        return QWidget::focusNextPrevChild(next);
    // From the stop that holds the focus; a focus that is no stop (a control
    // being hidden as its step rebuilds) goes to where a step begins.
    QWidget *focus = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < stops.size() && at < 0; ++i)
        if (focus && (stops[i] == focus || stops[i]->isAncestorOf(focus)))
            at = i;
    QWidget *target = nullptr;
    if (at >= 0)
        target = stops[(at + (next ? 1 : stops.size() - 1)) % stops.size()];
    else
        target = entryStop() ? entryStop() : stops.first();
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (m_scroll->widget() && m_scroll->widget()->isAncestorOf(target))
        m_scroll->ensureWidgetVisible(target);
    return true;
}

WindowPieces SetupWizard::pieces() const
{
    WindowPieces handed = m_pieces;
    handed.store = m_store;
    handed.host = m_host;
    handed.setup = m_setup;
    return handed;
}

QWidget *SetupWizard::makeStep(SetupStep step)
{
    switch (step) {
    case SetupStep::welcome:
    case SetupStep::mac:
        return new MacStep(pieces(), Settings::instanceName());
    case SetupStep::engines:
        return new EnginesStep(pieces());
    case SetupStep::models:
        return new ModelsStep(pieces());
    case SetupStep::peers:
        return new PeersStep(m_control);
    case SetupStep::done: {
        const QPointer<SetupWizardModel> model(m_model);
        return new DoneStep(
            [model](Page page) {
                if (model)
                    model->open(page);
            },
            pieces());
    }
    }
    return new QWidget;
}

void SetupWizard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_prepareOnShow && !event->spontaneous())
        [[maybe_unused]] auto preparing = m_model->appeared();
}

void SetupWizard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_model->disappeared();
}

void SetupWizard::keyPressEvent(QKeyEvent *event)
{
    // Return presses the button whose focus ring shows (Space does the same),
    // else the primary button, once past the welcome view.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_faces->currentWidget() == m_stepped) {
        if (QAbstractButton *ringed = ButtonGaps::ringedButton(m_stepped))
            ringed->click();
        else
            m_primary->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
