#pragma once

#include "core/monitor/SystemMonitor.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QLayout;
class QWidget;

// Colours, fonts and small building blocks shared by the monitor page and panel.
namespace MonitorStyle {

QColor green();
QColor orange();
QColor red();
QColor purple();
QColor blue();
QColor teal();
QColor withAlpha(QColor color, double opacity);
QColor levelColor(SystemMonitor::Level level);
// Load colour of a core: the colour of its level (MonitorTexts::coreLevel):
// ≥ 90 red, ≥ 70 orange, else green.
QColor loadColor(double load);
QColor secondary(const QWidget *widget);
QColor tertiary(const QWidget *widget);

// Fonts after the usual text styles.
QFont headline();
QFont caption(bool semibold = false);
QFont caption2();
QFont callout();
QFont figure(int pointSize);

QLabel *label(const QString &text, const QFont &font, QWidget *parent = nullptr);
// Deletes every item and widget of a layout.
void clear(QLayout *layout);
// What the core bars' colours stand for: a dot of each load colour with its
// word and bounds ("knapp (ab 70 %)"), in the secondary colour and `font`,
// wrapping into further lines where the width is short. Each entry is named
// "legendEntry".
QWidget *coreLegend(const QFont &font, QWidget *parent = nullptr);
// One orange line per warning sentence, the warning symbol before each, in place of the old lines.
void setWarnings(QLayout *lines, const QStringList &sentences, const QFont &font);

}  // namespace MonitorStyle
