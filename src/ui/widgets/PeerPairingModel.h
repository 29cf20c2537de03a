#pragma once

#include "core/api/peers/PeerBrowser.h"
#include "core/config/Engine.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class EngineControl;

// The pairing of other computers without its widgets: the search, the typed
// address, the pairing attempt with its waiting and result lines, and the
// paired computers with their names. It stores nothing of its own: what lasts
// are the engines the pairing writes and the names a rename writes.
// `onChange` runs after each successful pairing and each rename that reached
// the stored engines; `control` checks a paired computer.
class PeerPairingModel : public QObject {
    Q_OBJECT
public:
    PeerPairingModel(EngineControl *control, std::function<void()> onChange, QObject *parent = nullptr);
    ~PeerPairingModel() override;

    // What a found computer's row ends with.
    enum class Trailing { paired, spinner, pairButton };

    // How long a search runs before it stops by itself.
    static constexpr double searchSeconds = 10;

    // ---- Texts ----
    static QString exampleHost() { return QStringLiteral("studio.local"); }
    static QString addressPlaceholder();
    static QString invalidAddressText();
    // The status line of the found box while nothing was found.
    // `unavailable`: the search could not run at all (no discovery service).
    static QString foundStatus(bool searched, bool searching, bool unavailable);
    static QString searchTitle(bool searched);
    // "<base without http://> · Tessro <version>"
    static QString peerSubtitle(const PeerBrowser::Peer &peer);
    static QString waitingText(const QString &base);
    static QString pairedText(const QString &name);
    // A paired computer's address as its row shows it.
    static QString pairedAddress(const Engine &engine);

    // ---- State ----
    PeerBrowser *browser() const { return m_browser; }
    bool searched() const { return m_searched; }
    bool searching() const { return m_browser->searching(); }
    // The found box's status line; absent while computers are listed.
    std::optional<QString> foundStatusLine() const;
    QString address() const { return m_address; }
    void setAddress(const QString &address);
    std::optional<QString> working() const { return m_working; }
    std::optional<QString> message() const { return m_message; }
    bool failed() const { return m_failed; }
    const QList<Engine> &paired() const { return m_paired; }
    // Whether the address row's "Koppeln" may be pressed.
    bool canPairTyped() const;
    // Whether a found computer's "Koppeln" may be pressed.
    bool canPairFound() const { return !m_working.has_value(); }
    Trailing trailing(const PeerBrowser::Peer &peer) const;

    // ---- Operations ----
    // Starts a search that ends after `searchSeconds` on the views' clock.
    void search();
    // Ends the search at once (the view goes away).
    void stopSearch();
    // Probes the computer at `base`, then pairs; its user there decides.
    // Runs on when the model is gone: the engine is stored, `onChange` and the
    // engine check still run.
    QCoro::Task<void> pair(QString base);
    QCoro::Task<void> pairTypedAddress();
    // The name field of a paired computer: read, and written on every edit.
    QString name(const QString &id) const;
    void rename(const QString &id, const QString &name);

Q_SIGNALS:
    // Any change of what the view shows.
    void changed();
    // The paired list was read again (its rows are made anew).
    void pairedReloaded();

private:
    static QList<Engine> storedPeers();

    EngineControl *m_control;
    std::function<void()> m_onChange;
    PeerBrowser *m_browser;
    QString m_address;
    std::optional<QString> m_working;
    std::optional<QString> m_message;
    bool m_failed = false;
    QList<Engine> m_paired;
    bool m_searched = false;
};
