/*
 * Drives the peer pairing view: network discovery through PeerBrowser, a typed address, and
 * pairing attempts run as coroutines. The model shares several pieces of state with the view: the
 * paired engines reread from settings, the base being paired, the last message and a failure flag.
 * Every visible change emits changed. m_onChange runs after the stored engines change, through
 * pairing or renaming. A pairing attempt probes the address first and only then pairs. While the
 * engine control refreshes the new engine, the attempt keeps its base as working.
 */
#include "ui/widgets/PeerPairingModel.h"

#include "core/api/peers/Pairing.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "ui/widgets/ViewClock.h"

#include <QPointer>
#include <algorithm>

namespace {

QString withoutScheme(QString text) { return text.remove(QStringLiteral("http://")); }

} // namespace

// Browser updates are forwarded as changed, so the view redraws when peers appear or the search
// ends.
PeerPairingModel::PeerPairingModel(EngineControl *control, std::function<void()> onChange, QObject *parent)
    : QObject(parent), m_control(control), m_onChange(std::move(onChange)), m_browser(new PeerBrowser(this)), m_paired(storedPeers())
{
    connect(m_browser, &PeerBrowser::peersChanged, this, &PeerPairingModel::changed);
    connect(m_browser, &PeerBrowser::searchingChanged, this, &PeerPairingModel::changed);
}

// Stops a search that is still running before the model and its browser go away.
PeerPairingModel::~PeerPairingModel() { m_browser->stop(); }

QString PeerPairingModel::addressPlaceholder() { return QStringLiteral("etwa 192.168.1.20 oder ") + exampleHost(); }

QString PeerPairingModel::invalidAddressText()
{
    return QStringLiteral("Das ist keine Adresse – etwa 192.168.1.20 oder ") + exampleHost() + u'.';
}

// Checked in this order: never searched, still searching, discovery unavailable, else nothing
// found.
QString PeerPairingModel::foundStatus(bool searched, bool searching, bool unavailable)
{
    if (!searched)
        return QStringLiteral("Klick auf „Im Netz suchen“, um andere Rechner mit Tessro zu finden.");
    if (searching)
        return QStringLiteral("Suche läuft …");
    if (unavailable)
        return QStringLiteral("Die Suche im Netz läuft auf diesem Rechner nicht: Der Avahi-Dienst antwortet nicht. Starte ihn "
                              "(„sudo systemctl enable --now avahi-daemon“) und such erneut – oder gib die Adresse unten ein.");
    return QStringLiteral("Kein anderes Tessro gefunden. Es muss laufen und im selben Netz sein – über ein VPN klappt die "
                          "Suche meist nicht, dann die Adresse unten eingeben.");
}

QString PeerPairingModel::searchTitle(bool searched)
{
    return searched ? QStringLiteral("Erneut suchen") : QStringLiteral("Im Netz suchen");
}

QString PeerPairingModel::peerSubtitle(const PeerBrowser::Peer &peer)
{
    return withoutScheme(peer.base) + QStringLiteral(" · Tessro ") + peer.version;
}

QString PeerPairingModel::waitingText(const QString &base)
{
    return QStringLiteral("Warte auf Bestätigung auf dem anderen Rechner (") + withoutScheme(base) + QStringLiteral(") …");
}

QString PeerPairingModel::pairedText(const QString &name)
{
    return QStringLiteral("Gekoppelt mit „") + name + QStringLiteral("“.");
}

QString PeerPairingModel::pairedAddress(const Engine &engine) { return withoutScheme(engine.trimmedBaseURL()); }

// No status line while any peer is listed; the list itself speaks then.
std::optional<QString> PeerPairingModel::foundStatusLine() const
{
    if (!m_browser->peers().isEmpty())
        return std::nullopt;
    return foundStatus(m_searched, m_browser->searching(), m_browser->unavailable());
}

// Setting the same text again emits nothing.
void PeerPairingModel::setAddress(const QString &address)
{
    if (m_address == address)
        return;
    m_address = address;
    Q_EMIT changed();
}

// An address made only of blanks counts as empty, and typing is blocked while an attempt holds a
// working base.
bool PeerPairingModel::canPairTyped() const { return !Settings::trimBlanks(m_address).isEmpty() && !m_working; }

// Paired wins over a running attempt. A peer paired during this attempt therefore shows as paired
// even while its refresh still runs.
PeerPairingModel::Trailing PeerPairingModel::trailing(const PeerBrowser::Peer &peer) const
{
    // Exact text: the same computer under another form of its address is not recognised.
    if (std::any_of(m_paired.begin(), m_paired.end(), [&](const Engine &e) { return e.trimmedBaseURL() == peer.base; }))
        return Trailing::paired;
    if (m_working == peer.base)
        return Trailing::spinner;
    return Trailing::pairButton;
}

// Read from settings on every call, keeping only engines of the tessro kind.
QList<Engine> PeerPairingModel::storedPeers()
{
    QList<Engine> peers;
    for (const Engine &e : Settings::engines())
        if (e.kind == EngineKind::tessro)
            peers << e;
    return peers;
}

void PeerPairingModel::search()
{
    // Stays true from now on, so the prompt text never returns and the button reads "Erneut
    // suchen".
    m_searched = true;
    m_browser->start();
    // Every search ends by itself; a stop that finds the browse ended already does nothing.
    QPointer<PeerBrowser> browser(m_browser);
    ViewClock::shared().after(searchSeconds, m_browser, [browser] {
        if (browser)
            browser->stop();
    });
    Q_EMIT changed();
}

void PeerPairingModel::stopSearch() { m_browser->stop(); }

QCoro::Task<void> PeerPairingModel::pair(QString base)
{
    // The attempt outlives the view: after each wait it touches the model
    // only while it still exists, and runs the change action from its own copy.
    QPointer<PeerPairingModel> self(this);
    // Copied before the first suspension, because the model may be destroyed while the attempt
    // waits.
    const std::function<void()> onChange = m_onChange;
    EngineControl *control = m_control;
    // Clears the previous outcome so an old error does not linger during the new attempt.
    m_message.reset();
    m_failed = false;
    Q_EMIT changed();

    // An unreachable host fails here, before any working base is set, so no spinner appears for
    // it.
    const auto answer = co_await Peers::probe(base);
    if (!answer) {
        if (self) {
            m_failed = true;
            m_message = Peers::PairError::unreachable().errorDescription();
            Q_EMIT changed();
        }
        co_return;
    }
    if (self) {
        // From here on, trailing shows a spinner for this base and canPairTyped is false.
        m_working = base;
        Q_EMIT changed();
    }

    Engine engine;
    try {
        engine = co_await Peers::pair(base);
    } catch (const Peers::PairError &error) {
        if (self) {
            m_failed = true;
            m_message = error.errorDescription();
            m_working.reset();
            Q_EMIT changed();
        }
        co_return;
    }
    if (self) {
        // The row list is reloaded from settings instead of appending the returned engine.
        m_paired = storedPeers();
        m_address.clear();
        m_message = pairedText(engine.name);
        Q_EMIT pairedReloaded();
        Q_EMIT changed();
    }
    // Runs even when the model is gone, using the copy taken at the start.
    if (onChange)
        onChange();
    // The working base is cleared only after this refresh, so the typed-address button stays
    // disabled until then.
    co_await control->refresh(engine);
    if (self) {
        m_working.reset();
        Q_EMIT changed();
    }
}

QCoro::Task<void> PeerPairingModel::pairTypedAddress()
{
    // An address that does not normalise never reaches pair and leaves any working base untouched.
    const std::optional<QString> base = Peers::normalizeAddress(m_address);
    if (!base) {
        m_failed = true;
        m_message = invalidAddressText();
        Q_EMIT changed();
        co_return;
    }
    co_await pair(*base);
}

// Returns an empty string for an id that is not among the paired rows.
QString PeerPairingModel::name(const QString &id) const
{
    for (const Engine &e : m_paired)
        if (e.id == id)
            return e.name;
    return QString();
}

// Renames the row first; an id unknown to the rows changes neither the rows nor settings.
void PeerPairingModel::rename(const QString &id, const QString &name)
{
    auto entry = std::find_if(m_paired.begin(), m_paired.end(), [&](const Engine &e) { return e.id == id; });
    if (entry == m_paired.end())
        return;
    entry->name = name;
    QList<Engine> stored = Settings::engines();
    auto found = std::find_if(stored.begin(), stored.end(), [&](const Engine &e) { return e.id == id; });
    if (found == stored.end())
        return;  // removed elsewhere: only the row keeps the name
    found->name = name;
    Settings::saveEngines(stored);
    if (m_onChange)
        m_onChange();
}
