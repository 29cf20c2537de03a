/*
 * A horizontally expanding area with a minimum height that paints a rounded, faintly tinted
 * background and centres one content widget in a margin-free vertical layout. setContent swaps
 * that widget and schedules the old one for deletion.
 */
#include "ui/widgets/Stage.h"

#include "ui/widgets/ViewStyle.h"

#include <QPainter>
#include <cmath>
#include <QPainterPath>
#include <QVBoxLayout>

Stage::Stage(double minHeight, QWidget *content, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stage"));
    // Rounds the minimum up, so 120.2 becomes 121 and the area is never shorter than asked.
    setMinimumHeight(int(std::ceil(minHeight)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    setContent(content);
}

void Stage::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    // deleteLater defers destruction to the event loop, so a call still running inside the old
    // content can return first.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        static_cast<QVBoxLayout *>(layout())->addWidget(content, 0, Qt::AlignCenter);
}

void Stage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(path, ViewStyle::withAlpha(ViewStyle::color(this, ViewStyle::Tint::primary), 0.045));
}
