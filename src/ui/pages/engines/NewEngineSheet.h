#pragma once

#include "core/config/Engine.h"

#include <QDialog>
#include <optional>

#include <qcoro/qcorotask.h>

class EngineControl;
class KeyField;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Spinner;
class SymbolLabel;

// The sheet in which a new engine is completed before it is added: name,
// address, key and provider switch as its kind needs, and a connection check
// ("Prüfen") whose result is advisory. It neither stores nor closes itself:
// "Hinzufügen" emits `saved` with the engine as typed, "Abbrechen" (and
// closing) emits `cancelled`.
class NewEngineSheet : public QDialog {
    Q_OBJECT
public:
    // `control` probes a remote service's key during the check.
    NewEngineSheet(EngineControl *control, const Engine &draft, QWidget *parent = nullptr);

    const Engine &engine() const { return m_engine; }
    bool isChecking() const { return m_checking; }
    struct Result {
        QString text;
        bool ok = false;
    };
    std::optional<Result> result() const { return m_result; }

    // The address with blanks and tabs trimmed parses with scheme http or https and a host.
    static bool addressIsValid(const Engine &engine);
    // A name that is not blank, and a valid address.
    static bool canAdd(const Engine &engine);
    // The connection check of a copy of the engine (address trimmed); `control` probes the key.
    static QCoro::Task<Result> check(EngineControl *control, Engine engine);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *addressField() const { return m_address; }
    KeyField *keyField() const { return m_key; }
    QCheckBox *providerSwitch() const { return m_provider; }
    QPushButton *checkButton() const { return m_check; }
    QPushButton *addButton() const { return m_add; }
    QString footer() const;

signals:
    void saved(const Engine &engine);
    void cancelled();

protected:
    void reject() override;

private:
    void refresh();
    QCoro::Task<void> runCheck();

    EngineControl *m_control;
    Engine m_engine;
    bool m_checking = false;
    std::optional<Result> m_result;
    QLineEdit *m_name;
    QLineEdit *m_address;
    KeyField *m_key = nullptr;
    QCheckBox *m_provider = nullptr;
    QLabel *m_footer;
    QPushButton *m_check;
    Spinner *m_spinner;
    SymbolLabel *m_resultLabel;
    QPushButton *m_add;
};
