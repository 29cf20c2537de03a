#pragma once

#include "core/config/Engine.h"
#include "core/config/UsageExamples.h"
#include "ui/widgets/ViewStyle.h"
#include "ui/widgets/WindowPieces.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class EngineControl;
class JobActions;
class LocalEngines;
class ServiceHost;

// The page "Dienst" without its widgets: the service's state and port with
// restart, start at login and the window at launch, the addresses, the
// engines behind the service, the usage examples and the old shared key.
// Ports shown to the user are the port the service runs on, else the port
// it starts on (a stored value outside 1 to 65535 is never shown).
class ServicePageModel : public QObject {
    Q_OBJECT
public:
    // The login item of the application.
    struct LoginItem {
        std::function<bool()> isEnabled;
        // Registers (true) or unregisters; false with a description on failure.
        std::function<bool(bool on, QString *error)> set;
        // The autostart entry of this program.
        static LoginItem autostart();
    };
    static constexpr double copiedSeconds = 1.5;

    // The clipboard is the views' desktop (Desktop::shared) and the copy marks
    // run on the views' clock; the login item is the autostart entry unless given.
    // Reads the pieces' store, local engines, service host and engine control
    // (the engines' tiles read it, as the Engines page does).
    ServicePageModel(const WindowPieces &pieces, QObject *parent = nullptr);
    ServicePageModel(const WindowPieces &pieces, LoginItem loginItem, QObject *parent = nullptr);
    ~ServicePageModel() override;

    // ---- Status and port ----
    struct StatusLook {
        QString title;
        QString subtitle;
        ViewStyle::Tint tone = ViewStyle::Tint::gray;
        QString icon;
    };
    StatusLook statusLook() const;
    // The running port, else the stored port by the start rule (1235 outside 1 to 65535).
    int effectivePort() const;
    const QString &portText() const { return m_portText; }
    void setPortText(const QString &text);
    // Saves a port from 1024 to 65535 and restarts the service, else reports the error.
    void applyPort();

    // ---- Start ----
    bool startAtLogin() const { return m_startAtLogin; }
    // The checkbox: changes the login item to the wished state.
    void setStartAtLogin(bool on);
    void readLoginItem();
    bool openWindowAtLaunch() const;
    void setOpenWindowAtLaunch(bool on);
    static QString startHelp();

    // ---- Addresses ----
    QString publicHost() const;
    void setPublicHost(const QString &text);
    std::optional<QString> publicAddress() const;
    static QString publicHelp();
    QStringList allAddresses() const;
    QStringList shownAddresses() const;
    // The button that shows all names or fewer: only with 5 names or more.
    bool addressButtonShown() const;
    QString addressButtonText() const;
    void toggleAddresses();
    QString pillText(const QString &name) const;

    // ---- Copying ----
    const std::optional<QString> &copied() const { return m_copied; }
    bool isCopied(const QString &text) const { return m_copied == text; }
    void copy(const QString &text);

    // ---- Engines ----
    // The configured engines that can be here and run behind the service (those
    // reached by address, and those listed from the first start), in list order.
    static QList<Engine> listedEngines();
    struct Tile {
        QString title;
        QString status;
        ViewStyle::Tint tone = ViewStyle::Tint::gray;
    };
    QList<Tile> tiles() const;
    bool pythonOK() const { return m_pythonOK; }
    const QStringList &installed() const { return m_installed; }
    // "Tonmodelle: …", empty without downloaded models or where the audio service cannot run.
    QString installedLine() const;
    // The audio service and its Python environment matter only where the service
    // can run; elsewhere they get no tile and no hint.
    static bool pythonNeeded();
    static QString pythonHint();
    bool showsPythonHint() const;
    // Has engine control check every engine, as "Alle prüfen" on the Engines
    // page does, then reads the audio models.
    void checkEngines();
    bool isChecking() const { return m_checking; }

    // ---- Usage ----
    static QList<UsageExamples::Example> examples();
    int example() const { return m_example; }
    void chooseExample(int index);
    // The chosen example with its authorization line.
    QString exampleText() const;
    QString usageHelp() const;

    // ---- Shared key ----
    QString apiKey() const;
    void setApiKey(const QString &key);
    static QString apiKeyHelp();

    // Each time the page comes into view: the port field from the port, and the engine check.
    void appear();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> checkAll(QPointer<ServicePageModel> self, QPointer<EngineControl> control, quint64 generation);

    QPointer<JobActions> m_store;
    LocalEngines *m_engines = nullptr;  // they outlive the store
    QPointer<ServiceHost> m_host;
    QPointer<EngineControl> m_control;
    LoginItem m_loginItem;
    QString m_portText;
    bool m_pythonOK = false;
    QStringList m_installed;
    bool m_showAllAddresses = false;
    int m_example = 0;
    std::optional<QString> m_copied;
    bool m_startAtLogin = false;
    quint64 m_checkGeneration = 0;
    bool m_checking = false;
};
