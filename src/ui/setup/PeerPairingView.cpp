/*
 * Lets the user find other Tessro instances through PeerBrowser, or type an address, then pair
 * with one and rename the paired ones. The paired list `m_paired` is read from Settings at
 * construction and after each pairing. The pairing coroutine sets `m_working`, `m_message` and
 * `m_failed`. The rebuild methods recreate the found and paired rows from that state. `refresh`
 * then derives every button's enabled state, the spinner and the status labels from the same
 * fields, so each step that changes a field ends by calling it.
 */
#include "ui/setup/PeerPairingView.h"

#include "core/api/peers/Pairing.h"
#include "core/api/peers/PeerBrowser.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "ui/widgets/Layouts.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/ViewStyle.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel *heading(const QString &text, QWidget *parent)
{
    return ViewStyle::label(text, ViewStyle::system(13, QFont::DemiBold), ViewStyle::Tint::primary, parent);
}

QString withoutScheme(QString text) { return text.remove(QStringLiteral("http://")); }

} // namespace

// `m_paired` is filled from the stored engines before any row is built, so the rebuild calls at
// the end already show earlier pairings.
PeerPairingView::PeerPairingView(std::function<void()> changed, QWidget *parent)
    : QWidget(parent), m_changed(std::move(changed)), m_browser(new PeerBrowser(this)), m_paired(storedPeers())
{
    setObjectName(QStringLiteral("peerPairingView"));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(16);

    auto *top = new QHBoxLayout;
    top->addWidget(heading(QStringLiteral("Im Netz gefunden"), this));
    m_spinner = new Spinner(12, this);
    top->addWidget(m_spinner);
    top->addStretch(1);
    m_search = new QPushButton(QStringLiteral("Im Netz suchen"), this);
    connect(m_search, &QPushButton::clicked, this, &PeerPairingView::search);
    top->addWidget(m_search);
    column->addLayout(top);
    auto *foundBox = new QFrame(this);
    foundBox->setFrameShape(QFrame::StyledPanel);
    m_found = new QVBoxLayout(foundBox);
    column->addWidget(foundBox);

    column->addWidget(heading(QStringLiteral("Adresse eingeben"), this));
    auto *row = new QHBoxLayout;
    m_address = new QLineEdit(this);
    m_address->setAccessibleName(QStringLiteral("Adresse"));
    m_address->setPlaceholderText(QStringLiteral("etwa 192.168.1.20 oder ") + exampleHost());
    // Every edit re-runs `refresh`, which enables "Koppeln" only while the trimmed text is
    // non-empty.
    connect(m_address, &QLineEdit::textChanged, this, &PeerPairingView::refresh);
    // Return starts the same pairing as the button; the returned task is not kept.
    connect(m_address, &QLineEdit::returnPressed, this, [this] { pairTypedAddress(); });
    m_pairTyped = new QPushButton(QStringLiteral("Koppeln"), this);
    connect(m_pairTyped, &QPushButton::clicked, this, [this] { pairTypedAddress(); });
    row->addWidget(m_address, 1);
    row->addWidget(m_pairTyped);
    column->addLayout(row);
    column->addWidget(ViewStyle::label(QStringLiteral("Ohne Port gilt 1235. Auch ein Name aus dem VPN, etwa der von Tailscale, geht."),
                                       ViewStyle::caption(), ViewStyle::Tint::secondary, this));
    // Orange line, visible only while `m_working` holds the base a pairing waits on.
    m_waiting = new QLabel(this);
    m_waiting->setStyleSheet(QStringLiteral("color: #FF9500"));
    m_waiting->setWordWrap(true);
    column->addWidget(m_waiting);
    m_result = new QLabel(this);
    m_result->setWordWrap(true);
    column->addWidget(m_result);

    // `refresh` hides this whole section while no peer is paired.
    m_pairedSection = new QWidget(this);
    auto *pairedColumn = new QVBoxLayout(m_pairedSection);
    pairedColumn->setContentsMargins(0, 0, 0, 0);
    pairedColumn->addWidget(heading(QStringLiteral("Gekoppelt"), m_pairedSection));
    auto *pairedBox = new QFrame(m_pairedSection);
    pairedBox->setFrameShape(QFrame::StyledPanel);
    m_pairedList = new QVBoxLayout(pairedBox);
    pairedColumn->addWidget(pairedBox);
    auto *hint = ViewStyle::label(QStringLiteral("Den Namen kannst du hier ändern. Unter „Anlässe“ kann nun jeder Anlass auf einen "
                                                 "Anlass dieser Macs zeigen – fest, als Ausweichen oder mit verteilter Last."),
                                  ViewStyle::caption(), ViewStyle::Tint::secondary, m_pairedSection);
    hint->setWordWrap(true);
    pairedColumn->addWidget(hint);
    column->addWidget(m_pairedSection);
    column->addStretch(1);

    // A changed peer list rebuilds the found rows; a change of the searching state only updates
    // buttons and spinner.
    connect(m_browser, &PeerBrowser::peersChanged, this, &PeerPairingView::rebuildFound);
    connect(m_browser, &PeerBrowser::searchingChanged, this, &PeerPairingView::refresh);
    rebuildFound();
    rebuildPaired();
    refresh();
}

PeerPairingView::~PeerPairingView() { m_browser->stop(); }

// Only engines of kind `tessro` count as paired peers, in the stored order.
QList<Engine> PeerPairingView::storedPeers()
{
    QList<Engine> peers;
    for (const Engine &e : Settings::engines())
        if (e.kind == EngineKind::tessro)
            peers << e;
    return peers;
}

// Setting `m_searched` switches the button to "Erneut suchen" and changes the empty list's text
// from the prompt to "Suche läuft …".
void PeerPairingView::search()
{
    m_searched = true;
    m_browser->start();
    // Every search ends after ten seconds.
    QPointer<PeerBrowser> browser(m_browser);
    // The timer uses the browser as its context, and the QPointer is checked before stopping it.
    QTimer::singleShot(10000, m_browser, [browser] {
        if (browser)
            browser->stop();
    });
    rebuildFound();
    refresh();
}

// Probes `base` first and only then asks the peer to pair, so an unreachable address fails at once
// without showing the waiting line. `self` is checked after each co_await because the view may be
// gone by then. On success the paired list is reloaded from Settings rather than appended to,
// since the pairing itself stores the engine. `changed` runs even when the view is gone.
QCoro::Task<void> PeerPairingView::pair(QString base)
{
    QPointer<PeerPairingView> self(this);
    // Leaving the view does not end a pairing: what runs after it only uses these.
    const std::function<void()> changed = m_changed;
    // Clears the previous attempt's result so no old message shows while probing.
    m_message.reset();
    m_failed = false;
    refresh();
    const QString probed = base;
    const auto answer = co_await Peers::probe(probed);
    if (!self)
        co_return;
    if (!answer) {
        m_failed = true;
        m_message = Peers::PairError::unreachable().errorDescription();
        refresh();
        co_return;
    }
    // From here the waiting line shows, this peer's row shows a spinner and every other "Koppeln"
    // is disabled until `m_working` is reset.
    m_working = base;
    rebuildFound();
    refresh();
    Engine engine;
    // Peers::pair reports a refused or failed pairing by throwing PairError; its description
    // becomes the red result line.
    try {
        engine = co_await Peers::pair(probed);
    } catch (const Peers::PairError &error) {
        if (self) {
            m_failed = true;
            m_message = error.errorDescription();
            m_working.reset();
            rebuildFound();
            refresh();
        }
        co_return;
    }
    if (self) {
        m_paired = storedPeers();
        m_address->clear();
        m_message = QStringLiteral("Gekoppelt mit „") + engine.name + QStringLiteral("“.");
        rebuildPaired();
        refresh();
    }
    if (changed)
        changed();
    // `m_working` stays set until the engine control has refreshed the new engine, so no second
    // pairing can start in between.
    co_await EngineControl::shared().refresh(engine);
    if (self) {
        m_working.reset();
        rebuildFound();
        refresh();
    }
}

// Turns the field's text into a base address; text that gives none fails with the example host in
// the message and probes nothing.
QCoro::Task<void> PeerPairingView::pairTypedAddress()
{
    const std::optional<QString> base = Peers::normalizeAddress(m_address->text());
    if (!base) {
        m_failed = true;
        m_message = QStringLiteral("Das ist keine Adresse – etwa 192.168.1.20 oder ") + exampleHost() + u'.';
        refresh();
        co_return;
    }
    const QString normalized = *base;
    co_await pair(normalized);
}

// Renames the engine with `id` both in the shown list and in the stored engines, saving on every
// call. It returns silently if the id is missing from either list. `m_changed` runs only after a
// save.
void PeerPairingView::rename(const QString &id, const QString &name)
{
    auto entry = std::find_if(m_paired.begin(), m_paired.end(), [&](const Engine &e) { return e.id == id; });
    if (entry == m_paired.end())
        return;
    entry->name = name;
    QList<Engine> stored = Settings::engines();
    auto found = std::find_if(stored.begin(), stored.end(), [&](const Engine &e) { return e.id == id; });
    if (found == stored.end())
        return;
    found->name = name;
    Settings::saveEngines(stored);
    if (m_changed)
        m_changed();
}

// Removes the old rows through Layouts::disposeLater, then adds either one status line (no peers
// yet) or one row per found peer.
void PeerPairingView::rebuildFound()
{
    Layouts::disposeLater(m_found);
    auto *box = m_found->parentWidget();
    if (m_browser->peers().isEmpty()) {
        QString status;
        // Three cases: never searched (prompt), a search still running, or a search ended with
        // nothing found.
        if (!m_searched)
            status = QStringLiteral("Klick auf „Im Netz suchen“, um andere Macs mit Tessro zu finden.");
        else if (m_browser->searching())
            status = QStringLiteral("Suche läuft …");
        else
            status = QStringLiteral("Kein anderes Tessro gefunden. Es muss laufen und im selben Netz sein – über ein VPN klappt die "
                                    "Suche meist nicht, dann die Adresse unten eingeben.");
        auto *line = ViewStyle::label(status, ViewStyle::callout(), ViewStyle::Tint::secondary, box);
        line->setWordWrap(true);
        m_found->addWidget(line);
    }
    for (const PeerBrowser::Peer &peer : m_browser->peers()) {
        auto *row = new QWidget(box);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->addWidget(ViewStyle::label(peer.name, font(), ViewStyle::Tint::primary, row));
        texts->addWidget(ViewStyle::label(withoutScheme(peer.base) + QStringLiteral(" · Tessro ") + peer.version, ViewStyle::caption(),
                                          ViewStyle::Tint::secondary, row));
        line->addLayout(texts, 1);
        // A found peer counts as paired when a paired engine's trimmed base URL equals its base
        // exactly.
        const bool known = std::any_of(m_paired.begin(), m_paired.end(), [&](const Engine &e) { return e.trimmedBaseURL() == peer.base; });
        if (known) {
            line->addWidget(ViewStyle::label(QStringLiteral("gekoppelt"), ViewStyle::caption(), ViewStyle::Tint::green, row));
        } else if (m_working == peer.base) {
            line->addWidget(new Spinner(12, row));
        } else {
            auto *button = new QPushButton(QStringLiteral("Koppeln"), row);
            button->setEnabled(!m_working);
            const QString base = peer.base;
            // The base is copied into the lambda so the button pairs with that address even after
            // the peer list changes.
            connect(button, &QPushButton::clicked, this, [this, base] { pair(base); });
            line->addWidget(button);
        }
        m_found->addWidget(row);
    }
}

// One row per paired engine: an editable name and the address without scheme in a fixed-width font
// at caption size.
void PeerPairingView::rebuildPaired()
{
    Layouts::disposeLater(m_pairedList);
    auto *box = m_pairedList->parentWidget();
    for (const Engine &e : m_paired) {
        auto *row = new QWidget(box);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(14, 10, 14, 10);
        line->setSpacing(12);
        auto *name = new QLineEdit(e.name, row);
        name->setPlaceholderText(QStringLiteral("Name"));
        name->setAccessibleName(QStringLiteral("Name"));
        QFont bold = name->font();
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        const QString id = e.id;
        // textEdited fires only for the user's edits, so filling the field with `e.name` above
        // does not trigger a rename.
        connect(name, &QLineEdit::textEdited, this, [this, id](const QString &text) { rename(id, text); });
        line->addWidget(name, 1);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(ViewStyle::caption().pointSizeF());
        line->addWidget(ViewStyle::label(withoutScheme(e.trimmedBaseURL()), mono, ViewStyle::Tint::secondary, row));
        m_pairedList->addWidget(row);
    }
}

// Recomputes the visible state from the fields alone, so calling it more than once does no harm.
void PeerPairingView::refresh()
{
    m_search->setText(m_searched ? QStringLiteral("Erneut suchen") : QStringLiteral("Im Netz suchen"));
    m_search->setEnabled(!m_browser->searching());
    m_spinner->setVisible(m_browser->searching());
    m_pairTyped->setEnabled(!Settings::trimBlanks(m_address->text()).isEmpty() && !m_working);
    m_waiting->setVisible(m_working.has_value());
    if (m_working)
        m_waiting->setText(QStringLiteral("Warte auf Bestätigung auf dem anderen Mac (") + withoutScheme(*m_working) + QStringLiteral(") …"));
    // Red for a failure, green for a success; the accessible name repeats the message.
    m_result->setVisible(m_message.has_value());
    if (m_message) {
        m_result->setText(*m_message);
        m_result->setAccessibleName(*m_message);
        m_result->setStyleSheet(m_failed ? QStringLiteral("color: #FF3B30") : QStringLiteral("color: #34C759"));
    }
    m_pairedSection->setVisible(!m_paired.isEmpty());
}
