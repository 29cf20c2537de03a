#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class QSettings;

// The application's user defaults: one typed key-value store over QSettings,
// kept in $XDG_CONFIG_HOME/Tessro/Tessro.json. A missing key differs from a
// stored 0 or false. Values keep their type across a round trip: bool,
// integer (qint64), double, string, data (QByteArray), date (QDateTime),
// list (QVariantList) and map (QVariantMap).
//
// Every call reads or writes the file's current state, so a change made by
// one part of the program is seen by the next reader. On the main thread a
// change from outside is seen once the system's notice of it was read: by the
// main loop, or by noticeChanges(). Safe to call from any thread.
namespace UserDefaults {

// Path of the settings file.
QString filePath();

bool contains(const QString &key);
// The stored value, or an invalid QVariant when the key is missing.
QVariant object(const QString &key);
// Both write the file at once. False when it could not be written (a full
// disk, a folder that cannot be written): the change is then not kept in
// memory either, so what is read afterwards is what the file holds.
bool set(const QString &key, const QVariant &value);
bool remove(const QString &key);
// Every stored key, sorted.
QStringList keys();
// Removes every key and writes the empty store to disk.
void clear();

// Typed readers: std::nullopt when the key is missing or holds another type.
std::optional<bool> boolValue(const QString &key);
std::optional<qint64> integer(const QString &key);
std::optional<double> doubleValue(const QString &key);
std::optional<QString> string(const QString &key);
std::optional<QByteArray> data(const QString &key);
std::optional<QDateTime> date(const QString &key);

// Plain readers with the platform defaults: false, 0, 0.0 for missing keys;
// integer() of a double truncates, of a numeric string parses.
bool boolOr(const QString &key, bool fallback = false);
qint64 integerOr(const QString &key, qint64 fallback = 0);

// Writes pending changes to disk now.
void sync();

// Reads the system's notices of changes to the settings folder now, so the
// next read on the main thread sees a change written from outside before
// this call (the server calls it before handing on each request).
void noticeChanges();

// Forgets the cached store so that the next call reads the file again
// (tests that rewrite the file between steps use this).
void reload();

// A number that changes whenever stored values may have changed (a write here,
// a change of the file from outside, a reload): callers keep decoded forms of
// large values for as long as it stays the same.
quint64 generation();

} // namespace UserDefaults
