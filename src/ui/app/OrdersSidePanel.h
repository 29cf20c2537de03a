#pragma once

#include "ui/app/Page.h"

#include <QUuid>
#include <QWidget>
#include <optional>

class QListWidget;

// The list of the page's orders left of an order page: the titles of its
// orders, newest first, with the shown one selected. Choosing a row shows
// that order on the page.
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

private:
    Page m_page = Page::image;
    QListWidget *m_list = nullptr;
    std::optional<QUuid> m_selection;
    bool m_filling = false;
};
