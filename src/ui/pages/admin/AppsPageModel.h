#pragma once

#include "core/config/AppClient.h"
#include "ui/widgets/ViewStyle.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <optional>

class CopyConfirmation;
class RequestLog;

// The state and actions of the page "Anwendungen": the client applications
// with their keys and shares, the two service-wide switches, the
// documentation and the integration brief. Every change of an application
// goes through the one writer of the stored list (ClientList) and is saved at
// once; the page then shows the list as stored, so applications that pairing
// added meanwhile appear and are never lost.
class AppsPageModel : public QObject {
    Q_OBJECT
public:
    // The clipboard and the default handler for web addresses are the views'
    // desktop (Desktop::shared); the 2 s of "Kopiert" run on the views' clock.
    explicit AppsPageModel(RequestLog *log, QObject *parent = nullptr);
    ~AppsPageModel() override;

    const QList<AppClient> &clients() const { return m_clients; }
    std::optional<AppClient> client(const QUuid &id) const;
    const std::optional<QUuid> &selection() const { return m_selection; }
    void select(const std::optional<QUuid> &id);
    const QSet<QUuid> &revealed() const { return m_revealed; }
    bool copied() const;

    // The two switches, read from and written to the settings directly.
    bool allowWithoutKey() const;
    void setAllowWithoutKey(bool on);
    bool logContent() const;
    void setLogContent(bool on);
    QString allowCaption() const;
    ViewStyle::Tint allowCaptionTone() const;
    static QString logCaption();

    // The warning while nothing lets a request in, else the normal header.
    bool headerWarns() const;
    QString headerText() const;

    // The key as the row shows it: whole while revealed, else its first 8
    // characters and "…".
    QString keyText(const AppClient &client) const;
    static QString hiddenKey(const QString &key);
    QString keyHelp(const QUuid &id) const;
    // "Zuletzt": the time of the latest request under the name, or "–".
    std::optional<QDateTime> lastSeen(const QString &name) const;
    QString lastSeenText(const QString &name) const;
    // "Anfragen": the request log's lines under the name.
    qint64 requestCount(const QString &name) const;

    // The share choice: 100, 80, 50, 25, 10.
    static const QList<int> &shares();
    static QString shareLabel(int share);
    static QString shareHelp();
    // The stored share, 100 when none is stored or no application has the id.
    int share(const QUuid &id) const;
    // The index of the share among shares(), -1 for a stored value that is none of them.
    int shareIndex(const QUuid &id) const;
    void setShare(const QUuid &id, int share);

    QString name(const QUuid &id) const;
    // Stores the typed text as the name, untrimmed.
    void setName(const QUuid &id, const QString &name);
    void toggleReveal(const QUuid &id);
    void copyKey(const QUuid &id);
    void addClient();
    void renewKey();
    void removeSelected();
    bool canRenew() const { return selectedExists(); }
    bool canRemove() const { return selectedExists(); }
    bool canCopyGuide() const { return m_selection.has_value() || m_clients.isEmpty(); }
    QUrl docsURL() const;
    void openDocs();
    void copyGuide();

Q_SIGNALS:
    // Anything the page shows changed.
    void changed();
    // Applications were added, removed or reordered (the table's rows change).
    void rowsChanged();

private:
    bool selectedExists() const;
    void adopt(const QList<AppClient> &stored);

    QPointer<RequestLog> m_store;
    QList<AppClient> m_clients;
    std::optional<QUuid> m_selection;
    QSet<QUuid> m_revealed;
    CopyConfirmation *m_copied;
};
