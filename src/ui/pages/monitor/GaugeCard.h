#pragma once

#include "core/monitor/SystemMonitor.h"

#include <QColor>
#include <QWidget>
#include <optional>

class QLabel;
class SymbolLabel;
class GaugeRing;

// A gauge card of the monitor page: title, a ring that fills with `value`
// (clamped to 0…100) and shows it rounded, a dot with the label or the level
// word, and a detail line. `tint` (else the level colour) colours ring and dot.
class GaugeCard : public QWidget {
    Q_OBJECT
public:
    explicit GaugeCard(QWidget *parent = nullptr);

    void set(const QString &title, double value, SystemMonitor::Level level, const std::optional<QString> &label,
             const std::optional<QColor> &tint, const QString &detail);
    // Shows "–" in the ring and leaves it empty (a reading that is not there).
    void setUnavailable(bool unavailable);

    QString title() const;
    QString valueText() const;
    QString labelText() const;
    QString labelSymbol() const;
    QString detail() const;
    QColor tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title = nullptr;
    GaugeRing *m_ring = nullptr;
    SymbolLabel *m_label = nullptr;
    QLabel *m_detail = nullptr;
    QColor m_tint;
};
