#pragma once

#include "ui/setup/SetupStep.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class EngineControl;
class EngineUpdates;
class JobActions;
class ServiceHost;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class Recommendations;
class SetupManager;
class SetupRunner;
class SetupWizardModel;
class StepList;
class WelcomeView;
class WindowState;

// The setup wizard: the welcome view on its first step, then the step list,
// the current step in a scrolling area and the footer with the skip link,
// "Zurück" and the primary button (Return). At first launch it stands in for
// the window's content (`onboarding`); as the page "Einrichtungsassistent" it
// is shown without onboarding. Each time it comes on screen it refreshes what
// the steps show and lets the runner preselect what this computer lacks.
class SetupWizard : public QWidget {
    Q_OBJECT
public:
    // `close` runs when the wizard finishes; `runner` runs the setup the steps
    // choose; `control` is the engine control the steps show and drive;
    // `updates` holds the engines' versions; `recommendations` is the list the
    // models step and its chooser show; `setup` is the setup manager the steps
    // read and install through; `windowState` is the window's, whose page the
    // wizard sets (none outside a window: the page is only stored).
    SetupWizard(bool onboarding, std::function<void()> close, JobActions *store, ServiceHost *host, SetupRunner *runner,
                EngineControl *control, EngineUpdates *updates, Recommendations *recommendations = nullptr,
                SetupManager *setup = nullptr, WindowState *windowState = nullptr, QWidget *parent = nullptr);

    SetupWizardModel *model() const { return m_model; }
    WelcomeView *welcomeView() const { return m_welcome; }
    StepList *stepList() const { return m_list; }
    QWidget *stepView() const { return m_view; }
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *backButton() const { return m_back; }
    QPushButton *primaryButton() const { return m_primary; }
    QLabel *searchingLabel() const { return m_searching; }
    // Off: coming on screen starts no preparation (tests that drive it themselves).
    void setPrepareOnShow(bool prepare) { m_prepareOnShow = prepare; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void buildStep(SetupStep step);
    // Tab's way through the wizard: step rows, the step's form, footer, maintenance buttons.
    void orderTabs(QWidget *area);
    QWidget *makeStep(SetupStep step);

    QPointer<JobActions> m_store;
    QPointer<ServiceHost> m_host;
    SetupRunner *m_runner;
    EngineControl *m_control;
    EngineUpdates *m_updates;
    Recommendations *m_recommendations;
    QPointer<SetupManager> m_setup;
    SetupWizardModel *m_model;
    QStackedLayout *m_faces;
    WelcomeView *m_welcome = nullptr;
    QWidget *m_stepped;
    StepList *m_list;
    QScrollArea *m_scroll;
    QPointer<QWidget> m_view;
    std::optional<SetupStep> m_built;
    QPushButton *m_skip;
    QPushButton *m_back;
    QPushButton *m_primary;
    QLabel *m_searching;
    bool m_prepareOnShow = true;
};
