#pragma once

#include "core/config/AppClient.h"
#include "core/config/Voice.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct Engine;
struct Role;

// Typed access to the application's settings. Nothing is cached: every call
// reads the stored value anew and every save writes at once. Lists are stored
// as data holding the UTF-8 bytes of a JSON array.
namespace Settings {

// Folders (trimmed, leading "~" expanded; defaults under the data folder).
QString imageFolder();   // output.folder
QString audioFolder();   // audio.folder
QString modelFolder();   // model.path

// The name this computer's service presents itself under (instance.name),
// else the computer name, else "Tessro".
QString instanceName();
void setInstanceName(const QString &name);

// The string under the key exactly as stored when it holds anything besides
// spaces and tabs; nullopt when missing, not a string, or blank.
std::optional<QString> trimmedString(const QString &key);

// server.port when it lies in 1 to 65535, else 1235.
int port();
// server.publicHost normalised to an address with scheme and port.
std::optional<QString> publicBaseURL();
// The public base address, else "http://" + the first local network name
// (or "localhost") + ":" + the port.
QString localBaseURL();

QList<AppClient> clients();
void saveClients(const QList<AppClient> &clients);
// The older shared key (server.apiKey), trimmed; "" when none is set.
QString sharedKey();

QList<Voice> voices();
void saveVoices(const QList<Voice> &voices);

bool logContent();                 // log.content, default true
int modelIdleUnloadMinutes();      // model.idleUnloadMinutes, default 10, below 1 gives 0
int audioIdleUnloadMinutes();      // audio.idleUnloadMinutes, default 10, below 1 gives 0

// Where the FLUX image program is installed and where its archive is downloaded from.
QString fluxAppPath();
QString fluxReleaseURL();

// The configured engines (the built-in list when nothing usable is stored).
QList<Engine> engines();
void saveEngines(const QList<Engine> &engines);

// The stored roles, migrated on first reading (the shipped roles when nothing
// usable is stored).
QList<Role> roles();
// The stored roles when a usable list is stored (migrated on first reading);
// nothing when roles() gives the shipped ones.
std::optional<QList<Role>> savedRoles();
// Refuses (returns false, keeps the stored list) when a role holds a number
// that JSON cannot carry.
bool saveRoles(const QList<Role> &roles);

// Spaces and tabs removed at both ends (line breaks stay).
QString trimBlanks(const QString &text);
// A leading "~" or "~user" expanded to the home folder.
QString expandTilde(const QString &path);

// The computer's name as the host reports it; "" when it reports none.
QString computerName();
// The names under which this computer is reached in the local network
// (localNetworkNames, or what a test put in its place).
QStringList networkNames();

// Host facts that tests replace: the computer name and the local network
// names. An empty function restores the real one.
void setHostFactsForTesting(std::function<QString()> computerName,
                            std::function<QStringList()> networkNames);

namespace detail {
// Stores a list's encoded bytes under the key. When the value stored there now
// does not decode (as judged by `decodes`), it is first kept under
// "<key>.unreadable" (or a dated key when that is taken) and a warning is logged.
void storeList(const QString &key, const QByteArray &bytes, const std::function<bool(const QByteArray &)> &decodes);
} // namespace detail

} // namespace Settings
