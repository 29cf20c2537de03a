#include "core/engines/control/EngineControl.h"

#include "core/platform/DataFolder.h"
#include "core/platform/ProcessTools.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <cmath>
#include <csignal>
#include <unistd.h>

namespace {

// One line of the setup log, "Logs/setup.log" in the data folder: ISO time, a space, the text.
void appendSetupLog(const QString &text)
{
    static QMutex logLock;
    QMutexLocker held(&logLock);
    QDir().mkpath(DataFolder::logs());
    QFile file(DataFolder::logs() + QStringLiteral("/setup.log"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    file.write((stamp + u' ' + text + u'\n').toUtf8());
}

QString errorText(const std::exception &error) { return QString::fromUtf8(error.what()); }

} // namespace

bool EngineControl::Activity::operator==(const Activity &other) const
{
    if (progress.has_value() != other.progress.has_value())
        return false;
    if (progress && !(*progress == *other.progress)) // NaN compares unequal
        return false;
    return text == other.text;
}

EngineControl::EngineControl(QObject *parent) : QObject(parent) {}

EngineControl &EngineControl::shared()
{
    // Lives until the program ends; never deleted, so no teardown runs off the main thread.
    static EngineControl *instance = new EngineControl;
    return *instance;
}

void EngineControl::report(const QString &id, std::optional<double> progress, const QString &text)
{
    m_activity.insert(id, Activity{progress, text});
    emit changed();
}

std::function<void(std::optional<double>, QString)> EngineControl::reporter(const QString &id)
{
    QPointer<EngineControl> self(this);
    return [self, id](std::optional<double> progress, QString text) {
        // Reports after the activity ended are dropped.
        if (self && self->m_activity.contains(id))
            self->report(id, progress, text);
    };
}

QCoro::Task<void> EngineControl::runActivity(QString id, Engine engine, Body body, std::function<bool()> cancelled)
{
    if (m_activity.contains(id))
        co_return;
    m_errors.remove(id);
    m_activity.insert(id, Activity{std::nullopt, QStringLiteral("startet …")});
    emit changed();

    std::optional<QString> failure;
    bool wasCancelled = false;
    try {
        co_await body();
    } catch (const Cancelled &) {
        wasCancelled = true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("Unbekannter Fehler");
    }
    if (failure && cancelled && cancelled())
        wasCancelled = true;

    const QString prefix = engine.name + QStringLiteral(" · ") + id;
    if (wasCancelled) {
        appendSetupLog(prefix + QStringLiteral(": abgebrochen"));
    } else if (failure) {
        m_errors.insert(id, *failure);
        appendSetupLog(prefix + QStringLiteral(": ") + *failure);
    }
    m_activity.remove(id);
    emit changed();
    co_await refresh(engine);
}

QCoro::Task<void> EngineControl::refresh(Engine engine)
{
    if (m_refresher) {
        co_await m_refresher(this, engine);
        co_return;
    }
    // The least check: can the engine be used now, and which models does it offer.
    QPointer<EngineControl> self(this);
    const bool available = co_await Engine::isAvailable(engine);
    const QStringList models = available ? co_await Engine::availableModels(engine, std::nullopt) : QStringList();
    if (self)
        self->setReachability(engine.id, available, models);
}

void EngineControl::setReachability(const QString &engineId, bool reachable, const QStringList &models)
{
    QStringList sorted = reachable ? models : QStringList();
    sorted.sort();
    m_reachable.insert(engineId, reachable);
    m_models.insert(engineId, sorted);
    emit changed();
}

