/*
 * Draws the wizard's left column: an optional brand line, one StepRow per step, and three buttons
 * for saving, loading and resetting settings. setState pushes the current step and the lock to
 * every row. Each row derives its phase (done, current or ahead), its badge, and whether Tab
 * reaches it. Clicks reach the wizard through chosen, filtered for the welcome step and while
 * locked. Rows emit focusHanded when the focus was handed to them rather than reached by the user.
 */
#include "ui/setup/StepList.h"

#include "ui/widgets/BrandColors.h"
#include "ui/widgets/ButtonGaps.h"
#include "ui/widgets/RobotFace.h"
#include "ui/widgets/Symbols.h"
#include "ui/setup/FactoryResetAlert.h"
#include "ui/setup/SettingsPanels.h"
#include "ui/widgets/VelmMarks.h"
#include "ui/widgets/ViewStyle.h"

#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The robot face at 20 in the accent colour.
class BrandFace : public QWidget {
public:
    // The fixed 20 by 20 size matches the step badges, so the brand face lines up with them.
    explicit BrandFace(QWidget *parent) : QWidget(parent) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        RobotFace::paint(painter, QRectF(rect()), BrandColors::brand(palette()), false);
    }
};

// Makes a flat, left-aligned caption button whose symbol is tinted in the primary text colour; the
// label doubles as the accessible name, and the help text as both tooltip and accessible
// description.
QPushButton *smallButton(const QString &text, const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new QPushButton(Symbols::icon(symbol, ViewStyle::color(parent, ViewStyle::Tint::primary)), text, parent);
    button->setAccessibleName(text);
    button->setToolTip(help);
    button->setAccessibleDescription(help);
    button->setFlat(true);
    // Its focus ring goes round its edge, clear of the symbol and the text.
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; %1 }").arg(ButtonGaps::sheetPadding()));
    button->setIconSize(QSize(13, 13));
    QFont small = ViewStyle::caption();
    button->setFont(small);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

StepRow::StepRow(SetupStep step, QWidget *parent) : QAbstractButton(parent), m_step(step)
{
    setText(SetupSteps::title(step));
    setAccessibleName(text());
    // The object name carries the step's number, giving for example "step-3".
    setObjectName(QStringLiteral("step-") + QString::number(SetupSteps::number(step)));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);  // setPhase gives it
}

StepRow::Phase StepRow::phaseOf(SetupStep row, SetupStep current)
{
    // Raw order decides the phase: with the current raw value 2, rows 0 and 1 are done, row 2 is
    // current, and rows 3 on are ahead.
    if (SetupSteps::rawValue(row) < SetupSteps::rawValue(current))
        return Phase::done;
    return row == current ? Phase::current : Phase::ahead;
}

void StepRow::setPhase(Phase phase)
{
    // Tab reaches only the steps a click can open: those done and the current
    // one, never the greeting or a step still ahead.
    setFocusPolicy(phase == Phase::ahead || m_step == SetupStep::welcome ? Qt::NoFocus : Qt::TabFocus);
    // The focus policy is set before this early return, so it is applied even when the phase is
    // unchanged, as on the first setState.
    if (phase == m_phase)
        return;
    m_phase = phase;
    update();
}

namespace {

// The window lost or got back the keyboard (another window, a menu): the focus stays where it was.
bool windowChange(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

} // namespace

void StepRow::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    update();
    // Tab brings the user here, and the window gives that place back when it
    // is active again; a row the window hands the focus as its first control
    // (a page that opens, a window activated with no focus of its own) is not
    // where the user is.
    const Qt::FocusReason reason = event->reason();
    // Tab, Backtab and shortcuts mean the user came here on purpose, so the row is marked as
    // reached.
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
        m_reached = true;
    else if (!windowChange(reason) || !m_reached)
        emit focusHanded();
}

void StepRow::focusOutEvent(QFocusEvent *event)
{
    // Keeping the reached mark across window switches lets the focus stay on the row when the
    // window comes back.
    if (!windowChange(event->reason()))
        m_reached = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

QString StepRow::badgeText() const
{
    // Done rows show a check mark instead of a number, so they have no badge text.
    return m_phase == Phase::done ? QString() : QString::number(SetupSteps::number(m_step));
}

QSize StepRow::sizeHint() const { return {160, 34}; }

void StepRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 20 by 20 badge is centred vertically at the left edge; the title starts at x 30, ten
    // points after it.
    const QRectF badge(0, (height() - 20) / 2.0, 20, 20);
    const QColor secondary = ViewStyle::color(this, ViewStyle::Tint::secondary);
    switch (m_phase) {
    case Phase::done: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewStyle::color(this, ViewStyle::Tint::green));
        painter.drawEllipse(badge);
        const QPixmap check = Symbols::pixmap(QStringLiteral("check"), 12, Qt::white, devicePixelRatioF());
        // The 12-point check is offset by half its size, 6, so it sits centred in the badge.
        painter.drawPixmap(QPointF(badge.center().x() - 6, badge.center().y() - 6), check);
        break;
    }
    case Phase::current: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(BrandColors::brand(palette()));
        painter.drawEllipse(badge);
        painter.setPen(Qt::white);
        painter.setFont(ViewStyle::system(11, QFont::Bold));
        painter.drawText(badge, Qt::AlignCenter, badgeText());
        break;
    }
    case Phase::ahead:
        painter.setPen(QPen(ViewStyle::withAlpha(secondary, 0.5), 1));
        painter.setBrush(Qt::NoBrush);
        // Insetting by half a pixel keeps the 1-pixel outline inside the badge instead of clipped
        // at its edge.
        painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(secondary);
        painter.setFont(ViewStyle::system(11));
        painter.drawText(badge, Qt::AlignCenter, badgeText());
        break;
    }
    QFont title = font();
    title.setWeight(m_phase == Phase::current ? QFont::DemiBold : QFont::Normal);
    painter.setFont(title);
    painter.setPen(m_phase == Phase::ahead ? secondary : ViewStyle::color(this, ViewStyle::Tint::primary));
    painter.drawText(QRectF(30, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // The brand-coloured ring is drawn only when ButtonGaps::ringShows allows it, so focus set by
    // a mouse click draws no ring there.
    if (ButtonGaps::ringShows(this)) {
        painter.setPen(QPen(BrandColors::brand(palette()), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
}

StepList::StepList(EngineControl *control, bool showsBrand, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stepList"));
    setAccessibleName(QStringLiteral("Schritte"));
    setFixedWidth(200);
    // The maintenance buttons' focus rings lie in the column's margin, so their
    // symbols and texts line up with the rows' badges and keep the room they had.
    auto *outer = new QVBoxLayout(this);
    // The outer margins give up ringRoom, and the inner layout adds it back. The rows stay 20 from
    // the edge, while the buttons in the outer layout reach ringRoom into the margin for their
    // rings.
    outer->setContentsMargins(20 - ButtonGaps::ringRoom, 24, 20 - ButtonGaps::ringRoom, 24);
    outer->setSpacing(2);
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(ButtonGaps::ringRoom, 0, ButtonGaps::ringRoom, 0);
    layout->setSpacing(2);
    outer->addLayout(layout, 1);
    if (showsBrand) {
        m_brand = new QWidget(this);
        m_brand->setObjectName(QStringLiteral("brand"));
        auto *brand = new QHBoxLayout(m_brand);
        brand->setContentsMargins(0, 0, 0, 0);
        brand->setSpacing(8);
        brand->addWidget(new BrandFace(m_brand));
        brand->addWidget(new VelmWordmark(15, m_brand));
        brand->addStretch(1);
        layout->addWidget(m_brand);
        layout->addSpacing(18);
    }
    // row() looks up m_rows by raw value, so this order must match the raw order of
    // SetupSteps::all().
    for (SetupStep step : SetupSteps::all()) {
        auto *row = new StepRow(step, this);
        connect(row, &QAbstractButton::clicked, this, [this, step] {
            // The welcome step and the lock are checked here as well as in the model, so a locked
            // list emits nothing.
            if (step != SetupStep::welcome && !m_locked)
                emit chosen(step);
        });
        m_rows << row;
        layout->addWidget(row);
    }
    layout->addStretch(1);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    layout->addWidget(line);
    layout->addSpacing(6);
    m_save = smallButton(QStringLiteral("Einstellungen sichern …"), QStringLiteral("download"),
                         QStringLiteral("Alle Einstellungen samt Schlüsseln und Hörproben in eine Datei – etwa vor "
                                        "einer Neuinstallation."),
                         this);
    m_load = smallButton(QStringLiteral("Einstellungen laden …"), QStringLiteral("box-arrow-up"),
                         QStringLiteral("Eine Sicherung laden; Tessro startet danach neu."), this);
    m_reset = smallButton(QStringLiteral("Werkseinstellungen …"), QStringLiteral("arrow-counterclockwise"), resetHelp(),
                          this);
    // Each action gets the top-level window as its parent, so its dialogs open over the wizard's
    // window.
    connect(m_save, &QPushButton::clicked, this, [this] { SettingsPanels::exportSettings(window()); });
    connect(m_load, &QPushButton::clicked, this, [this, control] { SettingsPanels::importSettings(control, window()); });
    connect(m_reset, &QPushButton::clicked, this, [this, control] { FactoryResetAlert::confirm(control, false, window()); });
    outer->addWidget(m_save);
    outer->addWidget(m_load);
    outer->addWidget(m_reset);
    // Small controls: the font steps down until the longest label fits the column.
    const int room = width() - outer->contentsMargins().left() - outer->contentsMargins().right();
    QFont small = m_save->font();
    const auto widest = [&] {
        int w = 0;
        for (QPushButton *button : {m_save, m_load, m_reset})
            w = std::max(w, button->sizeHint().width());
        return w;
    };
    // The font shrinks in 0.5-point steps and stops at 8 points even if the widest label still
    // does not fit.
    while (widest() > room && small.pointSizeF() > 8) {
        small.setPointSizeF(small.pointSizeF() - 0.5);
        for (QPushButton *button : {m_save, m_load, m_reset})
            button->setFont(small);
    }
    // Applying the initial state sets every row's phase and focus policy before the first show.
    setState(m_step, m_locked);
}

QString StepList::resetHelp()
{
    return QStringLiteral(
        "Tessro vergisst Einstellungen, Anlässe, Engines, Anwendungsschlüssel, gekoppelte Rechner, den Verlauf und die "
        "Hörproben. Auf Wunsch kommen auch Engines und Modelle oder deine Bilder und Tondateien in den Papierkorb.");
}

void StepList::setState(SetupStep step, bool locked)
{
    m_step = step;
    m_locked = locked;
    for (StepRow *row : m_rows) {
        row->setPhase(StepRow::phaseOf(row->step(), step));
        // A locked list disables every row, so rows can neither be clicked nor reached with Tab.
        row->setEnabled(!locked);
    }
}

// A raw value outside the list returns null.
StepRow *StepList::row(SetupStep step) const { return m_rows.value(SetupSteps::rawValue(step)); }

void StepList::paintEvent(QPaintEvent *)
{
    // The quaternary fill at 35 %.
    QPainter painter(this);
    // The alpha is 0.35 × 0.25 = 0.0875.
    painter.fillRect(rect(), ViewStyle::withAlpha(ViewStyle::color(this, ViewStyle::Tint::gray), 0.35 * 0.25));
}
