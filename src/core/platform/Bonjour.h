#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <cstdint>

class QSocketNotifier;
typedef struct _DNSServiceRef_t *DNSServiceRef;

// Publishes one DNS-SD service record for a port through Avahi's
// Bonjour-compatible interface. Registration changes are reported as texts
// through `changed` on the object's thread. Without a running Avahi daemon the
// registration fails and says so; nothing else depends on it.
class Bonjour : public QObject {
    Q_OBJECT
public:
    explicit Bonjour(QObject *parent = nullptr);
    ~Bonjour() override;

    // Starts publishing, replacing an earlier record. False when the
    // registration could not even start (`changed` has told why).
    bool publish(const QString &name, const QString &type, quint16 port,
                 const QList<QPair<QString, QByteArray>> &txt);
    // Withdraws the record.
    void unpublish();


    // Readable text of a DNS-SD error code.
    static QString errorText(int code);
    // Avahi's compatibility layer warns on every use unless told not to.
    static void quietCompatibilityWarnings();

Q_SIGNALS:
    void changed(const QString &text);

private:
    static void registeredThunk(DNSServiceRef ref, uint32_t flags, int32_t error, const char *name,
                                const char *type, const char *domain, void *context);
    void process();

    DNSServiceRef m_ref = nullptr;
    QSocketNotifier *m_notifier = nullptr;
};
