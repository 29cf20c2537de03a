#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

// Holds a page that lives only while it is shown: the page is made anew each
// time the host comes into view and deleted when it goes out of view, so its
// state starts fresh on every visit.
class PageHost : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget *(QWidget *parent)>;
    explicit PageHost(Factory factory, QWidget *parent = nullptr);

    // The page while shown, else null.
    QWidget *page() const { return m_page; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Factory m_factory;
    QPointer<QWidget> m_page;
};
