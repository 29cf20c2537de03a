#pragma once

#include "core/config/AppClient.h"
#include "core/config/Voice.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QUuid>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantMap>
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
// False when the settings could not be written (nothing changed then).
bool saveClients(const QList<AppClient> &clients);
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
// False when the settings could not be written (nothing changed then).
bool saveEngines(const QList<Engine> &engines);

// The stored roles, migrated on first reading (the shipped roles when nothing
// usable is stored).
QList<Role> roles();
// The stored roles when a usable list is stored (migrated on first reading);
// nothing when roles() gives the shipped ones.
std::optional<QList<Role>> savedRoles();
// Refuses (returns false, keeps the stored list) when a role holds a number
// that JSON cannot carry.
bool saveRoles(const QList<Role> &roles);
// The occasions whose engine or model the user chose on the Anlässe page
// (`roles.byHand`): they stay as they are when engines come and go; every
// other occasion follows an engine that appears while its own is absent.
QSet<QUuid> rolesSetByHand();
void setRolesSetByHand(const QSet<QUuid> &ids);

// ---- Service (SettingsService.cpp) ----

// Stores server.port (the caller checked the range).
void setPort(int port);
// server.publicHost exactly as stored ("" when none).
QString publicHostText();
void setPublicHostText(const QString &text);
// server.apiKey exactly as stored ("" when none); sharedKey() is the trimmed form.
QString sharedKeyText();
void setSharedKeyText(const QString &key);
bool allowWithoutKey();            // server.allowWithoutKey, default false
void setAllowWithoutKey(bool on);
void setLogContent(bool on);

// Text requests let through at once: normally (text.concurrency, 8) and while
// an image or sound job computes (text.concurrencyWhileBusy, 4).
enum class TextLoad { normal, busy };
inline constexpr int defaultTextConcurrency = 8;
inline constexpr int defaultTextConcurrencyWhileBusy = 4;
QString textConcurrencyKey(TextLoad load);
// The limit in force: a missing value, one that is no number or one below 1 gives the default.
int textConcurrency(TextLoad load);
// The stored number as it is (also below 1), else the default.
qint64 storedTextConcurrency(TextLoad load);
void setTextConcurrency(TextLoad load, qint64 count);

// orders.nextNumber: the next order number as last stored (0 when none).
qint64 storedNextOrderNumber();
void setNextOrderNumber(qint64 number);

void setModelIdleUnloadMinutes(int minutes);
void setAudioIdleUnloadMinutes(int minutes);

// The folders as the user wrote them (no trimming, "~" kept), else the default.
enum class Folder { images, audio, models };
QString folderKey(Folder folder);
QString folderText(Folder folder);
void setFolderText(Folder folder, const QString &path);

// speech.defaultVoice as stored when it holds more than spaces and tabs, else "anna".
QString defaultVoice();
void setDefaultVoice(const QString &name);
// speech.language as stored when it holds more than spaces and tabs, else "de".
QString speechLanguage();
void setSpeechLanguage(const QString &code);

// setup.textModel: the text model the user chose in setup.
std::optional<QString> chosenTextModel();
void setChosenTextModel(const std::optional<QString> &key);
// setup.plannedTextModel: the recommendation list's key of the text model the
// setup plans for this computer (the setup manager keeps it); where the
// built-in text engine cannot run, the shipped text occasions name it.
std::optional<QString> plannedTextModel();
void setPlannedTextModel(const std::optional<QString> &key);

bool automaticUpdateChecks();      // VelmKit.updates.automatic, default true
void setAutomaticUpdateChecks(bool on);
std::optional<QString> notifiedUpdate();   // VelmKit.updates.notified
void setNotifiedUpdate(const QString &version);

// ---- Window and pages (SettingsWindow.cpp) ----

bool onboardingDone();             // onboarding.done, default false
void setOnboardingDone();
bool openWindowAtLaunch();         // ui.openWindowAtLaunch, true when missing or not a Boolean
void setOpenWindowAtLaunch(bool on);

// Raw names of choices the window makes; the page rooms turn them into their
// own types (an unknown name there gives their default).
std::optional<QString> pageName();          // ui.page
void setPageName(const QString &raw);
std::optional<QString> sidePanelName();     // ui.panel
void setSidePanelName(const QString &raw);
std::optional<QString> lastSidePanelName(); // ui.panel.last
void setLastSidePanelName(const QString &raw);
// ui.orders.width when a finite number (below 0 gives 0).
std::optional<double> ordersWidth();
void setOrdersWidth(double width);
// ui.window: the main window's frame corner and inside size, when four whole
// numbers with a positive size are stored.
std::optional<QRect> windowPlace();
void setWindowPlace(const QRect &place);
// ui.recipeWidth when a finite number.
std::optional<double> recipeWidth();
void setRecipeWidth(double width);
// Forgets ui.recipeWidth: the column takes its default width again.
void clearRecipeWidth();
bool recipeOptionsExpanded();      // ui.recipeOptions, default false
void setRecipeOptionsExpanded(bool expanded);
bool confirmDelete();              // ui.confirmDelete, default true
void setConfirmDelete(bool confirm);

// A table's sort choice: the column's raw name and the direction.
struct SortChoice {
    QString column;
    bool ascending = false;
};
enum class Table { engines, versions, overview };
// ui.engines.sortKey/sortAscending ("name", up), ui.versions.sortColumn/ascending
// ("version", down), ui.overview.sortColumn/ascending ("started", down).
SortChoice sortChoice(Table table);
void setSortColumn(Table table, const QString &column);
void setSortAscending(Table table, bool ascending);

QString enginesLocationName();     // ui.engines.location, "" when none
void setEnginesLocationName(const QString &raw);
QString enginesStateName();        // ui.engines.state, "" when none
void setEnginesStateName(const QString &raw);

// ---- The store as a whole ----

// Every stored value by key (for backups).
QVariantMap storedValues(const std::function<bool(const QString &key)> &include);
// Replaces every included key by the given values and writes them at once.
void replaceStoredValues(const QVariantMap &values, const std::function<bool(const QString &key)> &include);
// Removes every setting (factory reset).
void clearAll();
// Whether a roles list (data) is stored at all.
bool hasStoredRoles();
// Reads the system's notices of outside changes now (see UserDefaults::noticeChanges).
void noticeChanges();
// Changes whenever stored values may have changed.
quint64 generation();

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
// False when the settings could not be written.
bool storeList(const QString &key, const QByteArray &bytes, const std::function<bool(const QByteArray &)> &decodes);
} // namespace detail

} // namespace Settings
