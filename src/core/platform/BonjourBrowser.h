#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

typedef struct _DNSServiceRef_t *DNSServiceRef;

// Browses for one DNS-SD service type in the default domain through Avahi's
// Bonjour-compatible interface and resolves every service it finds to read its
// TXT record. Each reference's socket is watched on the object's thread, so
// every callback and signal arrives there. A service seen on several interfaces
// is one result. Without a running daemon `start` fails and says why.
class BonjourBrowser : public QObject {
    Q_OBJECT
public:
    struct Result {
        QString serviceName;
        QString type;
        QString domain;
        // Keys lower-cased, the first entry of a key wins; absent until resolved.
        std::optional<QMap<QString, QByteArray>> txt;
    };

    explicit BonjourBrowser(QObject *parent = nullptr);
    ~BonjourBrowser() override;

    // Starts browsing for `type` ("_tessro._tcp"). On failure `failed` has
    // told why and false is returned; an earlier browse is ended first.
    bool start(const QString &type);
    void stop();
    bool isBrowsing() const { return m_browseRef != nullptr; }

    // The current results, in the order they were first seen.
    QList<Result> results() const;

    // The entries of a TXT record (length-prefixed "key=value" strings). Keys
    // are lower-cased; an entry without "=" has an empty value; the first entry
    // of a key wins; a record cut short ends at the last whole entry.
    static QMap<QString, QByteArray> parseTxt(const QByteArray &record);

Q_SIGNALS:
    // The complete current result set, after every change.
    void resultsChanged(const QList<BonjourBrowser::Result> &results);
    // "<text> (<code>)" of a failure; browsing has ended.
    void failed(const QString &text, int code);

private:
    struct Service;
    struct Watch;

    static void browseThunk(DNSServiceRef ref, uint32_t flags, uint32_t interfaceIndex, int32_t error,
                            const char *name, const char *type, const char *domain, void *context);
    static void resolveThunk(DNSServiceRef ref, uint32_t flags, uint32_t interfaceIndex, int32_t error,
                             const char *fullName, const char *host, uint16_t port, uint16_t txtLength,
                             const unsigned char *txt, void *context);
    void onBrowse(uint32_t flags, uint32_t interfaceIndex, int32_t error, const QString &name, const QString &type,
                  const QString &domain);
    void onResolve(Service *service, int32_t error, const QByteArray &txt);
    void fail(int32_t error);
    void publish();
    Service *find(const QString &name, const QString &type, const QString &domain);

    DNSServiceRef m_browseRef = nullptr;
    std::unique_ptr<Watch> m_browseWatch;
    std::vector<std::unique_ptr<Service>> m_services;
    bool m_publishPending = false;
};
