#pragma once

#include "core/service/store/Order.h"
#include "ui/pages/image/ImageOrderView.h"
#include "ui/pages/image/NewImageView.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class JobStore;

// The Image page: the form for a new order while the page composes or no
// image order exists; otherwise the selected order (else the first one).
class ImageOccasion : public QWidget {
    Q_OBJECT
public:
    explicit ImageOccasion(JobStore *store, QWidget *parent = nullptr);

    // The order to show, none for the form.
    static std::optional<Order> currentOrder(const JobStore &store);

    NewImageView *form() const { return m_form; }
    ImageOrderView *orderView() const { return m_orderView; }
    void refresh();

protected:
    bool event(QEvent *event) override;

private:
    void showFace(QWidget *face);

    QPointer<JobStore> m_store;
    QPointer<NewImageView> m_form;
    QPointer<ImageOrderView> m_orderView;
    QPointer<QWidget> m_face;
};
