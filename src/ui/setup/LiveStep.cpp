#include "ui/setup/LiveStep.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

LiveStep::LiveStep(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
}

void LiveStep::scheduleRefresh()
{
    if (m_pending)
        return;
    m_pending = true;
    // Progress reports can come many times a second: at most one rebuild per
    // 100 ms, the first one at once.
    const qint64 since = m_lastBuild.isValid() ? m_lastBuild.elapsed() : minimumGapMs;
    QTimer::singleShot(int(std::max<qint64>(0, minimumGapMs - since)), this, &LiveStep::refreshWhenIdle);
}

void LiveStep::refreshWhenIdle()
{
    if (!m_pending)
        return;
    // A press on one of the step's controls finishes first: replaced between
    // press and release, the control would lose the click.
    if (QApplication::mouseButtons() != Qt::NoButton && underMouse()) {
        QTimer::singleShot(50, this, &LiveStep::refreshWhenIdle);
        return;
    }
    refresh();
}

void LiveStep::refresh()
{
    m_pending = false;
    m_lastBuild.start();
    // The control that had the focus, found again by its name in the new content.
    QString focusName;
    if (QWidget *focus = QApplication::focusWidget(); focus && m_content && m_content->isAncestorOf(focus))
        focusName = focus->objectName();
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    build(layout);
    layout->addStretch(1);
    nameByText(content);
    if (m_content) {
        // The old content may hold the control whose signal brought us here.
        m_content->hide();
        static_cast<QVBoxLayout *>(this->layout())->removeWidget(m_content);
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = content;
    static_cast<QVBoxLayout *>(this->layout())->addWidget(content);
    if (!focusName.isEmpty())
        if (auto *again = content->findChild<QWidget *>(focusName))
            again->setFocus(Qt::OtherFocusReason);
}

void LiveStep::nameByText(QWidget *content)
{
    // Labels and text buttons are named by what they show, unless named already.
    for (QLabel *label : content->findChildren<QLabel *>())
        if (label->accessibleName().isEmpty() && !label->text().isEmpty())
            label->setAccessibleName(label->text());
    for (QAbstractButton *button : content->findChildren<QAbstractButton *>())
        if (button->accessibleName().isEmpty() && !button->text().isEmpty())
            button->setAccessibleName(button->text());
}

void LiveStep::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are resolved when the content is built.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        m_lastBuild.invalidate();  // at once: a switch of the appearance is no stream of reports
        scheduleRefresh();
    }
}
