/*
 * Keeps the recommendation list for the setup. At construction the resource copy is read, or the
 * last-resort list is used, and the cache file replaces it when the cache is not older.
 * refreshOnce starts runRefresh, which fetches the online list, takes it and caches it when it is
 * not older, and then measures each text model's size on the hub. measure fills the size table
 * that sizeOf reads. Each coroutine step checks a per-attempt counter, so an attempt stopped by
 * cancelRefresh or overtaken by a newer one leaves the state alone.
 */
#include "core/setup/Recommendations.h"

#include "core/net/BoundedGet.h"
#include "core/platform/DataFolder.h"
#include "core/platform/Waker.h"
#include "core/config/Settings.h"
#include "core/setup/HubSearch.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <vector>

namespace {

// Upper bound in milliseconds for the online list request, handed to BoundedGet.
constexpr int listTimeoutMs = 10000;

std::optional<RecommendationList> readList(const QString &path)
{
    QFile file(path);
    // A file above maxBytes is refused before it is read. A missing or unreadable file, like one
    // that does not decode, yields nullopt, so the caller falls back.
    if (!file.open(QIODevice::ReadOnly) || file.size() > RecommendationList::maxBytes)
        return std::nullopt;
    return RecommendationList::decode(file.read(RecommendationList::maxBytes + 1));
}

} // namespace

QUrl Recommendations::defaultOnlineURL()
{
    const QString configured = qEnvironmentVariable("TESSRO_RECOMMENDATIONS_URL");
    if (!configured.isEmpty())
        return QUrl(configured);
    return QUrl(QStringLiteral("https://raw.githubusercontent.com/tessro-app/tessro/main/recommendations.json"));
}

Recommendations::Places Recommendations::defaultPlaces()
{
    return {QStringLiteral(":/recommendations.json"), DataFolder::path(QStringLiteral("recommendations.json")),
            defaultOnlineURL()};
}

Recommendations::Recommendations(Places places, QObject *parent) : QObject(parent), m_places(std::move(places))
{
    m_chosenText = Settings::chosenTextModel();
    m_list = readList(m_places.resource).value_or(RecommendationList::lastResort());
    // The dates are compared as strings, so with equal dates the cache wins. The resource copy
    // stays the fallback when the cache is missing or invalid.
    if (auto cached = readList(m_places.cache); cached && !(cached->updated < m_list.updated)) {
        m_list = *cached;
        m_source = Source::cache;
    }
}

void Recommendations::setChosenText(const std::optional<QString> &key)
{
    Settings::setChosenTextModel(key);
    // The setting is written even when unchanged; changed is emitted only for a real change.
    if (m_chosenText == key)
        return;
    m_chosenText = key;
    emit changed();
}

QString Recommendations::statusText() const
{
    // A date of the form YYYY-MM-DD is split at the dashes, reversed and joined with dots into
    // DD.MM.YYYY. Empty pieces are dropped.
    QStringList pieces = m_list.updated.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    std::reverse(pieces.begin(), pieces.end());
    const QString date = pieces.join(QLatin1Char('.'));
    switch (m_source) {
    case Source::builtIn: return QStringLiteral("Eingebaute Empfehlungsliste vom ") + date;
    case Source::cache: return QStringLiteral("Empfehlungsliste vom ") + date + QStringLiteral(" (zuletzt geladen)");
    case Source::online: return QStringLiteral("Empfehlungsliste vom ") + date + QStringLiteral(", eben geladen");
    }
    return {};
}

double Recommendations::sizeOf(const RecommendationList::TextModel &model) const
{
    return m_sizes.value(model.repo, model.gb);
}

QCoro::Task<void> Recommendations::refreshOnce()
{
    if (m_refreshed)
        co_return;
    // Set before any await, so a second call while the attempt runs returns at once instead of
    // starting another.
    m_refreshed = true;
    m_running = true;
    const quint64 attempt = ++m_attempt;
    // Deleting the old stopper aborts requests still tied to an earlier attempt. The new stopper
    // is a child of this object.
    delete m_stopper;
    m_stopper = new QObject(this);
    // Not awaited here: the attempt runs to its end whatever becomes of this caller.
    runRefresh(attempt);
    QPointer<Recommendations> self(this);
    // Waits until the attempt ends, this holder is destroyed, or a newer attempt replaces this
    // one. A fresh Waker on each pass is woken by either signal.
    while (self && self->m_running && self->isCurrent(attempt)) {
        Waker waker;
        connect(this, &Recommendations::refreshFinished, &waker, &Waker::woken);
        connect(this, &QObject::destroyed, &waker, &Waker::woken);
        co_await qCoro(&waker, &Waker::woken);
    }
}

void Recommendations::cancelRefresh()
{
    if (!m_running)
        return;
    ++m_attempt;
    delete m_stopper;
    m_running = false;
    m_refreshed = false;
    emit refreshFinished();
}

QCoro::Task<void> Recommendations::runRefresh(quint64 attempt)
{
    QPointer<Recommendations> self(this);
    // Kept locally because a later attempt replaces m_stopper; the requests of this run stay tied
    // to its own stopper.
    QPointer<QObject> stopper = m_stopper;
    const BoundedGet::Answer answer =
        co_await BoundedGet::get(m_places.online, listTimeoutMs, RecommendationList::maxBytes, stopper);
    // A stale attempt returns here without touching the list.
    if (!self || !isCurrent(attempt))
        co_return;

    if (answer.outcome == BoundedGet::Answer::Outcome::answered && answer.status == 200) {
        if (auto online = RecommendationList::decode(answer.body); online && !(online->updated < m_list.updated)) {
            m_list = *online;
            m_source = Source::online;
            emit changed();
            // The bytes as received; a failure keeps the list for this run only.
            QDir().mkpath(QFileInfo(m_places.cache).path());
            // QSaveFile replaces the cache only on commit, so a short write leaves the previous
            // cache in place.
            QSaveFile cache(m_places.cache);
            if (cache.open(QIODevice::WriteOnly) && cache.write(answer.body) == answer.body.size())
                cache.commit();
        }
    }

    // Every model's size at once; each is entered as it arrives.
    std::vector<QCoro::Task<void>> measuring;
    for (const RecommendationList::TextModel &model : std::as_const(m_list.textModels))
        measuring.push_back(measure(model.repo, attempt, stopper));
    for (auto &task : measuring)
        co_await task;
    // Only the current attempt clears the running flag; a cancelled one has already done so and
    // emitted refreshFinished.
    if (!self || !isCurrent(attempt))
        co_return;
    m_running = false;
    emit refreshFinished();
}

QCoro::Task<void> Recommendations::measure(QString repo, quint64 attempt, QPointer<QObject> stopper)
{
    QPointer<Recommendations> self(this);
    const std::optional<double> size = co_await HubSearch::modelSize(repo, HubModel::Format::mlx, stopper);
    // A missing, zero, negative or NaN size is dropped, so sizeOf keeps the list's gb value for
    // that repository.
    if (!self || !isCurrent(attempt) || !size || !(*size > 0))
        co_return;
    m_sizes.insert(repo, *size);
    emit changed();
}
