#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class EngineControl;
class PeerPairingModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SymbolLabel;
namespace Wizard {
class Box;
}

// Finds other computers running Tessro in the local network, or takes a typed
// address, pairs with one (its user approves there and hands back a key) and
// lists the paired ones with names that can be changed. The wizard's step for
// other computers and the Engines page's pairing sheet show it; `onChange`
// runs after each pairing and each rename that reached the stored engines.
// Nothing happens when it is shown; when it goes away the search ends.
class PeerPairingView : public QWidget {
    Q_OBJECT
public:
    PeerPairingView(EngineControl *control, std::function<void()> onChange, QWidget *parent = nullptr);

    PeerPairingModel *model() const { return m_model; }
    QPushButton *searchButton() const { return m_search; }
    QWidget *spinner() const { return m_spinner; }
    QLineEdit *addressField() const { return m_address; }
    QPushButton *pairButton() const { return m_pairTyped; }
    QLabel *foundStatusLabel() const { return m_foundStatus; }
    SymbolLabel *waitingLabel() const { return m_waiting; }
    SymbolLabel *resultLabel() const { return m_result; }
    QWidget *pairedSection() const { return m_pairedSection; }
    // The found computers' rows and the paired computers' name fields, in order.
    QList<QWidget *> foundRows() const { return m_foundRows; }
    QList<QLineEdit *> nameFields() const { return m_nameFields; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void rebuildFound();
    void rebuildPaired();

    PeerPairingModel *m_model = nullptr;
    QPushButton *m_search = nullptr;
    QWidget *m_spinner = nullptr;
    Wizard::Box *m_foundBox = nullptr;
    QLabel *m_foundStatus = nullptr;
    QList<QWidget *> m_foundRows;
    QString m_foundShown;  // what the found rows were built from
    QLineEdit *m_address = nullptr;
    QPushButton *m_pairTyped = nullptr;
    SymbolLabel *m_waiting = nullptr;
    SymbolLabel *m_result = nullptr;
    QWidget *m_pairedSection = nullptr;
    Wizard::Box *m_pairedBox = nullptr;
    QList<QLineEdit *> m_nameFields;
};
