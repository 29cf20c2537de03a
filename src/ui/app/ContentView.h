#pragma once

#include "ui/app/PagePieces.h"
#include "ui/widgets/Page.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class JobStore;
class MainView;
class QStackedLayout;
class ServiceHost;
class WindowState;

// The content of the main window: the first-run wizard while the user has
// neither finished it nor saved occasions, otherwise the root view (toolbar,
// columns, pages). The page follows the window state (setting "ui.page");
// page families put their widget in place with setPageWidget. The pieces go
// to the root view (pages, panels, toolbar) and to the wizard.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(const PagePieces &pieces, QWidget *parent = nullptr);

    WindowState &state() const { return m_state; }
    MainView *mainView() const { return m_main; }

    Page page() const;
    // Stores the page under "ui.page" and shows it.
    void setPage(Page page);
    // Shows the stored page again (the setting may have changed while the window was closed).
    void followStoredPage();

    void setPageWidget(Page page, QWidget *widget);
    QWidget *pageWidget(Page page) const;

    // The start-up work of the root view: starts the load readings, refreshes
    // the setup check, then chooses between the wizard, the setup page and the
    // stored page (never overriding a page the user chose meanwhile), then
    // checks the engines' versions.
    QCoro::Task<void> startUp();
    bool isOnboarding() const { return m_onboarding; }
    void setOnboarding(bool onboarding);
    QWidget *wizard() const { return m_wizard; }

    // The alert "Fehler" with the message and one button "OK"; dismissing it calls `dismissed`.
    void showError(const QString &message);
    QMessageBox *errorAlert() const { return m_alert; }

signals:
    // A start-up has chosen the face and page (and checked the engines'
    // versions, unless it opened the wizard).
    void startUpFinished();
    void pageChanged(Page page);
    void errorDismissed();
    void onboardingChanged(bool onboarding);

private:
    static QCoro::Task<void> runStartUp(QPointer<ContentView> self);

    WindowState &m_state;
    PagePieces m_pieces;  // the core's, which outlives the window
    QStackedLayout *m_faces = nullptr;
    MainView *m_main = nullptr;
    QPointer<QWidget> m_wizard;
    bool m_onboarding = false;
    bool m_wizardLeft = false;  // the first-run wizard just closed: its finish chose the page
    QPointer<QMessageBox> m_alert;
};
