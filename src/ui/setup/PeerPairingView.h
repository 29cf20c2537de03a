#pragma once

#include "core/config/Engine.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class PeerBrowser;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Finds other computers running Tessro in the local network, or takes a typed
// address, pairs with one (its user approves there and hands back a key) and
// lists the paired ones with names that can be changed. What it stores are
// the engines the pairing writes and the names; `changed` runs after each
// pairing and each rename that reached the stored list.
class PeerPairingView : public QWidget {
    Q_OBJECT
public:
    explicit PeerPairingView(std::function<void()> changed, QWidget *parent = nullptr);
    ~PeerPairingView() override;

    // The example host of the address field and its error text.
    static QString exampleHost() { return QStringLiteral("studio.local"); }

    QCoro::Task<void> pair(QString base);
    QCoro::Task<void> pairTypedAddress();
    void search();
    void rename(const QString &id, const QString &name);

    QLineEdit *addressField() const { return m_address; }
    QPushButton *pairButton() const { return m_pairTyped; }
    QPushButton *searchButton() const { return m_search; }
    std::optional<QString> message() const { return m_message; }
    bool failed() const { return m_failed; }
    std::optional<QString> working() const { return m_working; }
    const QList<Engine> &paired() const { return m_paired; }

private:
    void refresh();
    void rebuildFound();
    void rebuildPaired();
    static QList<Engine> storedPeers();

    std::function<void()> m_changed;
    PeerBrowser *m_browser;
    bool m_searched = false;
    std::optional<QString> m_working;
    std::optional<QString> m_message;
    bool m_failed = false;
    QList<Engine> m_paired;

    QPushButton *m_search;
    QWidget *m_spinner;
    QVBoxLayout *m_found;
    QLineEdit *m_address;
    QPushButton *m_pairTyped;
    QLabel *m_waiting;
    QLabel *m_result;
    QWidget *m_pairedSection;
    QVBoxLayout *m_pairedList;
};
