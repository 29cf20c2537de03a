#include "core/platform/UserDefaults.h"

#include "core/platform/JsonForms.h"
#include "core/platform/UserDefaultsChanges.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The file holds engine and client keys: only its owner may read it. The
    // mode is set on the file being written, before it takes the old one's place.
    if (auto *file = qobject_cast<QFileDevice *>(&device))
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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

// One request reads the settings a dozen times; a look at the file per read
// was most of what those reads cost. The main thread watches the settings
// folder instead (inotify): it looks at the file again only after the system
// reported a change there, so a read costs no system call while nothing
// changed. The notice is read by the main loop, and by noticeChanges(),
// which the server calls before each request, so a change written before a
// request was sent is always seen by it. Other threads look at the file on
// every read.
struct FolderWatch {
    int fd = -1;
    int watch = -1;
    QString folder;
    QPointer<QSocketNotifier> notifier;
    std::atomic<bool> dirty{true};
} folderWatch;

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Reads and drops the pending notices; true when there were any. A watch
// the system ended (its folder was removed) is set up again by the next read.
bool drainNotices()
{
    if (folderWatch.fd < 0)
        return false;
    bool any = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(folderWatch.fd, buffer, sizeof buffer);
        if (n > 0) {
            any = true;
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if ((event->mask & IN_IGNORED) && event->wd == folderWatch.watch) {
                    folderWatch.watch = -1;
                    folderWatch.folder.clear();
                }
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return any;
    }
}

// Caller holds storeMutex and runs on the main thread.
void watchFolderOf(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (folderWatch.watch >= 0 && folderWatch.folder == folder)
        return;
    if (folderWatch.fd < 0) {
        folderWatch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (folderWatch.fd < 0)
            return;
    }
    if (folderWatch.watch >= 0)
        inotify_rm_watch(folderWatch.fd, folderWatch.watch);
    folderWatch.watch = inotify_add_watch(folderWatch.fd, QFile::encodeName(folder).constData(),
                                          IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM
                                              | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
    folderWatch.folder = folder;
    folderWatch.dirty = true;
    if (folderWatch.watch < 0) {
        folderWatch.folder.clear();
        return;  // every read looks at the file, as on other threads
    }
    if (!folderWatch.notifier) {
        // Lives with the application object (a later one makes its own).
        auto *notifier = new QSocketNotifier(folderWatch.fd, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
            QMutexLocker lock(&storeMutex);
            if (drainNotices())
                folderWatch.dirty = true;
        });
        folderWatch.notifier = notifier;
    }
}

bool watchTrusted()
{
    return folderWatch.notifier && folderWatch.watch >= 0 && !folderWatch.dirty.load(std::memory_order_relaxed)
        && onMainThread();
}

void takeStamp()
{
    storeStamp = stampOf(storeNativePath);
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

// The file holds engine and client keys: one written by an older version or
// by hand, readable by others, is made readable by its owner only.
void keepPrivate(const QString &path)
{
    const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner;
    QFile file(path);
    if (file.exists() && (file.permissions() & ~(own | QFile::ReadUser | QFile::WriteUser)) != QFile::Permissions())
        file.setPermissions(own);
}

// QSettings guards each write with "<file>.lock": a file that names the
// writer's process, and a lock of the system on it (flock) while the write
// goes on. One left by a process killed meanwhile takes Qt up to 30 s to give
// up on (every reader and writer waiting meanwhile) when it is empty (killed
// before it was written) or names a live process of the same program (the
// pid was taken again, as after a restart in a container). A lock file on
// which nobody holds the system's lock belongs to no write: it is removed,
// under that lock, as Qt removes a stale one. Caller holds storeMutex, so no
// write of this process is under way.
void removeStaleLock(const QByteArray &nativePath)
{
    const QByteArray lockPath = nativePath + ".lock";
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;  // none: the usual case, one failed open
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(lockPath.constData());
    ::close(fd);
}

// Caller holds storeMutex.
QSettings &settings()
{
    if (store && watchTrusted())
        return *store;  // nothing changed on disk since the last look
    const QString path = UserDefaults::filePath();
    const bool mainThread = onMainThread();
    if (!store || storePath != path) {
        store.reset();
        QDir().mkpath(QFileInfo(path).absolutePath());
        setAsideIfUnreadable(path);
        keepPrivate(path);
        storeNativePath = QFile::encodeName(path);
        removeStaleLock(storeNativePath);
        if (mainThread) {
            watchFolderOf(path);
            folderWatch.dirty = false;
        }
        takeStamp();  // before the read, so a write racing it is seen next time
        store = std::make_unique<QSettings>(path, jsonFormat());
        storePath = path;
        generationCounter.fetch_add(1);
    } else {
        if (mainThread) {
            watchFolderOf(path);
            folderWatch.dirty = false;  // before the look, so a later change is noticed again
        }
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

// Writes the store's change of `key`, whose value was `before` (invalid when
// missing); caller holds storeMutex. When the file cannot be written, the key
// gets its earlier value back, so nothing unwritten is read as stored, and the
// store is made anew: QSettings keeps its first error for good.
bool syncWritten(QSettings &s, const QString &key, const QVariant &before)
{
    removeStaleLock(storeNativePath);
    s.sync();
    const bool written = s.status() == QSettings::NoError;
    if (written) {
        takeStamp();  // our own write is no change from outside
    } else {
        if (before.isValid())
            s.setValue(key, before);
        else
            s.remove(key);
        store.reset();
    }
    generationCounter.fetch_add(1);
    return written;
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

bool set(const QString &key, const QVariant &value)
{
    bool written = false;
    {
        QMutexLocker lock(&storeMutex);
        auto &s = settings();
        const QVariant before = s.value(key);
        if (!value.isValid())
            s.remove(key);
        else
            s.setValue(key, value);
        written = syncWritten(s, key, before);
    }
    tellOutsideChanges();
    UserDefaultsChanges::shared().tell({key});
    return written;
}

bool remove(const QString &key)
{
    bool written = false;
    {
        QMutexLocker lock(&storeMutex);
        auto &s = settings();
        const QVariant before = s.value(key);
        s.remove(key);
        written = syncWritten(s, key, before);
    }
    tellOutsideChanges();
    UserDefaultsChanges::shared().tell({key});
    return written;
}

QStringList keys()
{
    QMutexLocker lock(&storeMutex);
    QStringList all = settings().allKeys();
    all.sort();
    return all;
}

void clear()
{
    QMutexLocker lock(&storeMutex);
    auto &s = settings();
    s.clear();
    removeStaleLock(storeNativePath);
    s.sync();
    takeStamp();
    generationCounter.fetch_add(1);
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
    if (!store)
        return;
    removeStaleLock(storeNativePath);
    store->sync();
}

void noticeChanges()
{
    QMutexLocker lock(&storeMutex);
    if (drainNotices())
        folderWatch.dirty = true;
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
