/*
 * Shows a one-row strip above an order page that says a model is still loading, says something is
 * missing, or hides. refresh picks the case from the setup runner's pending item and readiness,
 * then fills the text, link and click target. tint and paintEvent colour the strip by the chosen
 * case and the palette. A left-button release inside the strip emits clicked.
 */
#include "ui/app/LoadingBanner.h"
#include "ui/widgets/OccasionHint.h"

#include "ui/widgets/BrandColors.h"
#include "ui/widgets/Symbols.h"
#include "core/config/EnginePlatform.h"
#include "core/config/Role.h"
#include "core/engines/control/EngineControl.h"
#include "core/setup/SetupRunner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>

LoadingBanner::LoadingBanner(const WindowPieces &pieces, QWidget *parent)
    : QWidget(parent), m_runner(pieces.runner), m_control(pieces.control)
{
    setObjectName(QStringLiteral("loadingBanner"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    // The bottom margin is one point larger than the top, leaving room for the divider line that
    // paintEvent draws in the last pixel row.
    row->setContentsMargins(16, 8, 16, 9);  // the last point is the divider below
    row->setSpacing(10);
    m_icon = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_bar->setFixedWidth(80);
    // A range of 0 to 1000 gives a share finer steps: a share of 0.425 becomes 425.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(8);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("bannerText"));
    m_text->setWordWrap(true);  // a long model title wraps rather than being cut
    m_link = new QLabel(this);
    m_link->setObjectName(QStringLiteral("bannerLink"));
    row->addWidget(m_icon);
    row->addWidget(m_bar);
    row->addWidget(m_text, 1);
    row->addWidget(m_link);
    // Hidden until the first refresh picks a case.
    hide();
}

void LoadingBanner::refresh(std::optional<Occasion> occasion, bool ready)
{
    // Starts from none, so a call without an occasion hides the banner and hides both the icon and
    // the bar.
    m_choice = FrameRules::Banner::none;
    if (occasion) {
        // Without a runner there is never a pending item, so the choice depends only on readiness.
        const auto row = m_runner ? m_runner->pendingItem(*occasion) : std::nullopt;
        m_choice = FrameRules::bannerChoice(ready, row.has_value());
        if (m_choice == FrameRules::Banner::loading) {
            // The loading case means a pending item exists, so reading it here is only reached
            // with a value.
            m_progress = row->state.share();
            m_text->setText(FrameRules::loadingBannerText(row->title, m_progress, *occasion));
            m_link->setText(QStringLiteral("Übersicht …"));
            m_target = Page::setup;
            m_bar->setValue(int(m_progress * 1000));
        } else if (m_choice == FrameRules::Banner::missing) {
            m_progress = 0;
            // The composer's line for the state, word for word, and the page that fixes it.
            if (const auto hint = OccasionHint::of(*occasion, m_control.data())) {
                m_text->setText(hint->text);
                m_target = hint->page;
                m_link->setText(hint->link);
            } else {
                m_text->setText(FrameRules::missingBannerText(*occasion));
                // The fallback target depends on whether the default role's resolved engine kind
                // runs on this machine.
                const Engine engine = Roles::defaultRole(*occasion).resolvedEngine();
                m_target = FrameRules::missingBannerTarget(EngineKinds::runsHere(engine.kind));
                m_link->setText(FrameRules::missingBannerLink(m_target));
            }
        }
    }
    m_icon->setVisible(m_choice == FrameRules::Banner::missing);
    m_bar->setVisible(m_choice == FrameRules::Banner::loading);
    // Re-tinted on every refresh so the icon and link colours are always set before the banner
    // shows.
    tint();
    setVisible(m_choice != FrameRules::Banner::none);
}

QString LoadingBanner::text() const { return m_choice == FrameRules::Banner::none ? QString() : m_text->text(); }
QString LoadingBanner::linkText() const { return m_choice == FrameRules::Banner::none ? QString() : m_link->text(); }

void LoadingBanner::tint()
{
    const QColor brand = BrandColors::brand(palette());
    m_link->setStyleSheet(QStringLiteral("color: %1").arg(brand.name()));
    m_icon->setPixmap(Symbols::pixmap(QStringLiteral("exclamation-circle"), 14, BrandColors::orange(), devicePixelRatioF()));
}

void LoadingBanner::changeEvent(QEvent *event)
{
    // A palette change, such as a theme switch, would otherwise leave the link and icon in the old
    // colours.
    if (event->type() == QEvent::PaletteChange)
        tint();
    QWidget::changeEvent(event);
}

void LoadingBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The missing case fills with orange and every other case with the brand colour, both at 8%
    // opacity.
    QColor fill = m_choice == FrameRules::Banner::missing ? BrandColors::orange() : BrandColors::brand(palette());
    fill.setAlphaF(0.08);
    // The fill stops one pixel short of the bottom so it does not cover the divider drawn below.
    p.fillRect(rect().adjusted(0, 0, 0, -1), fill);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.15);
    p.fillRect(QRect(0, height() - 1, width(), 1), line);
}

void LoadingBanner::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must fall inside the banner, so pressing and then dragging off it does not count
    // as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}
