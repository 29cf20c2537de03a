#include "ui/widgets/ColumnFit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <numeric>

namespace ColumnFit {

QList<int> widths(const QList<int> &minimum, const QList<int> &ideal, int available)
{
    const int count = int(std::min(minimum.size(), ideal.size()));
    QList<int> result;
    const int idealSum = std::accumulate(ideal.begin(), ideal.begin() + count, 0);
    const int minimumSum = std::accumulate(minimum.begin(), minimum.begin() + count, 0);
    if (count == 0)
        return result;
    if (available <= minimumSum)
        return minimum.mid(0, count);
    if (available < idealSum) {
        // Between the minimums and the ideals: the same share of each column's give.
        const double share = double(available - minimumSum) / double(idealSum - minimumSum);
        for (int c = 0; c < count; ++c)
            result << minimum[c] + int((ideal[c] - minimum[c]) * share);
    } else {
        const int extra = available - idealSum;
        for (int c = 0; c < count; ++c)
            result << ideal[c] + int(qint64(extra) * ideal[c] / std::max(idealSum, 1));
    }
    // What rounding left over goes to the widest column, so the sum is exact.
    const int rest = available - std::accumulate(result.begin(), result.end(), 0);
    result[int(std::max_element(result.begin(), result.end()) - result.begin())] += rest;
    return result;
}

namespace {

class Fitter : public QObject {
public:
    Fitter(QTableView *table, QList<int> minimum, QList<int> ideal)
        : QObject(table), m_table(table), m_minimum(std::move(minimum)), m_ideal(std::move(ideal))
    {
        table->viewport()->installEventFilter(this);
        table->horizontalHeader()->setStretchLastSection(false);
        // New texts may want other widths.
        if (QAbstractItemModel *model = table->model()) {
            connect(model, &QAbstractItemModel::modelReset, this, &Fitter::fit);
            connect(model, &QAbstractItemModel::dataChanged, this, &Fitter::fit);
            connect(model, &QAbstractItemModel::rowsInserted, this, &Fitter::fit);
        }
        fit();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            fit();
        return false;
    }

private:
    void fit()
    {
        // Where the room allows, a column is at least as wide as its texts.
        const int available = m_table->viewport()->width();
        QList<int> ideal = m_ideal;
        for (int c = 0; c < ideal.size(); ++c)
            ideal[c] = std::max(ideal[c], std::max(static_cast<QAbstractItemView *>(m_table)->sizeHintForColumn(c), m_table->horizontalHeader()->sectionSizeHint(c)));
        if (std::accumulate(ideal.begin(), ideal.end(), 0) > available)
            ideal = m_ideal;
        const QList<int> fitted = widths(m_minimum, ideal, available);
        for (int c = 0; c < fitted.size(); ++c)
            m_table->setColumnWidth(c, fitted[c]);
    }

    QTableView *m_table;
    QList<int> m_minimum;
    QList<int> m_ideal;
};

} // namespace

void keepFitted(QTableView *table, QList<int> minimum, QList<int> ideal) { new Fitter(table, std::move(minimum), std::move(ideal)); }

} // namespace ColumnFit
