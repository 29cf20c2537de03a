#pragma once

#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class ApiDispatcher;
class QPushButton;
namespace Peers {
struct ApprovalRequest;
}

// The alert that asks whether another computer may pair with this one. It is
// not modal: the service keeps serving while it is open. It answers exactly
// once: "Erlauben" gives true; "Ablehnen", closing it, the time-out, a quit and
// its destruction give false; an asker that hangs up closes it. Names are shown as plain text, never as markup.
class PairingAlert : public QMessageBox {
    Q_OBJECT
public:
    using Answer = std::function<void(bool)>;

    // The test switch TESSRO_PAIRING_APPROVAL: "allow", "deny" or "ignore",
    // optionally followed by "@<ms>": the button is pressed after that delay;
    // "ignore" leaves the answer to the time-out.
    struct Hook {
        enum class Action { allow, deny, ignore };
        Action action = Action::ignore;
        int delayMs = 0;
    };
    static std::optional<Hook> parseHook(const QString &text);

    PairingAlert(const Peers::ApprovalRequest &request, Answer answer, int windowMs, QWidget *parent = nullptr);
    ~PairingAlert() override;

    QPushButton *allowButton() const { return m_allow; }
    QPushButton *denyButton() const { return m_deny; }
    bool isAnswered() const { return !m_answer; }

    // The prompt the application sets with ApiDispatcher::setApprovalPrompt:
    // builds the alert, brings it to the front and arms the test switch. The
    // alert waits `windowMs` for a person, then denies.
    static constexpr int defaultWindowMs = 120000;
    static void ask(Peers::ApprovalRequest request, Answer answer, int windowMs = defaultWindowMs);
    // While the test switch is set, says so in the network log; called before
    // the server listens, so the line stands before any pairing request.
    static void announceSwitch();
    // Sets the alert as the dispatcher's approval prompt.
    static void install(ApiDispatcher &dispatcher);
    static void uninstall(ApiDispatcher &dispatcher);

private:
    void finish(bool allowed);

    Answer m_answer;
    QPushButton *m_allow = nullptr;
    QPushButton *m_deny = nullptr;
    QTimer m_timeout;
    std::shared_ptr<void> m_askerGone;  // the subscription to the asker's hang-up
};
