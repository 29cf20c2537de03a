#pragma once

#include "core/service/JobDraft.h"
#include "ui/widgets/Page.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <optional>

class JobSource;

// Which order each order page shows, which version of each order is on
// screen, which pages compose a new order or show their overview, and which
// job starts playing by itself, the new-image form's draft; and the window's
// page requests. Kept in memory for the application's life: the application
// makes one and hands it to every window it makes.
class Workspace : public QObject {
    Q_OBJECT
public:
    explicit Workspace(QObject *parent = nullptr);

    const QHash<Page, QUuid> &order() const { return m_order; }
    const QHash<QUuid, QUuid> &version() const { return m_version; }
    const QSet<Page> &composing() const { return m_composing; }
    const QSet<Page> &overview() const { return m_overview; }
    const std::optional<QUuid> &autoplay() const { return m_autoplay; }
    // The one draft of the new-image form; a fresh one after a submission or a discard.
    const JobDraft &imageDraft() const { return m_imageDraft; }

    void setOrder(Page page, const std::optional<QUuid> &id);
    void setVersion(const QUuid &order, const QUuid &version);
    void setComposing(Page page, bool composing);
    void setOverview(Page page, bool overview);
    void setAutoplay(const std::optional<QUuid> &job);
    void setImageDraft(const JobDraft &draft);
    // Asks the window to show `page` (a page's or a panel's link); the window
    // follows pageRequested.
    void requestPage(Page page);

    // The page shows its form for a new order, and the form's first field takes
    // the keyboard, so what the user types at once lands there.
    void compose(Page page);
    // Whether a new order's form for the page was asked for and its field has
    // not yet taken the keyboard; true once, then false.
    bool takeFieldFocus(Page page) { return m_fieldFocus.remove(page); }
    // The page shows the order (and the version, when one is given).
    void select(Page page, const QUuid &order, const std::optional<QUuid> &version = std::nullopt);
    // A new version becomes the shown one, unless the store holds it as one
    // that regenerates another in place (a job the store does not know, such
    // as a text request, is always shown).
    void showNewVersion(const QUuid &job, const QUuid &order, const JobSource *store);

signals:
    void changed();
    void imageDraftChanged();
    void pageRequested(Page page);

private:
    QHash<Page, QUuid> m_order;
    QHash<QUuid, QUuid> m_version;
    QSet<Page> m_composing;
    QSet<Page> m_fieldFocus;
    QSet<Page> m_overview;
    std::optional<QUuid> m_autoplay;
    JobDraft m_imageDraft;
};
