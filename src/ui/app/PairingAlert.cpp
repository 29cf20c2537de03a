/*
 * Shows each pairing request as a non-modal question and passes the person's choice to the answer
 * callback exactly once. ask() builds an alert per request and, when the test switch is set,
 * presses a button in the person's place. The time-out, a hang-up, a quit and destruction all go
 * through finish(false). finish clears the callback before calling it, so any later route does
 * nothing.
 */
#include "ui/app/PairingAlert.h"

#include "core/api/ApiDispatcher.h"
#include "core/api/peers/Pairing.h"
#include "core/service/ServiceHost.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/DialogFit.h"
#include "ui/widgets/Quote.h"

#include <QCoreApplication>
#include <QPushButton>

namespace {

const char *hookVariable = "TESSRO_PAIRING_APPROVAL";

// What the person must know before allowing: where the request came from
// (a name and host are only what the asker says) and whether an earlier
// pairing loses its key.
QString askingText(const Peers::ApprovalRequest &request, const QString &name)
{
    // The address "lokal" marks a request from this computer and gets its own sentence.
    const QString origin = request.address == QLatin1String("lokal")
                               ? QStringLiteral("Die Anfrage kam von diesem Rechner selbst.")
                               : QStringLiteral("Die Anfrage kam von der Adresse ") + request.address + u'.';
    QString text = QStringLiteral("Der Rechner „") + name + QStringLiteral("“ (") + Quote::inLine(request.host, 80)
                   + QStringLiteral(", ") + request.address
                   + QStringLiteral(") möchte Tessro auf diesem Rechner benutzen – für Text, Bilder, Sprache und Musik. ")
                   + origin + QStringLiteral("\n\n");
    if (request.replacesKey)
        text += QStringLiteral("„Tessro ") + name
                + QStringLiteral("“ ist schon gekoppelt: Erlauben ersetzt seinen Schlüssel, der bisherige gilt dann "
                                 "nicht mehr.\n\n");
    return text + QStringLiteral("Erlauben legt unter „Anwendungen“ einen eigenen Schlüssel für ihn an; dort lässt er "
                                 "sich jederzeit wieder entziehen.");
}

} // namespace

std::optional<PairingAlert::Hook> PairingAlert::parseHook(const QString &text)
{
    // The action is the part before the first '@', trimmed and lowercased, so " Allow@200" gives
    // allow.
    const QString action = text.section(u'@', 0, 0).trimmed().toLower();
    Hook hook;
    if (action == u"allow")
        hook.action = Hook::Action::allow;
    else if (action == u"deny")
        hook.action = Hook::Action::deny;
    else if (action == u"ignore")
        hook.action = Hook::Action::ignore;
    else
        return std::nullopt;
    if (text.contains(u'@')) {
        bool ok = false;
        // Everything after the first '@' must be a whole number of at least zero. "allow@500"
        // waits 500 ms, while "allow@", "allow@-5" and "allow@5@6" are all rejected. Without an
        // '@', the delay stays 0.
        hook.delayMs = text.section(u'@', 1).trimmed().toInt(&ok);
        if (!ok || hook.delayMs < 0)
            return std::nullopt;
    }
    return hook;
}

PairingAlert::PairingAlert(const Peers::ApprovalRequest &request, Answer answer, int windowMs, QWidget *parent)
    : QMessageBox(parent), m_answer(std::move(answer))
{
    setWindowModality(Qt::NonModal);
    setIcon(QMessageBox::Information);
    setWindowTitle(QStringLiteral("Tessro"));
    setTextFormat(Qt::PlainText);
    // The name and host are what the asker says: quoted, never laid out whole.
    const QString name = Quote::inLine(request.name, 100);
    setText(QStringLiteral("„") + name + QStringLiteral("“ möchte sich mit Tessro koppeln"));
    setInformativeText(askingText(request, name));
    ConfirmDialog::plainLabels(this);
    m_allow = addButton(QStringLiteral("Erlauben"), QMessageBox::AcceptRole);
    m_deny = addButton(QStringLiteral("Ablehnen"), QMessageBox::RejectRole);
    setDefaultButton(m_allow);
    setEscapeButton(m_deny);
    DialogFit::keep(this);

    // finished fires for both buttons and for closing; only a click on Erlauben gives true.
    connect(this, &QMessageBox::finished, this, [this] { finish(clickedButton() == m_allow); });
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(windowMs);
    // finish(false) runs before close(), so the finished signal that close() raises finds the
    // answer already given.
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        finish(false);
        close();
    });
    m_timeout.start();
    // An asker that hangs up takes its request with it.
    if (request.asker)
        m_askerGone = request.asker->whenGone([this] {
            finish(false);
            close();
        });
    // A quit while the alert is open refuses the request.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        finish(false);
        close();
    });
}

PairingAlert::~PairingAlert()
{
    // An alert destroyed before any answer still answers false.
    finish(false);
}

void PairingAlert::finish(bool allowed)
{
    m_timeout.stop();
    if (!m_answer)
        return;
    // Clearing the callback before calling it stops a call made from within the answer, or any
    // later route, from answering again.
    const Answer answer = std::exchange(m_answer, {});
    answer(allowed);
}

void PairingAlert::ask(Peers::ApprovalRequest request, Answer answer, int windowMs)
{
    // The alert has no parent; deleteLater on finished destroys it once it is done.
    auto *alert = new PairingAlert(request, std::move(answer), windowMs);
    connect(alert, &QDialog::finished, alert, &QObject::deleteLater);
    alert->show();
    alert->raise();
    alert->activateWindow();
    // The switch is read anew for each request; a missing or unreadable value leaves the choice to
    // the person.
    const std::optional<Hook> hook = parseHook(qEnvironmentVariable(hookVariable));
    if (!hook || hook->action == Hook::Action::ignore)
        return;
    QPushButton *button = hook->action == Hook::Action::allow ? alert->allowButton() : alert->denyButton();
    // The button is the timer's context, so a click whose alert was already deleted is dropped. A
    // delay longer than windowMs lets the time-out deny first.
    QTimer::singleShot(hook->delayMs, button, [button] { button->click(); });
}

void PairingAlert::install(ApiDispatcher &dispatcher)
{
    dispatcher.setApprovalPrompt(
        [](Peers::ApprovalRequest request, Answer answer) { ask(std::move(request), std::move(answer)); });
}

void PairingAlert::announceSwitch()
{
    // An unset or empty variable logs nothing; otherwise the log line says whether the value was
    // understood.
    if (qEnvironmentVariableIsEmpty(hookVariable))
        return;
    const QString value = qEnvironmentVariable(hookVariable);
    if (parseHook(value))
        ServiceHost::logNetworkEvent(QStringLiteral("Kopplung: %1=%2 beantwortet jede Anfrage ohne Rückfrage")
                                      .arg(QLatin1String(hookVariable), value));
    else
        ServiceHost::logNetworkEvent(QStringLiteral("Kopplung: %1=%2 wird nicht verstanden (allow, deny oder ignore, "
                                                 "optional @<ms>) und bleibt unbeachtet")
                                      .arg(QLatin1String(hookVariable), value));
}

void PairingAlert::uninstall(ApiDispatcher &dispatcher)
{
    // An empty prompt removes the alert from the dispatcher.
    dispatcher.setApprovalPrompt({});
}
