/*
 * Holds the main view in a stacked layout and swaps in the setup wizard as a second face while
 * onboarding. The page shown lives in the shared WindowState, which this view reads and forwards.
 * startUp runs as a coroutine: it refreshes setup, asks FrameRules which face to start on, then
 * checks engine updates. Leaving the wizard runs it again.
 */
#include "ui/app/ContentView.h"

#include "ui/widgets/FrameRules.h"
#include "ui/app/MainView.h"
#include "ui/app/PageTable.h"
#include "ui/widgets/WindowState.h"
#include "core/monitor/SystemMonitor.h"
#include "core/config/Settings.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"
#include "ui/widgets/DialogFit.h"
#include "ui/widgets/Quote.h"

#include <utility>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPushButton>
#include <QStackedLayout>

ContentView::ContentView(const PagePieces &pieces, QWidget *parent)
    : QWidget(parent), m_state(*pieces.windowState), m_pieces(pieces)
{
    setObjectName(QStringLiteral("content"));
    // Reloaded before the main view is built, so the view starts on the stored page.
    m_state.reload();
    m_faces = new QStackedLayout(this);
    m_faces->setContentsMargins(0, 0, 0, 0);
    m_main = new MainView(pieces, this);
    m_faces->addWidget(m_main);
    connect(&m_state, &WindowState::pageChanged, this, &ContentView::pageChanged);
}

Page ContentView::page() const { return m_state.page(); }

void ContentView::setPage(Page page) { m_state.setPage(page); }

void ContentView::followStoredPage() { m_state.reload(); }

void ContentView::setPageWidget(Page page, QWidget *widget) { m_main->setPageWidget(page, widget); }

QWidget *ContentView::pageWidget(Page page) const { return m_main->pageWidget(page); }

namespace {

// The first field of `page` one types into, else the page itself.
void focusFirstField(QWidget *page)
{
    if (!page)
        return;
    for (QWidget *child : page->findChildren<QWidget *>()) {
        // Only text fields that accept typing count; read-only ones are passed over.
        const bool editable = (qobject_cast<QPlainTextEdit *>(child) && !static_cast<QPlainTextEdit *>(child)->isReadOnly())
            || (qobject_cast<QTextEdit *>(child) && !static_cast<QTextEdit *>(child)->isReadOnly())
            || (qobject_cast<QLineEdit *>(child) && !static_cast<QLineEdit *>(child)->isReadOnly());
        // A field that is hidden within the page, disabled, or outside the tab chain is skipped.
        if (editable && child->isVisibleTo(page) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus)) {
            child->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    page->setFocus(Qt::OtherFocusReason);
}

} // namespace

void ContentView::setOnboarding(bool onboarding)
{
    // A repeated call with the same value does nothing and emits nothing.
    if (onboarding == m_onboarding)
        return;
    m_onboarding = onboarding;
    if (onboarding) {
        QPointer<ContentView> self(this);
        // The wizard's close callback holds only a guarded pointer, since it may run after this
        // view is gone.
        auto close = [self] {
            if (!self)
                return;
            self->setOnboarding(false);
            // Set after setOnboarding(false) so the start-up that follows sees the wizard was just
            // left; startUp reads and clears it.
            self->m_wizardLeft = true;
            [[maybe_unused]] auto again = self->startUp();
        };
        m_wizard = PageTable::wizard(close, m_pieces);
        m_wizard->setMinimumSize(m_wizard->minimumSize().expandedTo(QSize(780, 560)));
        m_faces->addWidget(m_wizard);
        m_faces->setCurrentWidget(m_wizard);
    } else {
        // The keyboard the wizard had goes to the page it leaves open, to
        // where one types first: not to whatever comes next in the window
        // (a typed space would press the toolbar's "+").
        const bool hadKeyboard = m_wizard != nullptr;
        m_faces->setCurrentWidget(m_main);
        if (m_wizard)
            m_wizard->deleteLater();
        m_wizard = nullptr;
        // Once the page has laid out what it shows on its first turn.
        if (hadKeyboard)
            QMetaObject::invokeMethod(this, [self = QPointer<ContentView>(this)] {
                if (self)
                    focusFirstField(self->m_main->pageWidget(self->m_state.page()));
            }, Qt::QueuedConnection);
    }
    emit onboardingChanged(onboarding);
}

QCoro::Task<void> ContentView::startUp() { return runStartUp(QPointer<ContentView>(this)); }

// Takes a guarded pointer and checks it after each await, since the view can be deleted while
// setup refreshes.
QCoro::Task<void> ContentView::runStartUp(QPointer<ContentView> self)
{
    if (!self)
        co_return;
    // The load readings run from the moment the content is first shown (a second start does nothing).
    if (self->m_pieces.monitor)
        self->m_pieces.monitor->start();
    const Page before = self->m_state.page();
    int choices = 0;
    // Counts page changes made while setup refreshes, so a page picked meanwhile is not
    // overridden; the connection ends right after the await.
    auto counter = QObject::connect(&self->m_state, &WindowState::pageChanged, [&choices] { ++choices; });
    const QPointer<SetupManager> setup = self->m_pieces.setup;
    if (setup)
        co_await setup->refresh();
    QObject::disconnect(counter);
    if (!self)
        co_return;
    FrameRules::StartInputs in;
    in.hasSavedRoles = SetupManager::hasSavedRoles();
    in.onboardingDone = Settings::onboardingDone();
    in.runnerStarted = self->m_pieces.runner && self->m_pieces.runner->started();
    in.needsSetup = setup && setup->needsSetup();
    in.pageChosenMeanwhile = choices > 0 || self->m_state.page() != before;
    // Read and reset in one step, so only the start-up right after leaving the wizard sees it.
    in.wizardLeft = std::exchange(self->m_wizardLeft, false);
    switch (FrameRules::startDecision(in)) {
    case FrameRules::StartFace::wizard:
        self->setOnboarding(true);
        // Opening the wizard ends the start-up without the update check; leaving the wizard runs
        // startUp again.
        emit self->startUpFinished();
        co_return;
    case FrameRules::StartFace::setupPage: self->m_state.setPage(Page::setup); break;
    case FrameRules::StartFace::keep: break;
    }
    if (EngineUpdates *updates = self->m_pieces.updates)
        co_await updates->checkAll();
    if (self)
        emit self->startUpFinished();
}

void ContentView::showError(const QString &message)
{
    // One alert is made on first use and then reused; a later message replaces the text of the one
    // already open.
    if (!m_alert) {
        m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Fehler"), QString(), QMessageBox::NoButton, this);
        m_alert->setObjectName(QStringLiteral("errorAlert"));
        m_alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        // Window-modal and shown with open(), so it blocks only this window and the call does not
        // wait for it.
        m_alert->setWindowModality(Qt::WindowModal);
        m_alert->setTextFormat(Qt::PlainText);
        DialogFit::keep(m_alert);
        connect(m_alert, &QMessageBox::finished, this, &ContentView::errorDismissed);
    }
    // An engine's or the system's message within it is quoted, not laid out whole.
    m_alert->setText(Quote::block(message));
    m_alert->open();
}
