#pragma once

#include "ui/app/Page.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class QListWidget;
class QStackedLayout;

// The orders column left of an order page. It shows the order side list
// registered in FrameHooks (one per page, kept while the window lives);
// without one, a plain list of the page's order titles, newest first, with
// the shown one selected, where choosing a row shows that order.
class OrdersSidePanel : public QWidget {
    Q_OBJECT
public:
    explicit OrdersSidePanel(QWidget *parent = nullptr);

    void setPage(Page page);
    Page page() const { return m_page; }
    void refresh();

    QStringList titles() const;
    std::optional<QUuid> selection() const { return m_selection; }
    QListWidget *list() const { return m_list; }
    // The registered side list of the current page, or null.
    QWidget *hostedPanel() const;

private:
    Page m_page = Page::image;
    QListWidget *m_list = nullptr;
    QStackedLayout *m_faces = nullptr;
    QWidget *m_empty = nullptr;
    QHash<Page, QPointer<QWidget>> m_hosted;
    std::optional<QUuid> m_selection;
    bool m_filling = false;
};
