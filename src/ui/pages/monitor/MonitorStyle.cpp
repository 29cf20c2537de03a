/*
 * Supplies the colours, fonts and small widgets that the monitor views share. Level colours come
 * from BrandColors, and the muted text colours take the palette's window text at a lower alpha.
 * Fonts scale the application font, and the helpers build plain-text labels, the wrapping core
 * legend and the warning lines. setWarnings empties the layout with clear before it adds new
 * lines, so a caller can run it at every render without widgets piling up.
 */
#include "ui/pages/monitor/MonitorStyle.h"

#include "core/monitor/MonitorTexts.h"
#include "ui/widgets/BrandColors.h"
#include "ui/widgets/FlowLayout.h"
#include "ui/widgets/SymbolLabel.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QWidget>

namespace MonitorStyle {

QColor green() { return BrandColors::levelColor(0); }
QColor orange() { return BrandColors::orange(); }
QColor red() { return BrandColors::levelColor(2); }
QColor purple() { return QColor(175, 82, 222); }
QColor blue() { return QColor(0, 122, 255); }
QColor teal() { return QColor(0, 158, 115); }  // a green teal: the blue's neighbour would read as a second blue

// The colour is taken by value, so the caller's colour stays untouched. Opacity 0–1 replaces any
// alpha already set rather than multiplying it.
QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// The level's integer value is used directly as BrandColors' level index, so the enum's order
// decides which colour each level gets.
QColor levelColor(SystemMonitor::Level level) { return BrandColors::levelColor(int(level)); }

QColor loadColor(double load) { return levelColor(MonitorTexts::coreLevel(load)); }

// With a null widget it falls back to the application palette. Either way the result is the window
// text at 60 % opacity.
QColor secondary(const QWidget *widget)
{
    QColor text = widget ? widget->palette().color(QPalette::WindowText) : QApplication::palette().color(QPalette::WindowText);
    return withAlpha(text, 0.6);
}

QColor tertiary(const QWidget *widget) { return withAlpha(secondary(widget), 0.45 / 0.6); }

namespace {
QFont sized(double factor, int weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() * factor));
    font.setWeight(QFont::Weight(weight));
    return font;
}
}  // namespace

// Builds one SymbolLabel per band that MonitorTexts::coreLegend returns, in that order, inside a
// FlowLayout so the entries wrap.
QWidget *coreLegend(const QFont &font, QWidget *parent)
{
    auto *legend = new QWidget(parent);
    legend->setObjectName(QStringLiteral("coreLegend"));
    auto *flow = new FlowLayout(legend, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const MonitorTexts::LoadBand &band : MonitorTexts::coreLegend()) {
        auto *entry = new SymbolLabel(legend);
        entry->setObjectName(QStringLiteral("legendEntry"));
        entry->setTextFont(font);
        entry->set(QStringLiteral("circle-fill"), band.text, levelColor(band.level));
        entry->setTextColor(secondary(legend));  // small words read better than in orange
        entry->setAccessibleName(band.text);
        flow->addWidget(entry);
    }
    // The height-for-width policy lets the surrounding layout give the legend more height when a
    // narrow width pushes the entries onto further lines.
    QSizePolicy wraps(QSizePolicy::Preferred, QSizePolicy::Preferred);
    wraps.setHeightForWidth(true);
    legend->setSizePolicy(wraps);
    return legend;
}

QFont headline() { return sized(1.0, QFont::DemiBold); }
QFont caption(bool semibold) { return sized(0.85, semibold ? QFont::DemiBold : QFont::Normal); }
QFont caption2() { return sized(0.78); }
QFont callout() { return sized(0.95, QFont::Medium); }
// Unlike sized, this sets an absolute integer point size and asks for a monospace face through the
// style hint.
QFont figure(int pointSize)
{
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    font.setWeight(QFont::DemiBold);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    return font;
}

QLabel *label(const QString &text, const QFont &font, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    // Plain text, so sentences or names containing markup are shown literally.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Takes items from the front until the layout is empty. A nested layout is emptied recursively and
// is then deleted as its own item.
void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *inner = item->layout())
            clear(inner);
        delete item;
    }
}

// Every call replaces all previous lines; an empty list simply leaves the layout empty.
void setWarnings(QLayout *lines, const QStringList &sentences, const QFont &font)
{
    clear(lines);
    for (const QString &sentence : sentences) {
        auto *line = new SymbolLabel(lines->parentWidget());
        line->setObjectName(QStringLiteral("warning"));
        line->setTextFont(font);
        line->setWordWrap(true);
        line->set(QStringLiteral("exclamation-triangle-fill"), sentence, orange());
        lines->addWidget(line);
    }
}

}  // namespace MonitorStyle
