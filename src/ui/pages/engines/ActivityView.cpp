/*
 * Shows, for one key of the engine controller, the running operation's text with a progress bar
 * and the last error with a red warning sign. Every controller change calls refresh(), which looks
 * the key up in the controller's activity and error maps and shows or hides each part. The whole
 * widget hides when both lookups find nothing, so it takes no room in a layout.
 */
#include "ui/pages/engines/ActivityView.h"

#include "core/engines/control/EngineControl.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/ViewStyle.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

ActivityView::ActivityView(const QString &key, EngineControl *control, QWidget *parent)
    : QWidget(parent), m_key(key), m_control(control)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    m_activity = new QWidget(this);
    auto *column = new QVBoxLayout(m_activity);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    m_text = ViewStyle::label(QString(), ViewStyle::caption(), ViewStyle::Tint::secondary, m_activity);
    m_bar = new QProgressBar(m_activity);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(6);
    m_bar->setAccessibleName(QStringLiteral("Fortschritt"));
    column->addWidget(m_text);
    column->addWidget(m_bar);
    m_error = new SymbolLabel(this);
    m_error->setTextFont(ViewStyle::caption());
    m_error->setWordWrap(true);
    layout->addWidget(m_activity);
    layout->addWidget(m_error);
    connect(m_control, &EngineControl::changed, this, &ActivityView::refresh);
    refresh();
}

// A hidden error label may still hold stale text, so an empty string is returned then.
QString ActivityView::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

void ActivityView::refresh()
{
    const auto activity = m_control->activity().find(m_key);
    const bool busy = activity != m_control->activity().end();
    m_activity->setHidden(!busy);
    if (busy) {
        m_text->setText(activity->text);
        m_text->setAccessibleName(activity->text);
        if (activity->progress && std::isfinite(*activity->progress)) {
            // A range of 0 … 1000 gives a tenth of a percent resolution. For example, progress
            // 0.4567 rounds to 457. Values outside 0 … 1 are clamped, and NaN falls to the moving
            // bar below.
            m_bar->setRange(0, 1000);
            m_bar->setValue(int(std::lround(std::clamp(*activity->progress, 0.0, 1.0) * 1000)));
        } else {
            // Setting a range of 0 … 0 switches the bar to its busy mode.
            m_bar->setRange(0, 0);  // moving, share unknown
        }
    }
    const auto error = m_control->errors().find(m_key);
    const bool failed = error != m_control->errors().end();
    m_error->setHidden(!failed);
    if (failed) {
        m_error->set(QStringLiteral("exclamation-triangle"), *error, ViewStyle::color(this, ViewStyle::Tint::red));
        m_error->setAccessibleName(*error);
    }
    // Even when both parts are hidden, the widget hides itself as a whole so the surrounding
    // layout adds no spacing for it.
    setHidden(!busy && !failed);
}
