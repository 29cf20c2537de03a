/*
 * Builds the footer from the top down: the status row, the hint with its fix link, then the button
 * row. The page pushes values through setInputs and readiness through setReady, and both end in
 * refresh, which sets the status text, the indicator and which buttons are enabled. refreshHint,
 * asked only while not ready, puts the hint in the status line's place. Engine changes and showing
 * the footer renew the hint, and showing or resizing reflows the buttons through fitButtons.
 */
#include "ui/widgets/RecipeFooter.h"

#include "ui/widgets/ButtonGaps.h"
#include "ui/widgets/Symbols.h"
#include "core/engines/control/EngineControl.h"
#include "ui/widgets/OccasionHint.h"
#include "ui/widgets/OccasionReady.h"
#include "ui/widgets/RecipeRules.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/ChangedDot.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

RecipeFooter::RecipeFooter(Inputs inputs, EngineControl *control, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_control(control)
{
    setObjectName(QStringLiteral("recipeFooter"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *status = new QHBoxLayout;
    status->setSpacing(6);
    m_spinner = new Spinner(12, this);
    m_dot = new ChangedDot(this);
    status->addWidget(m_spinner);
    status->addWidget(m_dot);
    m_status = new ClampedLabel(QString(), 2, this);
    ViewStyle::styleLabel(m_status, ViewStyle::caption(), ViewStyle::Tint::secondary);
    m_status->setObjectName(QStringLiteral("recipeStatus"));
    // With a fixed height of two lines, the footer keeps its height when the status grows from one
    // line to two or shrinks back.
    m_status->setFixedHeight(QFontMetrics(m_status->font()).lineSpacing() * 2);  // always two lines high
    status->addWidget(m_status, 1);
    layout->addLayout(status);
    m_hint = ViewStyle::label(QString(), ViewStyle::caption(), ViewStyle::Tint::orange, this);
    m_hint->setObjectName(QStringLiteral("occasionHint"));
    m_hint->setWordWrap(true);
    m_hint->hide();
    layout->addWidget(m_hint);
    m_fix = new QPushButton(this);
    m_fix->setObjectName(QStringLiteral("occasionFix"));
    m_fix->setFlat(true);
    m_fix->setCursor(Qt::PointingHandCursor);
    m_fix->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; %2 text-align: left; }")
                             .arg(ViewStyle::color(this, ViewStyle::Tint::brand).name(), ButtonGaps::sheetPadding()));
    m_fix->hide();
    connect(m_fix, &QPushButton::clicked, this, [this] {
        // This is checked again at click time: m_fixPage is set only by refreshHint, and the
        // occasion must still be found.
        if (m_fixPage && OccasionReady::occasionOf(this))
            emit fixRequested(*m_fixPage);
    });
    layout->addWidget(m_fix, 0, Qt::AlignLeft);
    // An engine installed, started or given a model may change what keeps the occasion back.
    if (control)
        connect(control, &EngineControl::changed, this, [this] {
            if (!m_ready && isVisible())
                refreshHint();
        });

    // A plain box layout is used so that fitButtons can switch it between a row and a column.
    auto *buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    m_buttons = buttons;
    buttons->setSpacing(8);
    if (m_inputs.regenerate) {
        m_regenerate = new QPushButton(QStringLiteral("Neu generieren"), this);
        m_regenerate->setObjectName(QStringLiteral("regenerate"));
        m_regenerate->setIcon(Symbols::icon(QStringLiteral("arrow-clockwise"), ViewStyle::color(this, ViewStyle::Tint::primary)));
        m_regenerate->setToolTip(m_inputs.regenerateHelp);
        m_regenerate->setMinimumHeight(30);
        connect(m_regenerate, &QPushButton::clicked, this, [this] {
            // m_inputs is read at click time, so the button calls whatever regenerate the latest
            // setInputs gave.
            if (m_ready && m_inputs.regenerateEnabled && m_inputs.regenerate)
                m_inputs.regenerate();
        });
        buttons->addWidget(m_regenerate, 1);
    }
    m_primary = new QPushButton(m_inputs.primaryTitle, this);
    m_primary->setObjectName(QStringLiteral("primaryAction"));
    m_primary->setToolTip(QStringLiteral("Strg+↩"));
    m_primary->setDefault(true);
    m_primary->setMinimumHeight(30);
    QFont bold = m_primary->font();
    bold.setWeight(QFont::DemiBold);
    m_primary->setFont(bold);
    const QColor brand = ViewStyle::color(this, ViewStyle::Tint::brand);
    m_primary->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; padding: 4px 10px; }"
                                            "QPushButton:disabled { background: %2; color: rgba(255,255,255,0.7); }")
                                 .arg(brand.name(), ViewStyle::withAlpha(brand, 0.4).name(QColor::HexArgb)));
    // The button and the shortcut share this lambda. The shortcut does not go through the button's
    // enabled state, so the same rule is checked here.
    auto run = [this] {
        if (RecipeRules::primaryEnabled(m_inputs.primaryEnabled, m_ready) && m_inputs.primary)
            m_inputs.primary();
    };
    connect(m_primary, &QPushButton::clicked, this, run);
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // The shortcut is window-wide, so Ctrl+Return works wherever the focus is in the window. The
    // visibility check below keeps a hidden footer in the same window from acting.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, run] {
        if (isVisible())
            run();
    });
    buttons->addWidget(m_primary, 1);
    layout->addLayout(buttons);

    // The starting readiness comes from the parent, and later changes arrive through setReady.
    // refresh runs last because it touches every widget made above.
    m_ready = OccasionReady::of(parent);
    refresh();
}

void RecipeFooter::setReady(bool ready)
{
    m_ready = ready;
    // refreshHint runs first: once ready, it clears the hint and shows the status line again,
    // which refresh then fills.
    refreshHint();
    refresh();
}

void RecipeFooter::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_ready)
        refreshHint();
    fitButtons();
}

void RecipeFooter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitButtons();
}

void RecipeFooter::fitButtons()
{
    if (!m_regenerate || !m_regenerate->isVisibleTo(this)) {
        m_buttons->setDirection(QBoxLayout::LeftToRight);
        return;
    }
    const int beside = m_regenerate->sizeHint().width() + m_buttons->spacing() + m_primary->sizeHint().width();
    // Side by side each takes half the row: the wider of the two must fit its half.
    const int half = 2 * std::max(m_regenerate->sizeHint().width(), m_primary->sizeHint().width()) + m_buttons->spacing();
    // Example: regenerate is 120 px wide, primary 90 and spacing 8. Then beside is 218 and half is
    // 2 × 120 + 8 = 248, so a footer 240 px wide stacks the buttons even though their sum would
    // fit.
    const bool fits = width() >= std::max(beside, half);
    m_buttons->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void RecipeFooter::refreshHint()
{
    // The hint stays empty when ready or when no occasion is found around the footer. Then both
    // hint widgets hide and the status line shows.
    std::optional<OccasionHint::Hint> hint;
    if (!m_ready)
        if (const auto occasion = OccasionReady::occasionOf(this))
            hint = OccasionHint::of(*occasion, m_control.data());
    m_fixPage = hint ? std::optional<Page>(hint->page) : std::nullopt;
    m_hint->setText(hint ? hint->text : QString());
    m_hint->setAccessibleName(m_hint->text());
    m_fix->setText(hint ? hint->link : QString());
    m_hint->setVisible(hint.has_value());
    m_fix->setVisible(hint.has_value());
    // The hint takes the status line's place; without one the status says that it waits.
    m_status->setVisible(!hint);
}

void RecipeFooter::setInputs(Inputs inputs)
{
    // The buttons are not rebuilt. A regenerate button exists only if the constructor's inputs had
    // a callback, and later inputs can only show or hide it.
    m_inputs = std::move(inputs);
    m_primary->setText(m_inputs.primaryTitle);
    if (m_regenerate) {
        m_regenerate->setToolTip(m_inputs.regenerateHelp);
        m_regenerate->setVisible(bool(m_inputs.regenerate));
    }
    refresh();
    fitButtons();
}

void RecipeFooter::refresh()
{
    m_status->setFullText(RecipeRules::statusText(m_ready, m_inputs.changes, m_inputs.base, m_inputs.status));
    const RecipeRules::Indicator indicator = RecipeRules::indicator(m_inputs.busy, m_inputs.changes);
    // At most one indicator shows, and any other indicator value hides both.
    m_spinner->setVisible(indicator == RecipeRules::Indicator::spinner);
    m_dot->setVisible(indicator == RecipeRules::Indicator::dot);
    ViewStyle::setTint(m_status, RecipeRules::statusInBrandColor(m_inputs.busy, m_inputs.changes) ? ViewStyle::Tint::brand
                                                                                                   : ViewStyle::Tint::secondary);
    const bool primary = RecipeRules::primaryEnabled(m_inputs.primaryEnabled, m_ready);
    const bool regenerate = m_inputs.regenerateEnabled && m_ready;
    // A button that goes grey under the keyboard hands its focus to the
    // footer, not to the next control of the window (another column's list).
    if ((!primary && m_primary->hasFocus()) || (!regenerate && m_regenerate && m_regenerate->hasFocus()))
        setFocus(Qt::OtherFocusReason);
    // setFocus above runs before this line because disabling a focused button moves the focus on
    // at once, so the footer must take it first.
    m_primary->setEnabled(primary);
    if (m_regenerate)
        m_regenerate->setEnabled(regenerate);
}
