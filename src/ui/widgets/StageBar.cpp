/*
 * Builds the bar below a result stage from three parts in one grid: a version switcher (previous
 * button, position label, next button), an optional fact chip and an optional actions widget. The
 * enabled states and the position text are computed once from the versions and current id given to
 * the constructor. A click asks StageRules again and passes the neighbouring version's id to
 * onSelect. resizeEvent compares the width with the parts' size hints and calls arrange only when
 * the number of lines changes. arrange empties the grid and places the same widgets again for one,
 * two or three lines.
 */
#include "ui/widgets/StageBar.h"

#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/SymbolView.h"
#include "ui/widgets/ViewStyle.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

using ViewStyle::Tint;

// The fact chip: a capsule of the primary colour at 6 %.
class Chip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // A radius of half the height turns the short ends into semicircles.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(path, ViewStyle::withAlpha(ViewStyle::color(this, Tint::primary), 0.06));
    }
};

} // namespace

StageBar::StageBar(const QList<StageRules::StageVersion> &versions, const QUuid &current,
                   std::function<void(QUuid)> onSelect, const std::optional<QString> &meta, const QString &metaSymbol,
                   QWidget *actions, QWidget *parent)
    : QWidget(parent), m_versions(versions), m_current(current), m_onSelect(std::move(onSelect)), m_actions(actions)
{
    setObjectName(QStringLiteral("stageBar"));
    m_switcher = new QWidget(this);
    auto *row = new QHBoxLayout(m_switcher);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_previous = new SymbolButton(QStringLiteral("chevron-left"), QStringLiteral("Vorige Version"), 12, Tint::primary, m_switcher);
    m_previous->setObjectName(QStringLiteral("previousVersion"));
    // Disabled on the first version, or when the list is empty.
    m_previous->setEnabled(StageRules::previousVersion(versions, current).has_value());
    // Nothing in the bar changes m_versions or m_current after construction, so each button always
    // targets the neighbour of the version the bar was built for.
    connect(m_previous, &QToolButton::clicked, this, [this] {
        // Nothing is called when there is no neighbour or no callback.
        if (const auto id = StageRules::previousVersion(m_versions, m_current); id && m_onSelect)
            m_onSelect(*id);
    });
    row->addWidget(m_previous);
    m_position = ViewStyle::label(StageRules::positionText(versions, current),
                                  ViewStyle::monospacedDigits(ViewStyle::system(12, QFont::DemiBold)), Tint::primary, m_switcher);
    m_position->setObjectName(QStringLiteral("versionPosition"));
    // The label's minimum width is set from its first text, so later layouts never squeeze it
    // below that.
    m_position->setMinimumWidth(m_position->sizeHint().width());
    row->addWidget(m_position);
    m_next = new SymbolButton(QStringLiteral("chevron-right"), QStringLiteral("Nächste Version"), 12, Tint::primary, m_switcher);
    m_next->setObjectName(QStringLiteral("nextVersion"));
    m_next->setEnabled(StageRules::nextVersion(versions, current).has_value());
    connect(m_next, &QToolButton::clicked, this, [this] {
        if (const auto id = StageRules::nextVersion(m_versions, m_current); id && m_onSelect)
            m_onSelect(*id);
    });
    row->addWidget(m_next);
    // A chip is made only for non-empty meta; without one, meta() returns an empty string and
    // setMeta does nothing.
    if (meta && !meta->isEmpty()) {
        m_chip = new Chip(this);
        m_chip->setObjectName(QStringLiteral("metaChip"));
        auto *chip = new QHBoxLayout(m_chip);
        chip->setContentsMargins(8, 3, 8, 3);
        chip->setSpacing(4);
        chip->addWidget(new SymbolView(metaSymbol, 11, Tint::secondary, m_chip));
        // Whole where there is room beside the switcher or on a line of its own;
        // shortened with "…" only in a column narrower than it, the whole text its tooltip.
        m_meta = new ClampedLabel(*meta, 1, m_chip);
        m_meta->setObjectName(QStringLiteral("metaText"));
        m_meta->setWidestHint(1200);  // whole wherever the bar has room for it
        ViewStyle::styleLabel(m_meta, ViewStyle::system(10, QFont::Medium), Tint::secondary);
        chip->addWidget(m_meta);
    }

    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(6);
    // Reparenting makes the bar own the caller's actions widget, so it is deleted with the bar.
    if (m_actions)
        m_actions->setParent(this);
    // The bar starts on one line; resizeEvent picks the arrangement that fits the real width.
    arrange(Lines::one);
}

QString StageBar::meta() const { return m_meta ? m_meta->fullText() : QString(); }

void StageBar::setMeta(const QString &meta)
{
    // An unchanged text is not set again, which spares the label work when a ticking time repeats.
    if (m_meta && m_meta->fullText() != meta)
        m_meta->setFullText(meta);
}

void StageBar::arrange(Lines lines)
{
    m_lines = lines;
    // takeAt removes only the layout items; the widgets stay children of the bar and are placed
    // again below.
    while (m_grid->count() > 0)
        delete m_grid->takeAt(0);
    // Stretch is reset on all four columns before column 2 gets it back; in this way stretch from
    // an earlier arrangement does not carry over.
    for (int column = 0; column < 4; ++column)
        m_grid->setColumnStretch(column, 0);
    m_grid->addWidget(m_switcher, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // The chip beside the switcher, or on a line of its own where the two do not fit.
    if (m_chip) {
        if (lines == Lines::three)
            m_grid->addWidget(m_chip, 1, 0, 1, 4, Qt::AlignLeft | Qt::AlignVCenter);
        else
            m_grid->addWidget(m_chip, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Column 2 holds no widget; its stretch takes all spare width, which pushes column 3 to the
    // trailing edge.
    m_grid->setColumnStretch(2, 1);
    if (!m_actions)
        return;
    if (lines == Lines::one)
        m_grid->addWidget(m_actions, 0, 3, Qt::AlignRight | Qt::AlignVCenter);
    else
        m_grid->addWidget(m_actions, lines == Lines::three ? 2 : 1, 0, 1, 4, Qt::AlignRight | Qt::AlignVCenter);
}

void StageBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The 8 matches the grid's horizontal spacing between switcher and chip, and the 16 leaves
    // room before the actions.
    const int head = m_switcher->sizeHint().width() + (m_chip ? 8 + m_chip->sizeHint().width() : 0);
    const int actions = m_actions ? 16 + m_actions->sizeHint().width() : 0;
    Lines lines = Lines::one;
    // Example: switcher 120 and chip 90 give head 218, actions 100 add 116; a 300-wide bar gets
    // two lines and a 200-wide bar three.
    if (width() < head + actions && m_actions)
        lines = Lines::two;
    // Checked after the two-line case so that it overrides it; with a chip but no actions, a
    // narrow bar goes straight to three lines, which moves only the chip down.
    if (width() < head && m_chip)
        lines = Lines::three;
    // Rebuilding only on a change keeps ordinary resizes from emptying and refilling the grid.
    if (lines != m_lines)
        arrange(lines);
}
