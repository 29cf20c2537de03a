#pragma once

#include "core/platform/BonjourBrowser.h"

#include <QList>
#include <QObject>
#include <QString>

// Finds other computers that run Tessro in the local network: browses for
// "_tessro._tcp" and lists each with the base address the pairing exchange is
// sent to. Bound to the main thread; it only finds and changes no settings.
class PeerBrowser : public QObject {
    Q_OBJECT
public:
    struct Peer {
        QString name;     // the name to show
        QString base;     // "http://" + host + ":" + port from the TXT record; its identity
        QString version;  // the other computer's version text
        bool operator==(const Peer &) const = default;
    };

    explicit PeerBrowser(QObject *parent = nullptr);
    ~PeerBrowser() override;

    const QList<Peer> &peers() const { return m_peers; }
    bool searching() const { return m_searching; }
    // Whether the last start found no discovery service to ask (Avahi's daemon
    // not running or not reachable); cleared by the next start.
    bool unavailable() const { return m_unavailable; }
    // The running browser; null while idle.
    BonjourBrowser *browser() const { return m_browser; }

    // Begins browsing; does nothing while a browser exists. Without a daemon
    // "Bonjour: Suche fehlgeschlagen: <text> (<code>)" goes to the network log,
    // `unavailable` turns true (told as searchingChanged) and `peers` stays as it is.
    void start();
    // Ends browsing; `peers` keeps its last content.
    void stop();

    // Every change of the browser's result set. A result is listed only with a
    // TXT record whose "host" is a host name or IP literal and whose "port"
    // lies in 1 to 65535; "name" falls back to the service name, "version" to "?".
    void resultsChanged(const QList<BonjourBrowser::Result> &results);
    // Publishes the list without this computer's own entry, sorted by name
    // (case ignored, digit runs compared as numbers; equal names keep their order).
    void update(QList<Peer> peers);

    // This computer's own base as other computers find it.
    static QString ownBase();
    // Whether a TXT host may become part of a base address.
    static bool isHostName(const QString &host);

Q_SIGNALS:
    void peersChanged();
    void searchingChanged();

private:
    void setSearching(bool searching);

    QList<Peer> m_peers;
    bool m_searching = false;
    bool m_unavailable = false;
    BonjourBrowser *m_browser = nullptr;
};
