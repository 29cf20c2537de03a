/*
 * Publishes one DNS-SD service through the dns_sd API and reports each step as a German text
 * through changed(). publish() builds the TXT record, registers the service and watches the
 * daemon's socket with a QSocketNotifier. Each time that socket is readable, process() runs and
 * lets the library call registeredThunk with the outcome. Publishing again or destroying the
 * object unpublishes first, so at most one registration is live.
 */
#include "core/platform/Bonjour.h"

#include <QSocketNotifier>
#include <QtEndian>
#include <dns_sd.h>

Bonjour::Bonjour(QObject *parent) : QObject(parent)
{
    quietCompatibilityWarnings();
}

void Bonjour::quietCompatibilityWarnings()
{
    // Sets the variable only when it is unset, so a value the user chose stays.
    if (qEnvironmentVariableIsEmpty("AVAHI_COMPAT_NOWARN"))
        qputenv("AVAHI_COMPAT_NOWARN", "1");
}

Bonjour::~Bonjour()
{
    unpublish();
}

QString Bonjour::errorText(int code)
{
    switch (code) {
    case kDNSServiceErr_NoError: return QStringLiteral("kein Fehler");
    case kDNSServiceErr_Unknown: return QStringLiteral("Dienst nicht erreichbar (laeuft der Avahi-Daemon?)");
    case kDNSServiceErr_NoMemory: return QStringLiteral("zu wenig Speicher");
    case kDNSServiceErr_BadParam: return QStringLiteral("ungueltige Angabe");
    case kDNSServiceErr_NameConflict: return QStringLiteral("Name bereits vergeben");
    case kDNSServiceErr_Unsupported: return QStringLiteral("nicht unterstuetzt");
    default: return QStringLiteral("Fehler %1").arg(code);
    }
}

bool Bonjour::publish(const QString &name, const QString &type, quint16 port,
                      const QList<QPair<QString, QByteArray>> &txt)
{
    unpublish();

    TXTRecordRef record;
    TXTRecordCreate(&record, 0, nullptr);
    for (const auto &entry : txt) {
        const QByteArray key = entry.first.toUtf8();
        // A TXT value holds at most 255 bytes because its length is one byte. Longer values are
        // cut, so the uint8_t cast below cannot wrap.
        const QByteArray value = entry.second.left(255);
        TXTRecordSetValue(&record, key.constData(), uint8_t(value.size()), value.constData());
    }
    const QByteArray instance = name.toUtf8();
    const QByteArray regType = type.toUtf8();
    DNSServiceRef ref = nullptr;
    // An empty name passes null, so the daemon chooses the instance name. The port goes in network
    // byte order, and this object is the callback context.
    const DNSServiceErrorType error = DNSServiceRegister(
        &ref, 0, 0, instance.isEmpty() ? nullptr : instance.constData(), regType.constData(), nullptr, nullptr,
        qToBigEndian(port), TXTRecordGetLength(&record), TXTRecordGetBytesPtr(&record), &Bonjour::registeredThunk,
        this);
    TXTRecordDeallocate(&record);
    if (error != kDNSServiceErr_NoError) {
        // A failed call can still leave a reference behind; it is released here.
        if (ref)
            DNSServiceRefDeallocate(ref);
        Q_EMIT changed(QStringLiteral("Registrierung fehlgeschlagen: %1 (%2)").arg(errorText(error)).arg(error));
        return false;
    }
    m_ref = ref;
    const int fd = DNSServiceRefSockFD(ref);
    // Without a socket, process() never runs, so no registration result would ever be read.
    if (fd >= 0) {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &Bonjour::process);
    }
    Q_EMIT changed(QStringLiteral("Registrierung gestartet fuer %1 (%2, Port %3)").arg(name, type).arg(port));
    return true;
}

void Bonjour::unpublish()
{
    // The notifier goes before the reference, so it never watches a socket the library has already
    // closed.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_ref) {
        DNSServiceRefDeallocate(m_ref);
        m_ref = nullptr;
    }
}

void Bonjour::process()
{
    if (!m_ref)
        return;
    // Reads the daemon's reply and runs registeredThunk from inside this call. An error here means
    // the link to the daemon is gone, so the service is withdrawn.
    const DNSServiceErrorType error = DNSServiceProcessResult(m_ref);
    if (error != kDNSServiceErr_NoError) {
        Q_EMIT changed(QStringLiteral("Verbindung verloren: %1 (%2)").arg(errorText(error)).arg(error));
        unpublish();
    }
}

void Bonjour::registeredThunk(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char *name,
                              const char *type, const char *domain, void *context)
{
    // The context is the Bonjour that publish() passed to DNSServiceRegister.
    auto *self = static_cast<Bonjour *>(context);
    if (error != kDNSServiceErr_NoError) {
        Q_EMIT self->changed(QStringLiteral("Registrierung fehlgeschlagen: %1 (%2)").arg(errorText(error)).arg(error));
        return;
    }
    // Reports the name, type and domain the daemon actually registered, which may differ from the
    // name that was asked for.
    const QString full = QString::fromUtf8(name) + QLatin1Char('.') + QString::fromUtf8(type)
        + QString::fromUtf8(domain);
    // Avahi reports a standing record with no flags at all: a callback without
    // an error is the registration (a withdrawn record gets no callback).
    Q_EMIT self->changed(QStringLiteral("registriert als %1").arg(full));
}
