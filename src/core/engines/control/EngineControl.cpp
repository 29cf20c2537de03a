// The controller's state, its activities and their cancellation.
#include "core/engines/control/EngineControl.h"

#include "core/platform/CancelToken.h"
#include "core/service/LocalEngines.h"
#include "core/service/JobStore.h"

#include <QPointer>

namespace {

// The exception's what() is read as UTF-8, matching the rule that failures carry their German text
// in UTF-8.
QString errorText(const std::exception &error) { return QString::fromUtf8(error.what()); }

} // namespace

bool EngineControl::Activity::operator==(const Activity &other) const
{
    // One side with progress and the other without is unequal; both absent falls through to the
    // text comparison.
    if (progress.has_value() != other.progress.has_value())
        return false;
    // A NaN progress never equals anything, not even an identical activity, so a NaN report always
    // counts as a change.
    if (progress && !(*progress == *other.progress)) // NaN compares unequal
        return false;
    return text == other.text;
}

EngineControl::EngineControl(JobStore &store, LocalEngines &engines, Installers installers, QObject *parent)
    : QObject(parent), m_installers(std::move(installers)), m_store(&store), m_engines(&engines)
{
    // What is installed is asked again after every check, install and removal.
    connect(this, &EngineControl::changed, this, [this] {
        // engines() is null once the store is gone, so the cached installed verdicts are only
        // forgotten while the local engines still exist.
        if (LocalEngines *local = this->engines())
            local->forgetInstalled();
    });
}

void EngineControl::report(const QString &id, std::optional<double> progress, const QString &text)
{
    // Inserting replaces any earlier entry, and it also creates one when no activity ran under the
    // id.
    m_activity.insert(id, Activity{progress, text});
    emit changed();
}

EngineControl::Progress EngineControl::reporter(const QString &id)
{
    QPointer<EngineControl> self(this);
    return [self, id](std::optional<double> progress, QString text) {
        // The QPointer drops calls after the controller is destroyed, and the contains check drops
        // late reports after removal, so a finished activity is not brought back.
        if (self && self->m_activity.contains(id))
            self->report(id, progress, text);
    };
}

QCoro::Task<void> EngineControl::runActivity(QString id, Engine engine, Body body, Token token)
{
    // A second start under a busy id returns at once: the body does not run and no error is
    // recorded.
    if (m_activity.contains(id))
        co_return;
    // Clearing the old error lets a retry show only its own outcome.
    m_errors.remove(id);
    m_activity.insert(id, Activity{std::nullopt, QStringLiteral("startet …")});
    if (!token)
        token = CancelToken::make();
    m_tokens.insert(id, token);
    emit changed();

    std::optional<QString> failure;
    bool wasCancelled = false;
    try {
        co_await body(token);
    } catch (const Cancelled &) {
        wasCancelled = true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("Unbekannter Fehler");
    }
    // A failure after the cancellation counts as the cancellation.
    if (failure && token->isCancelled()) {
        failure.reset();
        wasCancelled = true;
    }

    // For example, engine "X" with id "start" logs "X · start: abgebrochen".
    const QString prefix = engine.name + QStringLiteral(" · ") + id;
    if (wasCancelled) {
        SetupTools::log(prefix + QStringLiteral(": abgebrochen"));
    } else if (failure) {
        m_errors.insert(id, *failure);
        SetupTools::log(prefix + QStringLiteral(": ") + *failure);
    }
    // The entries are removed before the closing refresh, so late reports are dropped and the id
    // can start again while the check runs.
    m_activity.remove(id);
    m_tokens.remove(id);
    emit changed();
    // The closing check does not carry the activity's cancellation.
    co_await refresh(engine);
}

void EngineControl::refuse(const QString &key, const QString &text)
{
    if (m_activity.contains(key))
        return;
    m_errors.insert(key, text);
    emit changed();
}

void EngineControl::cancel(const QString &id)
{
    if (const Token token = m_tokens.value(id))
        token->cancel();
}

void EngineControl::setReachability(const QString &engineId, bool reachable, const QStringList &models)
{
    // An unreachable engine stores an empty list, and sorting makes the stored order independent
    // of the order the engine replies in.
    QStringList sorted = reachable ? models : QStringList();
    sorted.sort();
    m_reachable.insert(engineId, reachable);
    m_models.insert(engineId, sorted);
    emit changed();
}

void EngineControl::setModelOccasions(const QString &engineId, QMap<QString, QList<Occasion>> occasions)
{
    m_modelOccasions.insert(engineId, std::move(occasions));
    emit changed();
}

void EngineControl::setArchiveToolsForTesting(QString unzip, QString tar)
{
    m_unzip = std::move(unzip);
    m_tar = std::move(tar);
}
