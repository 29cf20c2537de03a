/*
 * Holds the state behind the applications page: the client list as last stored, the selected id,
 * the ids whose keys are shown whole, and the copy confirmation. Each edit of an application goes
 * through ClientList, and the list it returns is passed to adopt. adopt replaces the held copy and
 * emits rowsChanged when the order of ids differs, and changed when anything differs. The switches
 * are read from and written to Settings on each call. Request counts and last-seen times come from
 * the RequestLog when one was given. Outside changes to the watched settings and to the log are
 * turned into changed.
 */
#include "ui/pages/admin/AppsPageModel.h"
#include "ui/widgets/WindowFormat.h"
#include "ui/widgets/OncePerTurn.h"

#include "core/api/docs/ApiDocs.h"
#include "core/config/ClientList.h"
#include "core/config/Settings.h"
#include "core/platform/UserDefaultsChanges.h"
#include "core/service/RequestLog.h"
#include "core/platform/LocaleTexts.h"
#include "ui/widgets/CopyConfirmation.h"
#include "ui/widgets/Desktop.h"


namespace {

// Setting keys of the two switches, watched so the page follows changes made elsewhere.
const QString kAllow = QStringLiteral("server.allowWithoutKey");
const QString kContent = QStringLiteral("log.content");

// Ids in list order; adopt compares these to tell an added, removed or reordered entry apart from
// an edit.
QList<QUuid> ids(const QList<AppClient> &clients)
{
    QList<QUuid> list;
    for (const AppClient &c : clients)
        list.append(c.id);
    return list;
}

} // namespace

// m_store is a QPointer, so a deleted log reads as null in lastSeen and requestCount.
AppsPageModel::AppsPageModel(RequestLog *log, QObject *parent)
    : QObject(parent), m_store(log), m_clients(Settings::clients()), m_copied(new CopyConfirmation(this))
{
    connect(m_copied, &CopyConfirmation::copiedChanged, this, &AppsPageModel::changed);
    if (log) {
        // Both log signals share this one atMostEvery wrapper around the changed emit.
        const auto later = atMostEvery(this, liveRefreshMs, [this] { Q_EMIT changed(); });
        connect(log, &RequestLog::logChanged, this, later);
        connect(log, &RequestLog::lastSeenChanged, this, later);
    }
    // A change to any of these three keys emits changed so the page rereads them.
    UserDefaultsChanges::watch(this, {kAllow, kContent, QStringLiteral("server.apiKey")}, [this] { Q_EMIT changed(); });
    // A list stored elsewhere (pairing, the file) shows at once.
    UserDefaultsChanges::watch(this, {QStringLiteral("server.clients")}, [this] { adopt(Settings::clients()); });
}

// An equal list emits nothing. Example: a rename keeps the ids, so only changed is emitted; an
// added client emits rowsChanged, then changed.
void AppsPageModel::adopt(const QList<AppClient> &stored)
{
    if (stored == m_clients)
        return;
    const bool rows = ids(stored) != ids(m_clients);
    m_clients = stored;
    if (rows)
        Q_EMIT rowsChanged();
    Q_EMIT changed();
}

// Linear search; returns a copy, or nullopt for an unknown id.
std::optional<AppClient> AppsPageModel::client(const QUuid &id) const
{
    for (const AppClient &c : m_clients)
        if (c.id == id)
            return c;
    return std::nullopt;
}

void AppsPageModel::select(const std::optional<QUuid> &id)
{
    // Emits only on a real change, so redraw selecting the row the model already holds does not
    // start another redraw.
    if (id == m_selection)
        return;
    m_selection = id;
    Q_EMIT changed();
}

// The selection can name a client that is no longer in the list.
bool AppsPageModel::selectedExists() const { return m_selection && client(*m_selection).has_value(); }

bool AppsPageModel::allowWithoutKey() const { return Settings::allowWithoutKey(); }
void AppsPageModel::setAllowWithoutKey(bool on)
{
    Settings::setAllowWithoutKey(on);
    Q_EMIT changed();
}
bool AppsPageModel::logContent() const { return Settings::logContent(); }
void AppsPageModel::setLogContent(bool on)
{
    Settings::setLogContent(on);
    Q_EMIT changed();
}

QString AppsPageModel::allowCaption() const
{
    // Every web page a browser here opens can send requests without a key.
    return allowWithoutKey()
        ? QStringLiteral("Wer die Adresse kennt, kann Tessro benutzen, auch jede Webseite, die ein Browser hier "
                         "öffnet: Chat, Bilder, /files/ und /jobs. Im Protokoll steht dann seine Adresse statt "
                         "eines Namens.")
        : QStringLiteral("Ohne gültigen Schlüssel lehnt Tessro jede Anfrage ab (401). Gesundheit, Doku und Kopplung "
                         "bleiben offen. Eingeschaltet kann jede Webseite, die ein Browser hier öffnet, Chat, "
                         "Bilder, /files/ und /jobs benutzen.");
}

ViewStyle::Tint AppsPageModel::allowCaptionTone() const { return allowWithoutKey() ? ViewStyle::Tint::orange : ViewStyle::Tint::secondary; }

QString AppsPageModel::logCaption()
{
    return QStringLiteral("Gekürzt auf je 4000 Zeichen, die letzten 1000 Anfragen. Eine Anwendung kann es je "
                          "Anfrage mit „X-Tessro-Log: meta“ abschalten.");
}

bool AppsPageModel::headerWarns() const
{
    // Warns only when there is no client, the shared key is empty and keyless requests are off.
    return m_clients.isEmpty() && Settings::sharedKey().isEmpty() && !allowWithoutKey();
}

QString AppsPageModel::headerText() const
{
    if (headerWarns())
        return QStringLiteral("Noch keine Anwendung eingetragen, und Anfragen ohne Schlüssel sind gesperrt: Tessro "
                              "nimmt gerade keine Anfragen an. Lege für jede Anwendung einen Schlüssel an.");
    return QStringLiteral("Jede Anwendung schickt ihren Schlüssel als Authorization: Bearer … mit. Im Protokoll und "
                          "im Bereich „API“ erscheint dann ihr Name statt der Adresse. „Anleitung kopieren“ gibt "
                          "einen Textblock für die CLAUDE.md der gewählten Anwendung – mit Adresse, Schlüssel, Doku "
                          "und Anlässen.");
}

// First 8 characters plus an ellipsis; a shorter key is shown whole, with the ellipsis.
QString AppsPageModel::hiddenKey(const QString &key) { return key.left(8) + QStringLiteral("…"); }

QString AppsPageModel::keyText(const AppClient &client) const
{
    return m_revealed.contains(client.id) ? client.key : hiddenKey(client.key);
}

QString AppsPageModel::keyHelp(const QUuid &id) const
{
    return m_revealed.contains(id) ? QStringLiteral("Klicken zum Verbergen") : QStringLiteral("Klicken zum Anzeigen");
}

std::optional<QDateTime> AppsPageModel::lastSeen(const QString &name) const
{
    if (!m_store)
        return std::nullopt;
    // The log keys last-seen times by loggedClientName of the name, not by the raw name.
    const auto found = m_store->lastSeen().constFind(loggedClientName(name));
    if (found == m_store->lastSeen().constEnd())
        return std::nullopt;
    return *found;
}

QString AppsPageModel::lastSeenText(const QString &name) const
{
    const auto time = lastSeen(name);
    return time ? WindowFormat::skeleton(*time, QStringLiteral("ddMMjm")) : QStringLiteral("–");
}

// Scans the whole log on each call; redraw calls this once per row.
qint64 AppsPageModel::requestCount(const QString &name) const
{
    if (!m_store)
        return 0;
    qint64 count = 0;
    const QString logged = loggedClientName(name);
    for (const LogEntry &entry : m_store->log())
        if (entry.client == logged)
            ++count;
    return count;
}

const QList<int> &AppsPageModel::shares()
{
    // Descending order; redraw's insertion of an off-step value relies on it.
    static const QList<int> list{100, 80, 50, 25, 10};
    return list;
}

QString AppsPageModel::shareLabel(int share) { return QString::number(share) + QStringLiteral(" %"); }

QString AppsPageModel::shareHelp()
{
    return QStringLiteral("Welchen Anteil der Zeit die Anwendung höchstens rechnen darf: Bei 50 % folgt auf jede "
                          "Anfrage eine ebenso lange Pause. Solange eine Anfrage rechnet, rechnet die Engine "
                          "trotzdem mit voller Kraft – gedrosselt wird, wie oft. Wer mehr hat, kommt zuerst dran. Die Anwendung "
                          "kann mit X-Tessro-Priority weniger verlangen, aber nie mehr.");
}

int AppsPageModel::share(const QUuid &id) const
{
    const auto c = client(id);
    // No stored maxPriority, or an unknown id, reads as 100.
    return c && c->maxPriority ? *c->maxPriority : 100;
}

int AppsPageModel::shareIndex(const QUuid &id) const { return int(shares().indexOf(share(id))); }

void AppsPageModel::setShare(const QUuid &id, int share)
{
    adopt(ClientList::update(id, [share](AppClient &c) {
        // 100 is stored as no value, so share() reads it back as 100 either way.
        c.maxPriority = share == 100 ? std::nullopt : std::optional<int>(share);
    }));
}

QString AppsPageModel::name(const QUuid &id) const
{
    const auto c = client(id);
    return c ? c->name : QString();
}

void AppsPageModel::setName(const QUuid &id, const QString &name)
{
    adopt(ClientList::update(id, [&name](AppClient &c) { c.name = name; }));
}

void AppsPageModel::toggleReveal(const QUuid &id)
{
    // remove returns true when the id was present, so the id is inserted only if it was absent.
    if (!m_revealed.remove(id))
        m_revealed.insert(id);
    Q_EMIT changed();
}

void AppsPageModel::copyKey(const QUuid &id)
{
    if (const auto c = client(id))
        Desktop::shared().copyText(c->key);
}

void AppsPageModel::addClient()
{
    const AppClient made{QUuid::createUuid(), QStringLiteral("Neue Anwendung"), AppClient::newKey(), std::nullopt};
    // Selection and reveal are set before storing, so the redraw that adopt triggers shows the new
    // row selected with its whole key.
    m_selection = made.id;
    m_revealed.insert(made.id);
    const QList<AppClient> stored = ClientList::add(made);
    // adopt emits nothing for an unchanged list, so changed is emitted here for the new selection
    // and reveal.
    if (stored == m_clients)
        Q_EMIT changed();
    else
        adopt(stored);
}

void AppsPageModel::renewKey()
{
    if (!m_selection)
        return;
    const QUuid id = *m_selection;
    // The renewed key is revealed so it can be seen and copied at once.
    m_revealed.insert(id);
    const QString key = AppClient::newKey();
    adopt(ClientList::update(id, [&key](AppClient &c) { c.key = key; }));
    // Emitted even when adopt emits nothing, because the reveal set has changed.
    Q_EMIT changed();
}

void AppsPageModel::removeSelected()
{
    if (!m_selection)
        return;
    const QUuid id = *m_selection;
    // Reset before adopt, so the redraw it triggers does not select the removed id.
    m_selection.reset();
    adopt(ClientList::remove(id));
    Q_EMIT changed();
}

QUrl AppsPageModel::docsURL() const
{
    // The docs address is built from the configured port.
    return QUrl(QStringLiteral("http://localhost:") + QString::number(Settings::port()) + QStringLiteral("/docs"));
}

void AppsPageModel::openDocs() { Desktop::shared().open(docsURL()); }

bool AppsPageModel::copied() const { return m_copied->copied(); }

void AppsPageModel::copyGuide()
{
    // nullopt when nothing is selected or the selected id is no longer in the list.
    const std::optional<AppClient> chosen = m_selection ? client(*m_selection) : std::nullopt;
    Desktop::shared().copyText(ApiDocs::integrationGuide(chosen, Settings::localBaseURL()));
    // Each copy starts its own wait; the first to end ends the mark.
    m_copied->start();
}

AppsPageModel::~AppsPageModel() = default;
