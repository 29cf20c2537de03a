/*
 * Turns Bonjour browse results into a list of peers with fetchable base addresses. `start` creates
 * one `BonjourBrowser` and forwards its results to `resultsChanged`. That method keeps only
 * results whose TXT record gives a usable host and port, then hands them to `update`. `update`
 * drops this computer's own base, sorts by name, and emits `peersChanged` only when the list
 * really differs. A browse failure discards the browser, sets `unavailable` and ends searching.
 * `stop` discards the browser but keeps the last list.
 */
#include "core/api/peers/PeerBrowser.h"

#include "core/api/peers/Pairing.h"
#include "core/service/Advertisement.h"
#include "core/service/ServiceHost.h"

#include <QCollator>
#include <QLocale>
#include <QHostAddress>
#include <QRegularExpression>
#include <algorithm>

PeerBrowser::PeerBrowser(QObject *parent) : QObject(parent) {}

PeerBrowser::~PeerBrowser()
{
    // Not stopped: the browser goes with this object, without a last word to it.
    if (m_browser)
        m_browser->disconnect(this);
}

void PeerBrowser::start()
{
    if (m_browser)
        return;
    m_unavailable = false;
    auto *browser = new BonjourBrowser(this);
    connect(browser, &BonjourBrowser::resultsChanged, this, &PeerBrowser::resultsChanged);
    // The failing browser is captured and compared with `m_browser`, so only a failure of the
    // current browser changes the state.
    connect(browser, &BonjourBrowser::failed, this, [this, browser](const QString &text, int code) {
        ServiceHost::logNetworkEvent(QStringLiteral("Bonjour: Suche fehlgeschlagen: %1 (%2)").arg(text).arg(code));
        if (m_browser == browser) {
            m_browser = nullptr;
            browser->deleteLater();
            m_unavailable = true;
            // If searching was already false, `setSearching` below would emit nothing. The signal
            // is sent here so the new `unavailable` value is announced either way.
            if (!m_searching)
                Q_EMIT searchingChanged();
            setSearching(false);
        }
    });
    m_browser = browser;
    // `m_browser` is assigned before `start`, so a failure reported during `start` matches the
    // check in the failed handler.
    if (!browser->start(Peers::serviceType))
        return;  // the failure has been logged and the browser let go
    setSearching(true);
}

void PeerBrowser::stop()
{
    if (m_browser) {
        // Disconnecting first keeps any later result or failure of the stopped browser from
        // reaching this object.
        m_browser->disconnect(this);
        m_browser->stop();
        m_browser->deleteLater();
        m_browser = nullptr;
    }
    setSearching(false);
}

void PeerBrowser::setSearching(bool searching)
{
    if (m_searching == searching)
        return;
    m_searching = searching;
    Q_EMIT searchingChanged();
}

bool PeerBrowser::isHostName(const QString &host)
{
    // 253 is the longest text a DNS name can have.
    if (host.isEmpty() || host.size() > 253)
        return false;
    QHostAddress address;
    // Only IPv4 literals without a zone pass here. `resultsChanged` brackets IPv6 literals itself
    // before it ever calls this.
    if (address.setAddress(host))
        return address.protocol() == QAbstractSocket::IPv4Protocol && !host.contains(u'%');
    // Each label is 1 to 63 characters, with letters or digits at both ends. For example,
    // "my-pc.local" passes, while "-pc" and "a..b" (empty label) fail.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9_-]{0,61}[A-Za-z0-9])?$"));
    const QStringList labels = host.endsWith(u'.') ? host.chopped(1).split(u'.') : host.split(u'.');
    return std::all_of(labels.begin(), labels.end(), [](const QString &part) { return label.match(part).hasMatch(); });
}

void PeerBrowser::resultsChanged(const QList<BonjourBrowser::Result> &results)
{
    QList<Peer> found;
    for (const BonjourBrowser::Result &result : results) {
        if (!result.txt)
            continue;
        const QMap<QString, QByteArray> &txt = *result.txt;
        if (!txt.contains(QStringLiteral("host")) || !txt.contains(QStringLiteral("port")))
            continue;
        const QString host = QString::fromUtf8(txt.value(QStringLiteral("host"))).trimmed();
        QString bracketed = host;
        QHostAddress address;
        if (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol && !host.contains(u'%'))
            bracketed = u'[' + host + u']';
        else if (!isHostName(host))
            continue;
        const QByteArray portText = txt.value(QStringLiteral("port")).trimmed();
        bool ok = false;
        const int port = portText.toInt(&ok);
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        // The digit pattern rejects signs and other forms `toInt` might accept. The range check
        // then excludes 0 and values such as 99999.
        if (!ok || !digits.match(QString::fromLatin1(portText)).hasMatch() || port < 1 || port > 65535)
            continue;
        QString name = txt.contains(QStringLiteral("name"))
            ? Peers::plainText(QString::fromUtf8(txt.value(QStringLiteral("name"))))
            : QString();
        if (name.isEmpty())
            name = Peers::plainText(result.serviceName);
        // The comparison is case-insensitive, so "MAC" and "mac" count as the same name.
        if (name.isEmpty() || name.compare(Peers::shownName(Peers::instanceName()), Qt::CaseInsensitive) == 0)
            name = host;  // never listed under this computer's own name
        const QString version = txt.contains(QStringLiteral("version"))
            ? Peers::plainText(QString::fromUtf8(txt.value(QStringLiteral("version"))))
            : QStringLiteral("?");
        found.append(Peer{name, QStringLiteral("http://") + bracketed + u':' + QString::number(port), version});
    }
    update(found);
}

QString PeerBrowser::ownBase()
{
    return QStringLiteral("http://") + Peers::localHostName() + u':' + QString::number(Peers::advertisedPort());
}

void PeerBrowser::update(QList<Peer> peers)
{
    const QString own = ownBase();
    // Case is ignored here, so a TXT host in other letters is still recognised as this computer.
    peers.removeIf([&](const Peer &peer) { return peer.base.compare(own, Qt::CaseInsensitive) == 0; });
    // The C locale compares by code only; names are then sorted as in English.
    QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                          : QLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numeric mode puts "pc2" before "pc10". The stable sort keeps equal names in the order the
    // browser reported them.
    std::stable_sort(peers.begin(), peers.end(),
                     [&](const Peer &a, const Peer &b) { return collator.compare(a.name, b.name) < 0; });
    // Equality compares order too, so a changed order alone also emits `peersChanged`.
    if (peers == m_peers)
        return;
    m_peers = std::move(peers);
    Q_EMIT peersChanged();
}
