#include "core/platform/UserDefaults.h"

#include "core/platform/JsonForms.h"
#include "core/platform/UserDefaultsChanges.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using json = nlohmann::ordered_json;

namespace {

json toJson(const QVariant &v);

QVariant fromJson(const json &j)
{
    switch (j.type()) {
    case json::value_t::boolean: return QVariant(j.get<bool>());
    case json::value_t::number_integer: return QVariant(qint64(j.get<std::int64_t>()));
    case json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return QVariant(qint64(u));
        return QVariant(double(u));
    }
    case json::value_t::number_float: return QVariant(j.get<double>());
    case json::value_t::string: return QVariant(QString::fromStdString(j.get<std::string>()));
    case json::value_t::array: {
        QVariantList list;
        for (const auto &e : j)
            list.append(fromJson(e));
        return list;
    }
    case json::value_t::object: {
        if (j.size() == 1 && j.contains("$data") && j["$data"].is_string())
            return QByteArray::fromBase64(QByteArray::fromStdString(j["$data"].get<std::string>()));
        if (j.size() == 1 && j.contains("$date") && j["$date"].is_number())
            return JsonForms::dateFromReference(j["$date"].get<double>());
        QVariantMap map;
        for (auto it = j.begin(); it != j.end(); ++it)
            map.insert(QString::fromStdString(it.key()), fromJson(it.value()));
        return map;
    }
    default: return QVariant();
    }
}

json toJson(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long: return std::int64_t(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong: return std::uint64_t(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble();
    case QMetaType::QString: return v.toString().toStdString();
    case QMetaType::QByteArray: return json{{"$data", v.toByteArray().toBase64().toStdString()}};
    case QMetaType::QDateTime: return json{{"$date", JsonForms::referenceSeconds(v.toDateTime())}};
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        json arr = json::array();
        for (const auto &e : v.toList())
            arr.push_back(toJson(e));
        return arr;
    }
    case QMetaType::QVariantMap: {
        json obj = json::object();
        const auto map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            obj[it.key().toStdString()] = toJson(it.value());
        return obj;
    }
    default:
        if (v.canConvert<QString>())
            return v.toString().toStdString();
        return nullptr;
    }
}

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty())
        return true;
    const json doc = JsonForms::parseOrDiscarded(bytes);
    if (doc.is_discarded() || !doc.is_object())
        return false;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        map.insert(QString::fromStdString(it.key()), fromJson(it.value()));
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    json doc = json::object();
    for (auto it = map.begin(); it != map.end(); ++it)
        doc[it.key().toStdString()] = toJson(it.value());
    const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    return device.write(text.data(), qint64(text.size())) == qint64(text.size());
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat("json", readJson, writeJson);
    return format;
}

QMutex storeMutex;
std::unique_ptr<QSettings> store;
QString storePath;

// What one stat of the settings file shows; equal stamps mean the file has not
// been written since (any write changes its change time).
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp &other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
            && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

FileStamp stampOf(const QByteArray &nativePath)
{
    struct stat info;
    if (::stat(nativePath.constData(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

QByteArray storeNativePath;
FileStamp storeStamp;

// Keys that an outside change of the file touched, told once the lock is gone.
QStringList outsideChanges;

// Caller holds storeMutex: every key whose value differs between the two states.
void noteDifferences(const QVariantMap &before, const QSettings &after)
{
    QVariantMap now;
    for (const QString &key : after.allKeys())
        now.insert(key, after.value(key));
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!now.contains(it.key()) || now.value(it.key()) != it.value())
            outsideChanges.append(it.key());
    for (auto it = now.begin(); it != now.end(); ++it)
        if (!before.contains(it.key()))
            outsideChanges.append(it.key());
}

QVariantMap snapshot(const QSettings &settings)
{
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// Tells the keys noted since the last call (the caller no longer holds the lock).
void tellOutsideChanges()
{
    QStringList keys;
    {
        QMutexLocker lock(&storeMutex);
        keys.swap(outsideChanges);
    }
    if (!keys.isEmpty())
        UserDefaultsChanges::shared().tell(keys);
}

// Bumped whenever the store may hold other values than before.
std::atomic<quint64> generationCounter{1};

// One request reads the settings a dozen times within one pass of the main
// event loop; a stat of the file per read is most of what those reads cost.
// On the main thread a stamp is trusted for the rest of the pass in which it
// was taken (and at most 2 ms): a change from outside that lands within one
// pass is seen at the next one, as if it had come a moment later.
std::atomic<quint64> loopPass{0};
bool passHooked = false;
quint64 stampPass = 0;
qint64 stampTakenNs = 0;

qint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Caller holds storeMutex.
bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    if (!passHooked) {
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread())) {
            passHooked = true;
            const auto bump = [] { loopPass.fetch_add(1, std::memory_order_relaxed); };
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, bump, Qt::DirectConnection);
            QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, bump, Qt::DirectConnection);
        }
    }
    return passHooked;
}

void takeStamp()
{
    storeStamp = stampOf(storeNativePath);
    stampPass = loopPass.load(std::memory_order_relaxed);
    stampTakenNs = monotonicNs();
}

bool stampStillTrusted()
{
    return onMainThread() && stampPass == loopPass.load(std::memory_order_relaxed)
        && monotonicNs() - stampTakenNs < 2000000;
}

// A settings file that is not a JSON object is never written over: it is
// moved aside under a new name before a fresh store is opened.
void setAsideIfUnreadable(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.trimmed().isEmpty())
        return;
    const json doc = JsonForms::parseOrDiscarded(bytes);
    if (!doc.is_discarded() && doc.is_object())
        return;
    // A name no earlier set-aside took: the time, then "-2", "-3" … within one second.
    const QString base = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside) && n < 10000; ++n)
        aside = base + QStringLiteral("-") + QString::number(n);
    if (QFile::rename(path, aside))
        qWarning("Settings file %s was unreadable and was moved to %s", qPrintable(path), qPrintable(aside));
}

// Caller holds storeMutex.
QSettings &settings()
{
    const QString path = UserDefaults::filePath();
    if (!store || storePath != path) {
        store.reset();
        QDir().mkpath(QFileInfo(path).absolutePath());
        setAsideIfUnreadable(path);
        storeNativePath = QFile::encodeName(path);
        takeStamp();  // before the read, so a write racing it is seen next time
        store = std::make_unique<QSettings>(path, jsonFormat());
        storePath = path;
        generationCounter.fetch_add(1);
    } else if (!stampStillTrusted()) {
        // Pick up writes made by other QSettings objects or processes: one stat
        // of the file, and a full sync only when the file has changed.
        const FileStamp before = storeStamp;
        takeStamp();
        if (!(storeStamp == before)) {
            const QVariantMap values = snapshot(*store);
            store->sync();
            noteDifferences(values, *store);
            generationCounter.fetch_add(1);
        }
    }
    return *store;
}

} // namespace

namespace UserDefaults {

QString filePath()
{
    // Built again only when the variables it comes from change.
    thread_local QByteArray lastConfig, lastHome;
    thread_local QString lastPath;
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QByteArray home = qgetenv("HOME");
    if (!lastPath.isEmpty() && config == lastConfig && home == lastHome)
        return lastPath;
    QString base = QString::fromLocal8Bit(config);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    lastConfig = config;
    lastHome = home;
    lastPath = base + QStringLiteral("/Tessro/Tessro.json");
    return lastPath;
}

bool contains(const QString &key)
{
    bool found = false;
    {
        QMutexLocker lock(&storeMutex);
        found = settings().contains(key);
    }
    tellOutsideChanges();
    return found;
}

QVariant object(const QString &key)
{
    QVariant value;
    {
        QMutexLocker lock(&storeMutex);
        value = settings().value(key);
    }
    tellOutsideChanges();
    return value;
}

void set(const QString &key, const QVariant &value)
{
    {
        QMutexLocker lock(&storeMutex);
        auto &s = settings();
        if (!value.isValid())
            s.remove(key);
        else
            s.setValue(key, value);
        s.sync();
        takeStamp();  // our own write is no change from outside
        generationCounter.fetch_add(1);
    }
    tellOutsideChanges();
    UserDefaultsChanges::shared().tell({key});
}

void remove(const QString &key)
{
    {
        QMutexLocker lock(&storeMutex);
        auto &s = settings();
        s.remove(key);
        s.sync();
        takeStamp();
        generationCounter.fetch_add(1);
    }
    tellOutsideChanges();
    UserDefaultsChanges::shared().tell({key});
}

std::optional<bool> boolValue(const QString &key)
{
    const QVariant v = object(key);
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    return std::nullopt;
}

std::optional<qint64> integer(const QString &key)
{
    const QVariant v = object(key);
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt: return v.toLongLong();
    default: return std::nullopt;
    }
}

std::optional<double> doubleValue(const QString &key)
{
    const QVariant v = object(key);
    switch (v.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt: return v.toDouble();
    default: return std::nullopt;
    }
}

std::optional<QString> string(const QString &key)
{
    const QVariant v = object(key);
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

std::optional<QByteArray> data(const QString &key)
{
    const QVariant v = object(key);
    if (v.metaType().id() == QMetaType::QByteArray)
        return v.toByteArray();
    return std::nullopt;
}

std::optional<QDateTime> date(const QString &key)
{
    const QVariant v = object(key);
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    return std::nullopt;
}

bool boolOr(const QString &key, bool fallback)
{
    const QVariant v = object(key);
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double: return v.toDouble() != 0;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed().toLower();
        return s == u"true" || s == u"yes" || s.toDouble() != 0;
    }
    default: return fallback;
    }
}

qint64 integerOr(const QString &key, qint64 fallback)
{
    const QVariant v = object(key);
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt: return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
            return fallback;
        return qint64(d);
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : fallback;
    }
    default: return fallback;
    }
}

void sync()
{
    QMutexLocker lock(&storeMutex);
    if (store)
        store->sync();
}

void reload()
{
    QMutexLocker lock(&storeMutex);
    store.reset();
    storePath.clear();
    generationCounter.fetch_add(1);
}

quint64 generation()
{
    QMutexLocker lock(&storeMutex);
    settings();
    return generationCounter.load();
}

} // namespace UserDefaults
