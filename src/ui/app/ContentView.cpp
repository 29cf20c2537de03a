#include "ui/app/ContentView.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QWidget *emptyFrame(Page page)
{
    auto *frame = new QWidget;
    frame->setObjectName(QStringLiteral("page.") + Pages::rawValue(page));
    auto *layout = new QVBoxLayout(frame);
    auto *title = new QLabel(Pages::title(page));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(title);
    layout->addStretch();
    return frame;
}

} // namespace

ContentView::ContentView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("content"));
    m_stack = new QStackedWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    for (Page page : Pages::all()) {
        QWidget *frame = emptyFrame(page);
        m_pages.insert(page, frame);
        m_stack->addWidget(frame);
    }
    show(Pages::stored());
}

void ContentView::setPage(Page page)
{
    Pages::store(page);
    show(page);
}

void ContentView::followStoredPage() { show(Pages::stored()); }

void ContentView::show(Page page)
{
    const bool changed = page != m_page;
    m_page = page;
    m_stack->setCurrentWidget(m_pages.value(page));
    if (changed)
        emit pageChanged(page);
}

void ContentView::setPageWidget(Page page, QWidget *widget)
{
    QWidget *old = m_pages.value(page);
    const bool current = m_stack->currentWidget() == old;
    const int index = m_stack->indexOf(old);
    m_stack->insertWidget(index, widget);
    m_stack->removeWidget(old);
    old->deleteLater();
    m_pages.insert(page, widget);
    if (current)
        m_stack->setCurrentWidget(widget);
}

QWidget *ContentView::pageWidget(Page page) const { return m_pages.value(page); }

void ContentView::showError(const QString &message)
{
    if (!m_alert) {
        m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Fehler"), QString(), QMessageBox::NoButton, this);
        m_alert->setObjectName(QStringLiteral("errorAlert"));
        m_alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        m_alert->setWindowModality(Qt::WindowModal);
        connect(m_alert, &QMessageBox::finished, this, &ContentView::errorDismissed);
    }
    m_alert->setText(message);
    m_alert->open();
}
