#pragma once

#include "core/config/Occasion.h"
#include "core/service/store/Order.h"
#include "ui/widgets/WindowPieces.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class JobActions;
class MediaOrderView;
class Workspace;

// An order page of the store's jobs (Image, Speech, Music): the form for a
// new order while the page composes or no order of its kind exists,
// otherwise the selected order (else the first one), one view per order.
class OccasionPage : public QWidget {
    Q_OBJECT
public:
    QWidget *form() const { return m_form; }
    MediaOrderView *orderView() const { return m_orderView; }
    void refresh();

protected:
    // Follows the store and the workspace, one refresh per turn; the kind
    // calls refresh() once its own parts are made.
    OccasionPage(const WindowPieces &pieces, Occasion occasion, QWidget *parent);
    // The order to show, none for the form.
    virtual std::optional<Order> currentOrder() const = 0;
    virtual QWidget *makeForm() = 0;
    virtual MediaOrderView *makeOrderView(const Order &order) = 0;
    bool event(QEvent *event) override;
    // Refreshes in the next turn, once for every call of this turn.
    void refreshLater() { m_later(); }

    // The pieces to hand the form and the order views (the store while it lives).
    WindowPieces pieces() const;

    QPointer<JobActions> m_store;
    Workspace &m_workspace;

private:
    void showFace(QWidget *face);

    WindowPieces m_pieces;

    QPointer<QWidget> m_form;
    QPointer<MediaOrderView> m_orderView;
    QPointer<QWidget> m_face;
    std::function<void()> m_later;
};
