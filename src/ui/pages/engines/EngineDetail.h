#pragma once

#include "core/config/Engine.h"

#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class ActivityView;
class EngineControl;
class EnginesPageModel;
class KeyField;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// One engine's settings, state, check and models, edited in place: every
// change goes straight into the page's engine list, which saves it at once.
// The pane belongs to one engine; the page makes a new one for another.
class EngineDetail : public QScrollArea {
    Q_OBJECT
public:
    // Opens the model chooser (direct mode) over a window; the window that
    // builds the page hands it down. Without one the load row has no
    // "Auf Hugging Face suchen …".
    using HubSearch = std::function<void(QWidget *window)>;

    EngineDetail(EnginesPageModel *page, const QString &engineId, HubSearch hubSearch = {}, QWidget *parent = nullptr);

    // The engine as the page's list holds it now.
    Engine engine() const;
    bool isChecking() const { return m_checking; }
    std::optional<QString> checkResult() const { return m_checkResult; }
    bool checkOK() const { return m_checkOK; }

    // Runs the check; its line shows only while this pane shows the engine and
    // no newer check has started.
    QCoro::Task<void> check();
    // Clears the check line and refreshes the engine (when the pane is shown).
    QCoro::Task<void> refreshTask();

    // The hand-chosen occasions a remote service can have, in stored order.
    static const QList<Occasion> &manualOccasionChoices();
    // `manual` with `occasion` switched on or off, in the order of the choices.
    static QList<Occasion> toggled(const QList<Occasion> &manual, Occasion occasion, bool on);

    QGroupBox *stateSection() const { return m_stateBox; }
    QLineEdit *loadField() const { return m_loadField; }
    QPushButton *loadButton() const { return m_loadButton; }

private:
    void build();
    QGroupBox *buildEngineSection(const Engine &e, QWidget *content);
    void addServiceRows();  // a remote service's provider switch, occasion choice and image route
    QGroupBox *buildStateSection(const Engine &e, QWidget *content);
    QGroupBox *buildModelsSection(const Engine &e, QWidget *content);
    void refresh();
    void rebuildModels(const QString &state);  // state: the engine's row state, shown while no model is listed
    void edit(const std::function<void(Engine &)> &change);
    void addCatalogSections(QVBoxLayout *into);
    void startCheck();

    QPointer<EnginesPageModel> m_page;
    QString m_id;
    HubSearch m_hubSearch;
    EngineControl *m_control;
    quint64 m_checkGeneration = 0;
    bool m_checking = false;
    std::optional<QString> m_checkResult;
    bool m_checkOK = true;

    QGroupBox *m_engineBox = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_address = nullptr;
    KeyField *m_key = nullptr;
    QWidget *m_connectionRow = nullptr;
    QPushButton *m_connectionCheck = nullptr;
    QCheckBox *m_provider = nullptr;
    QComboBox *m_occasionMode = nullptr;
    QList<QCheckBox *> m_occasionToggles;
    QComboBox *m_dialect = nullptr;
    QWidget *m_dialectRow = nullptr;
    QLabel *m_served = nullptr;
    QLabel *m_engineFooter = nullptr;
    QFormLayout *m_engineForm = nullptr;

    QGroupBox *m_stateBox = nullptr;
    QLabel *m_installed = nullptr;
    QLabel *m_installedLabel = nullptr;
    QLabel *m_running = nullptr;
    QPushButton *m_mainButton = nullptr;
    QPushButton *m_stateCheck = nullptr;
    QWidget *m_stateButtons = nullptr;
    QWidget *m_uninstallSlot = nullptr;
    QLabel *m_stateFooter = nullptr;

    QList<QWidget *> m_checkStatus;  // one beside each "Prüfen"

    QGroupBox *m_modelsBox = nullptr;
    QWidget *m_modelRows = nullptr;
    QLabel *m_modelsFooter = nullptr;
    QWidget *m_loadRow = nullptr;
    QLineEdit *m_loadField = nullptr;
    QPushButton *m_loadButton = nullptr;
    QPushButton *m_hubButton = nullptr;
    QString m_shownModels;  // what the model rows were built from
};
