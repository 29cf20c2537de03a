/*
 * Browses one DNS-SD type and keeps one Service per name, type and domain, each with the
 * interfaces it was seen on and one resolve that reads its TXT record. `start` opens the browse
 * reference and watches its socket. Each time the socket is readable, `DNSServiceProcessResult`
 * runs `browseThunk`, which calls `onBrowse`. A newly seen service gets its own watched resolve,
 * whose replies go through `resolveThunk` to `onResolve`. Every change ends in `publish`, which
 * emits the whole result set. A browse error is queued to `fail`, which stops browsing and then
 * emits `failed`.
 */
#include "core/platform/BonjourBrowser.h"

#include "core/platform/Bonjour.h"

#include <QPointer>
#include <QSocketNotifier>
#include <dns_sd.h>

// One reference's socket on the object's event loop.
struct BonjourBrowser::Watch {
    std::unique_ptr<QSocketNotifier> notifier;
};

// One service by name, type and domain, with the interfaces it was seen on and
// its one resolve.
struct BonjourBrowser::Service {
    // The resolve callback's context is the Service itself, so this is how `resolveThunk` reaches
    // the browser again.
    BonjourBrowser *owner = nullptr;
    Result result;
    // The service stays a result until its last interface has reported it gone.
    QSet<uint32_t> interfaces;
    DNSServiceRef resolveRef = nullptr;
    std::unique_ptr<Watch> watch;

    ~Service()
    {
        // The notifier goes before the reference, so no activation can process a reference that
        // has already been deallocated.
        watch.reset();
        if (resolveRef)
            DNSServiceRefDeallocate(resolveRef);
    }
};

namespace {

// Watches the reference's socket and lets the library read what arrived;
// `onError` runs when the connection to the daemon is lost.
template <typename OnError>
std::unique_ptr<QSocketNotifier> watchRef(DNSServiceRef ref, QObject *owner, OnError onError)
{
    const int fd = DNSServiceRefSockFD(ref);
    // Without a descriptor nothing is watched and the pointer is empty; `start` still returns true
    // in that case.
    if (fd < 0)
        return {};
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, owner, [ref, onError] {
        // Reads the daemon's reply and runs the matching callback synchronously, inside this slot.
        const DNSServiceErrorType error = DNSServiceProcessResult(ref);
        if (error != kDNSServiceErr_NoError)
            onError(error);
    });
    return notifier;
}

} // namespace

BonjourBrowser::BonjourBrowser(QObject *parent) : QObject(parent)
{
    Bonjour::quietCompatibilityWarnings();
}

BonjourBrowser::~BonjourBrowser()
{
    stop();
}

bool BonjourBrowser::start(const QString &type)
{
    // Ends an earlier browse and clears its results, so each call starts from an empty set.
    stop();
    const QByteArray regType = type.toUtf8();
    DNSServiceRef ref = nullptr;
    const DNSServiceErrorType error = DNSServiceBrowse(&ref, 0, kDNSServiceInterfaceIndexAny, regType.constData(),
                                                       nullptr, &BonjourBrowser::browseThunk, this);
    if (error != kDNSServiceErr_NoError) {
        // The library may have left a reference behind even though the call failed.
        if (ref)
            DNSServiceRefDeallocate(ref);
        Q_EMIT failed(Bonjour::errorText(error), int(error));
        return false;
    }
    m_browseRef = ref;
    m_browseWatch = std::make_unique<Watch>();
    // The lost connection is handled after the library has returned.
    QPointer<BonjourBrowser> self(this);
    m_browseWatch->notifier = watchRef(ref, this, [self](DNSServiceErrorType code) {
        QMetaObject::invokeMethod(
            self, [self, code] { if (self) self->fail(code); }, Qt::QueuedConnection);
    });
    return true;
}

void BonjourBrowser::stop()
{
    // An empty result set is emitted only when there was something to clear, so stopping an idle
    // browser stays silent.
    const bool hadResults = !m_services.empty();
    // The services go first; each Service's destructor ends its own resolve before the browse
    // reference is released.
    m_services.clear();
    m_browseWatch.reset();
    if (m_browseRef) {
        DNSServiceRefDeallocate(m_browseRef);
        m_browseRef = nullptr;
    }
    if (hadResults)
        Q_EMIT resultsChanged({});
}

QList<BonjourBrowser::Result> BonjourBrowser::results() const
{
    QList<Result> list;
    for (const auto &service : m_services)
        list.append(service->result);
    return list;
}

QMap<QString, QByteArray> BonjourBrowser::parseTxt(const QByteArray &record)
{
    QMap<QString, QByteArray> entries;
    qsizetype at = 0;
    while (at < record.size()) {
        // The cast to quint8 makes a length byte such as 200 read as 200 rather than as a negative
        // number.
        const int length = quint8(record[at]);
        ++at;
        // A length that runs past the end means the record was cut short; every whole entry before
        // it is kept.
        if (at + length > record.size())
            break;
        const QByteArray entry = record.mid(at, length);
        at += length;
        // An empty entry (length byte 0) is skipped.
        if (entry.isEmpty())
            continue;
        const qsizetype equals = entry.indexOf('=');
        // The split is at the first "=": an entry "A=b=c" gives key "a" and value "b=c"; an entry
        // "KEY" gives key "key" and an empty value.
        const QString key = QString::fromUtf8(equals < 0 ? entry : entry.left(equals)).toLower();
        // An empty key (an entry "=x") is dropped, and so is a repeated key, so the first entry of
        // a key wins.
        if (key.isEmpty() || entries.contains(key))
            continue;
        entries.insert(key, equals < 0 ? QByteArray() : entry.mid(equals + 1));
    }
    return entries;
}

BonjourBrowser::Service *BonjourBrowser::find(const QString &name, const QString &type, const QString &domain)
{
    for (const auto &service : m_services) {
        // Name and type must match exactly, while the domain is compared without regard to case.
        if (service->result.serviceName == name && service->result.type == type
            && service->result.domain.compare(domain, Qt::CaseInsensitive) == 0)
            return service.get();
    }
    return nullptr;
}

void BonjourBrowser::browseThunk(DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                 DNSServiceErrorType error, const char *name, const char *type, const char *domain,
                                 void *context)
{
    // The context is the browser passed to `DNSServiceBrowse` in `start`; null strings arrive as
    // empty texts.
    auto *self = static_cast<BonjourBrowser *>(context);
    self->onBrowse(flags, interfaceIndex, error, QString::fromUtf8(name ? name : ""),
                   QString::fromUtf8(type ? type : ""), QString::fromUtf8(domain ? domain : ""));
}

void BonjourBrowser::onBrowse(uint32_t flags, uint32_t interfaceIndex, int32_t error, const QString &name,
                              const QString &type, const QString &domain)
{
    if (error != kDNSServiceErr_NoError) {
        // Ending the browse inside the library's callback is not allowed.
        QPointer<BonjourBrowser> self(this);
        QMetaObject::invokeMethod(
            this, [self, error] { if (self) self->fail(error); }, Qt::QueuedConnection);
        return;
    }
    Service *service = find(name, type, domain);
    if (flags & kDNSServiceFlagsAdd) {
        if (!service) {
            // New services are appended, so `results` lists them in the order they were first
            // seen.
            auto fresh = std::make_unique<Service>();
            fresh->owner = this;
            fresh->result = {name, type, domain, std::nullopt};
            service = fresh.get();
            // Each Service lives in its own unique_ptr, so its address, which is the resolve's
            // context, stays the same when the vector grows.
            m_services.push_back(std::move(fresh));
            const QByteArray n = name.toUtf8(), t = type.toUtf8(), d = domain.toUtf8();
            DNSServiceRef ref = nullptr;
            // Only the first sighting starts a resolve, on that interface. If the resolve cannot
            // start, the service remains a result whose txt stays absent.
            if (DNSServiceResolve(&ref, 0, interfaceIndex, n.constData(), t.constData(), d.constData(),
                                  &BonjourBrowser::resolveThunk, service)
                == kDNSServiceErr_NoError) {
                service->resolveRef = ref;
                service->watch = std::make_unique<Watch>();
                // A resolve that loses its connection only stops updating.
                service->watch->notifier = watchRef(ref, this, [](DNSServiceErrorType) {});
            } else if (ref) {
                DNSServiceRefDeallocate(ref);
            }
        }
        // A service seen again on another interface adds that interface to the same entry, so it
        // does not become a second result.
        service->interfaces.insert(interfaceIndex);
    } else if (service) {
        service->interfaces.remove(interfaceIndex);
        // Erasing the entry destroys the Service and with it its resolve.
        if (service->interfaces.isEmpty()) {
            for (auto it = m_services.begin(); it != m_services.end(); ++it) {
                if (it->get() == service) {
                    m_services.erase(it);
                    break;
                }
            }
        }
    }
    // Example: three adds arrive flagged MoreComing, MoreComing and then none. The first queues a
    // report, the second finds one already pending, and the third publishes at once and clears the
    // flag. The queued call then sees the flag cleared and does nothing.
    if (!(flags & kDNSServiceFlagsMoreComing)) {
        publish();
    } else if (!m_publishPending) {
        // More is on its way: one report once the library has delivered it.
        m_publishPending = true;
        QPointer<BonjourBrowser> self(this);
        QMetaObject::invokeMethod(
            this, [self] { if (self && self->m_publishPending) self->publish(); }, Qt::QueuedConnection);
    }
}

void BonjourBrowser::resolveThunk(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType error, const char *,
                                  const char *, uint16_t, uint16_t txtLength, const unsigned char *txt, void *context)
{
    // The context is the Service given to `DNSServiceResolve`. A null TXT pointer becomes an empty
    // record, which parses to an empty map.
    auto *service = static_cast<Service *>(context);
    const QByteArray record = txt ? QByteArray(reinterpret_cast<const char *>(txt), txtLength) : QByteArray();
    service->owner->onResolve(service, error, record);
}

void BonjourBrowser::onResolve(Service *service, int32_t error, const QByteArray &txt)
{
    // Errors are ignored. The resolve stays open, so later TXT updates still arrive here.
    if (error != kDNSServiceErr_NoError)
        return;
    const QMap<QString, QByteArray> entries = parseTxt(txt);
    // An unchanged record emits nothing. A first reply, even with an empty record, differs from
    // the absent txt and is therefore reported.
    if (service->result.txt == entries)
        return;
    service->result.txt = entries;
    publish();
}

void BonjourBrowser::fail(int32_t error)
{
    // `stop` runs first, so receivers of `failed` already see `isBrowsing` false; it may already
    // have emitted an empty result set.
    stop();
    Q_EMIT failed(Bonjour::errorText(error), int(error));
}

void BonjourBrowser::publish()
{
    // Clearing the flag is what lets a queued report that is still pending skip itself.
    m_publishPending = false;
    Q_EMIT resultsChanged(results());
}
