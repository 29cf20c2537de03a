#pragma once

#include "core/service/Job.h"
#include "core/service/VersionOrigin.h"
#include "core/service/store/Order.h"
#include "ui/widgets/Page.h"
#include "ui/widgets/WindowPieces.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <optional>

class AudioTextService;
class JobActions;
class Workspace;

// What the speech and music order views share: the order on show, the shown
// version (the workspace's choice, else the last), the recipe preset from it
// whenever its id changes, the text model's busy flag, the failure notice,
// and queuing a follow-up.
class AudioOrderModel : public QObject {
    Q_OBJECT
public:
    // The pieces' audio text service revises texts and captions and tells languages.
    AudioOrderModel(const WindowPieces &pieces, const Order &order, Page page, QObject *parent = nullptr);

    JobActions *store() const { return m_store; }
    Workspace &workspace() const { return m_workspace; }
    const Order &order() const { return m_order; }
    // A new state of the same order; presets the recipe when the shown version
    // changed. The model follows the store and the workspace by itself.
    void setOrder(const Order &order);
    void refresh();
    Job selectedVersion() const;
    void select(const QUuid &version);
    bool isWriting() const { return m_writing; }
    const std::optional<QString> &problem() const { return m_problem; }

    // The view is gone: deleted at once, or once the text model has answered
    // and the version is queued.
    void releaseWhenIdle();

    // Fills the recipe from a version and clears the notice.
    virtual void presetFromVersion(const Job &version) = 0;
    // "Version <n> ersetzen" or "Version <next> erzeugen".
    QString primaryTitle(const Job &base, bool replace) const;
    // The replace check box and both actions wait while the version is open.
    static bool canFollowUp(const Job &base) { return base.state.isEnded(); }
    bool regenerateEnabled(const Job &base) const;
    // The recorded wish of a new version: the trimmed wish first, then the
    // changes other than "Wunsch"; without a wish the changes.
    static QString recordedWish(const QString &wish, const QStringList &changes);

signals:
    void changed();
    // The recipe was preset (the view shows the new values).
    void recipePreset();

protected:
    const std::shared_ptr<AudioTextService> &textService() const { return m_text; }
    void presetNow(const Job &version);
    void setWriting(bool writing);
    void setProblem(const std::optional<QString> &problem);
    // The text model's answer to `ask` while the busy flag is on; none when it
    // failed ("Das Textmodell war nicht erreichbar: …" is the notice then).
    QCoro::Task<std::optional<QString>> rewrite(std::function<QCoro::Task<QString>()> ask);
    // Queues the job as the next version of `base`'s order (the queue checked
    // first); on success the new version plays by itself when autoplay is on
    // and becomes the shown one unless it replaces a version.
    std::optional<QUuid> queueVersion(Job job, const Job &base, const std::optional<QString> &wish, bool regenerated,
                                      bool replace);

private:
    QPointer<JobActions> m_store;
    Workspace &m_workspace;
    std::shared_ptr<AudioTextService> m_text;
    Order m_order;
    Page m_page;
    Job::Kind m_kind;
    QUuid m_presetFrom;
    bool m_writing = false;
    bool m_released = false;
    std::optional<QString> m_problem;
};
