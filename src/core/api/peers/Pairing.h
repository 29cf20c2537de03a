#pragma once

// Pairing with another Tessro. The asking side sends its name and host to the
// other computer's POST /pair; a person there allows or refuses; on approval
// the other computer issues a client key, and the asking side stores it as an
// engine of kind `tessro`. The answering side serves POST /pair.

#include "core/api/peers/PairError.h"
#include "core/config/Engine.h"
#include "core/net/ClientPresence.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"
#include "core/service/Advertisement.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class JobStore;
class RequestLog;

namespace Peers {

// ---- Asking side ----

// A typed address as a base URL: scheme "://" host ":" port (1235 when none is
// named); path, query and user part dropped. Absent for a blank text, a text
// without a host, or a scheme other than http and https.
std::optional<QString> normalizeAddress(const QString &typed);

struct ProbeResult {
    QString name;
    QString version;
    bool operator==(const ProbeResult &) const = default;
};
// Whether a Tessro answers GET base + "/health" with 200 and a JSON object.
QCoro::Task<std::optional<ProbeResult>> probe(QString base, int timeoutMs = 4000);

// Runs the exchange with the Tessro at `base` and stores it as an engine of
// kind `tessro` (only the key of an engine already stored for that base is
// replaced). Throws PairError.
QCoro::Task<Engine> pair(QString base, int timeoutMs = 150000);

// ---- Answering side ----

// What the approval alert shows.
struct ApprovalRequest {
    QString name;     // the asking computer's name, trimmed
    QString host;     // its host as it says, else its address
    QString address;  // the peer address as the server names it
    // The asking client: when it hangs up, the pairing ends (refused) and the
    // alert closes. May be empty.
    std::shared_ptr<ClientPresence> asker;
    // A computer of this name is paired already: allowing replaces its key.
    bool replacesKey = false;
};
// Shows the approval alert and calls `answer` exactly once: true for
// "Erlauben", false for "Ablehnen", a closed alert, the time-out or a quit.
using ApprovalPrompt = std::function<void(ApprovalRequest request, std::function<void(bool)> answer)>;
// The prompt as its owner holds it (the dispatcher, where the application sets
// its alert): read when a request asks, so the owner may set or clear it
// meanwhile. Without a prompt every request is refused.
using PromptSlot = std::shared_ptr<const ApprovalPrompt>;

// Longest name a pairing request may carry, after trimming.
inline constexpr int maxNameLength = 100;

// Absent while another approval is open, else whether the person allowed it.
// The store's pairing flag is set while the alert is open and cleared on every
// path that ends it. An asker that hangs up ends it at once with false.
QCoro::Task<std::optional<bool>> askApproval(ApprovalRequest request, QPointer<JobStore> store,
                                             PromptSlot prompt);

// POST /pair, asking through `prompt`: 413 for a body beyond RouteList::maxPairBodyBytes, 403 for a
// request a browser made (Origin, Sec-Fetch-Site other than "none", a body
// that is not JSON) without asking anybody, 400 for a missing or overlong
// name, 429 while another approval is open, 403 when refused, 500 when the
// new key cannot be stored, else 200 {"name", "key", "version"}. Every
// attempt is a line of `log`. The errors leave as ApiError: the dispatcher
// answers them.
QCoro::Task<HttpResponse> handlePairRequest(HttpRequest request, JobStore *store, RequestLog *log, PromptSlot prompt);

// ---- Shared ----

// The text with its control characters, line or paragraph separators and
// direction marks (U+202A–202E, U+2066–2069, U+200E, U+200F, U+061C) removed
// and white space trimmed: names and hosts that come from the network.
QString plainText(const QString &text);

// Longest name of another computer that is kept, in user-perceived characters
// (as labels are).
inline constexpr int maxShownNameLength = 200;
// A name from the network as it is shown and stored: plain, at most 200 characters.
QString shownName(const QString &text);
// The name another computer gives itself (in its answers or its
// advertisement) as it is listed and stored here: its shownName, or the host
// of `base` (else `base`) when that is empty or this computer's own name, so
// no other computer ever stands under this one's name.
QString peerName(const QString &given, const QString &base);

} // namespace Peers
