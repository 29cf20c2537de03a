#pragma once

#include "ui/setup/SetupStep.h"
#include "ui/widgets/WindowPieces.h"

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
    // `close` runs when the wizard finishes. Of the pieces, the setup runner
    // runs the setup the steps choose; engine control is what the steps show
    // and drive; the version table holds the engines' versions; the
    // recommendation list is what the models step and its chooser show; the
    // setup manager is what the steps read and install through; the service
    // host restarts its server with a new name; the window state is the
    // window's, whose page the wizard sets (none outside a window: the page
    // is only stored).
    SetupWizard(bool onboarding, std::function<void()> close, const WindowPieces &pieces, QWidget *parent = nullptr);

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
    // Tab and Shift+Tab walk one ring through what the wizard shows (tabStops).
    bool focusNextPrevChild(bool next) override;

private:
    void refresh();
    void buildStep(SetupStep step);
    // Tab's way through the wizard: step rows, the step's form, footer, maintenance buttons.
    void orderTabs(QWidget *area);
    // A step row that the window handed the focus passes it to the step's
    // first control (else the primary button), where Return goes on.
    void focusStep();
    // After a step change: the new step's first control (else the primary
    // button) takes the focus, its ring shown, unless another window has the keyboard.
    void enterStep();
    // Where Tab stops, in order: the step rows Tab reaches, the step's
    // controls, the footer's buttons, the list's maintenance buttons; each
    // shown and enabled now. The step's controls go by their place among
    // their parents' children, the order they were made in, as a step
    // rebuilds its controls whenever what it shows changes.
    QList<QWidget *> tabStops() const;
    // The step's first control, else the primary button, else null.
    QWidget *entryStop() const;
    QWidget *makeStep(SetupStep step);
    // The pieces to hand a step (the store, the host and the setup manager while they live).
    WindowPieces pieces() const;

    WindowPieces m_pieces;
    QPointer<JobActions> m_store;
    QPointer<ServiceHost> m_host;
    EngineControl *m_control;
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
