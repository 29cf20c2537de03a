#pragma once

#include "core/service/Job.h"
#include "core/service/store/Order.h"
#include "ui/pages/audio/AudioOrderView.h"
#include "ui/widgets/Page.h"

#include <QPointer>
#include <QWidget>

class AudioOrderView;
class JobStore;

// The Speech or Music page: the form for a new order while the page composes
// or no order of its kind exists, otherwise the selected order (else the
// first one), one view per order.
class AudioOccasion : public QWidget {
    Q_OBJECT
public:
    QWidget *form() const { return m_form; }
    AudioOrderView *orderView() const { return m_orderView; }
    void refresh();

protected:
    AudioOccasion(JobStore *store, Page page, QWidget *parent);
    virtual QWidget *makeForm() = 0;
    virtual AudioOrderView *makeOrderView(const Order &order) = 0;
    bool event(QEvent *event) override;

    QPointer<JobStore> m_store;

private:
    void showFace(QWidget *face);

    Page m_page;
    Job::Kind m_kind;
    QPointer<QWidget> m_form;
    QPointer<AudioOrderView> m_orderView;
    QPointer<QWidget> m_face;
};
