/*
 * Builds simple title widgets for pages, panels and the first-run welcome from one helper. Each
 * widget is named after its page or panel key. The welcome adds a button that records the first
 * run as done.
 */
#include "ui/app/Placeholders.h"

#include "core/platform/UserDefaults.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QWidget *titled(const QString &name, const QString &title, qreal scale)
{
    auto *frame = new QWidget;
    frame->setObjectName(name);
    auto *layout = new QVBoxLayout(frame);
    auto *label = new QLabel(title);
    QFont font = label->font();
    // The title's point size is the default size times scale, for example 1.6 times for a page.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(label);
    layout->addStretch();
    return frame;
}
} // namespace

namespace Placeholders {

QWidget *page(Page page)
{
    return titled(QStringLiteral("page.") + Pages::rawValue(page), Pages::title(page), 1.6);
}

QWidget *panel(SidePanel panel)
{
    // Every panel other than api is titled Auslastung.
    const QString title = panel == SidePanel::api ? QStringLiteral("API") : QStringLiteral("Auslastung");
    return titled(QStringLiteral("panel.") + SidePanels::rawValue(panel), title, 1.2);
}

QWidget *wizard(std::function<void()> close)
{
    QWidget *face = titled(QStringLiteral("wizard"), QStringLiteral("Willkommen bei Tessro"), 1.8);
    face->setMinimumSize(780, 560);
    auto *start = new QPushButton(QStringLiteral("Los geht’s"), face);
    start->setObjectName(QStringLiteral("wizardDone"));
    // The layout holds stretch, label, stretch, so index 2 puts the button just under the title,
    // above the lower stretch.
    static_cast<QVBoxLayout *>(face->layout())->insertWidget(2, start, 0, Qt::AlignHCenter);
    QObject::connect(start, &QPushButton::clicked, face, [close] {
        // The flag is written before close runs, and even when close is empty.
        UserDefaults::set(QStringLiteral("onboarding.done"), true);
        if (close)
            close();
    });
    return face;
}

} // namespace Placeholders
