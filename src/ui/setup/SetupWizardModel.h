#pragma once

#include "ui/widgets/Page.h"
#include "ui/setup/SetupStep.h"
#include "ui/widgets/WindowPieces.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class EngineUpdates;
class Recommendations;
class SetupManager;
class SetupRunner;
class WindowState;

// The setup wizard without its widgets: the current step, the footer's
// buttons and what they do, finishing, and the line "Einrichten und laden"
// writes to the setup log. The page it moves is the window's (setting
// "ui.page", read with the default `setup`); tests put their own in place.
class SetupWizardModel : public QObject {
    Q_OBJECT
public:
    using PageGetter = std::function<Page()>;
    using PageSetter = std::function<void(Page)>;

    // Of the pieces, the runner runs the setup (never null); engine control
    // checks the engines before a run, the version table is checked while it
    // is empty, the recommendation list is refreshed once each run, the setup
    // manager's items are checked; none: nothing is checked or fetched. The
    // page is set in the window state (none: only stored).
    SetupWizardModel(bool onboarding, std::function<void()> close, const WindowPieces &pieces, QObject *parent = nullptr);

    // done once the install has started in this run, else welcome when
    // onboarding, else mac.
    static SetupStep initialStep(bool started, bool onboarding);

    bool onboarding() const { return m_onboarding; }
    SetupRunner *runner() const { return m_runner; }
    SetupStep step() const { return m_step; }
    void setStep(SetupStep step);
    // A click on a row of the step list: nothing for "Willkommen", while
    // locked, or for a step past "Engines" while the engine checks run.
    void choose(SetupStep step);
    // The step list is locked once the install has started.
    bool locked() const;
    // To the step `offset` away; nothing when there is none.
    void move(int offset);

    // ---- footer ----
    bool showsSkip() const;
    bool showsBack() const;
    QString primaryLabel() const;
    static QString skipLabel();
    static QString backLabel();
    // Off from the engines step on while the engine checks run: what they
    // tick must not depend on how fast a person clicks.
    bool primaryEnabled() const;
    void primaryAction();

    // The checks of an appearance run and have not ticked their choices yet,
    // for at most `searchLimit`; the footer then shows `searchingText`.
    bool searching() const;
    static QString searchingText();
    void setSearchLimit(std::chrono::milliseconds limit) { m_searchLimit = limit; }

    // "onboarding.done", then the page from setup to text, then close.
    void finish();
    // finish, then the page asked for (the done step's links).
    void open(Page page);
    // "Einrichten und laden": the log line, the started choice, the jobs.
    void startSetup();

    // The log line of "Einrichten und laden"; `textRepo` none writes "–".
    static QString summaryLine(const QStringList &engines, const std::optional<QString> &textRepo,
                               const QStringList &models, const QStringList &extras);

    Page page() const;
    void setPage(Page page);
    void setPageAccess(PageGetter get, PageSetter set);

    // ---- the preparation each time the wizard comes on screen ----
    struct Preparation {
        std::function<QCoro::Task<void>()> recommendations;  // the list, once per run
        std::function<QCoro::Task<void>()> engines;          // every engine's state
        std::function<QCoro::Task<void>()> setup;            // the computer and the items
        std::function<bool()> versionsEmpty;
        std::function<QCoro::Task<void>()> versions;         // only while none are known
        std::function<void()> prepare;                       // the runner's one-time preselection
        // The shared services' operations, with the pieces' runner's
        // preselection, engine control's check of the engines, the version
        // table's check, the recommendation list's refresh and the setup
        // manager's check of the items.
        static Preparation shared(const WindowPieces &pieces);
    };
    void setPreparation(Preparation preparation) { m_preparation = std::move(preparation); }
    // The wizard came on screen: starts the preparation. It stops before its
    // next step once the wizard has left the screen or is gone.
    QCoro::Task<void> appeared();
    void disappeared() { ++m_visit; }

signals:
    void changed();

private:
    static QCoro::Task<void> runPreparation(QPointer<SetupWizardModel> self, int visit, Preparation steps);

    bool m_onboarding;
    std::function<void()> m_close;
    SetupRunner *m_runner;
    SetupStep m_step;
    PageGetter m_getPage;
    PageSetter m_setPage;
    Preparation m_preparation;
    int m_visit = 0;
    bool m_searching = false;
    std::chrono::milliseconds m_searchLimit = std::chrono::seconds(60);
};
