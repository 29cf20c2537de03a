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

QList<int> fairWidths(const QList<int> &minimum, const QList<int> &wanted, int available)
{
    const int count = int(std::min(minimum.size(), wanted.size()));
    QList<int> want;
    for (int c = 0; c < count; ++c)
        want << std::max(minimum[c], wanted[c]);
    if (std::accumulate(want.begin(), want.end(), 0) <= available)
        return widths(minimum.mid(0, count), want, available);
    if (std::accumulate(minimum.begin(), minimum.begin() + count, 0) >= available)
        return minimum.mid(0, count);
    // The largest cap at which every column gets what it wants up to the cap
    // (never less than its minimum) and the sum still fits: short texts keep
    // their whole width, the long ones share the rest.
    auto sumAt = [&](int cap) {
        int sum = 0;
        for (int c = 0; c < count; ++c)
            sum += std::clamp(cap, minimum[c], want[c]);
        return sum;
    };
    int low = 0;
    int high = *std::max_element(want.begin(), want.end());
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (sumAt(middle) <= available)
            low = middle;
        else
            high = middle - 1;
    }
    QList<int> result;
    for (int c = 0; c < count; ++c)
        result << std::clamp(low, minimum[c], want[c]);
    // What the cap left over goes to the widest column that still wants more.
    const int rest = available - std::accumulate(result.begin(), result.end(), 0);
    int widest = 0;
    for (int c = 0; c < count; ++c)
        if (result[c] < want[c] && (result[widest] >= want[widest] || result[c] > result[widest]))
            widest = c;
    result[widest] += rest;
    return result;
}

namespace {

class Fitter : public QObject {
public:
    Fitter(QTableView *table, QList<int> minimum, QList<int> ideal, bool followModel, QList<int> givingWay,
           QList<int> whole)
        : QObject(table), m_table(table), m_minimum(std::move(minimum)), m_ideal(std::move(ideal)),
          m_givingWay(std::move(givingWay)), m_whole(std::move(whole))
    {
        setObjectName(QStringLiteral("columnFit"));
        table->viewport()->installEventFilter(this);
        table->horizontalHeader()->setStretchLastSection(false);
        for (int c = 0; c < m_ideal.size(); ++c)
            table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Interactive);
        // New texts may want other widths.
        if (QAbstractItemModel *model = table->model(); model && followModel) {
            connect(model, &QAbstractItemModel::modelReset, this, &Fitter::fit);
            connect(model, &QAbstractItemModel::dataChanged, this, &Fitter::fit);
            connect(model, &QAbstractItemModel::rowsInserted, this, &Fitter::fit);
        }
        fit();
    }

    void fit()
    {
        // Each column wants the width of its texts, at least its ideal width
        // while all fit; with less room the short ones keep the width of their
        // texts and the long ones share the rest.
        const int available = m_table->viewport()->width();
        QList<int> content = m_ideal;
        QList<int> wanted = m_ideal;
        QList<int> least = m_minimum;
        for (int c = 0; c < m_ideal.size(); ++c) {
            content[c] = std::max(static_cast<QAbstractItemView *>(m_table)->sizeHintForColumn(c),
                                  m_table->horizontalHeader()->sectionSizeHint(c));
            wanted[c] = std::max(m_ideal[c], content[c]);
            // A column of short texts is never narrower than they are.
            if (m_whole.contains(c))
                least[c] = std::max(least[c], content[c]);
        }
        // Columns that give way hide, in their order, while the others' texts need more than the width.
        QList<int> shown;
        for (int c = 0; c < m_ideal.size(); ++c)
            shown << c;
        auto need = [&] {
            int sum = 0;
            for (int c : shown)
                sum += std::max(content[c], least[c]);
            return sum;
        };
        for (int c : m_givingWay) {
            if (need() <= available || available <= 0)
                break;
            shown.removeAll(c);
        }
        QList<int> minimum, want, texts;
        for (int c : shown) {
            minimum << least[c];
            want << wanted[c];
            texts << content[c];
        }
        const QList<int> fitted = std::accumulate(want.begin(), want.end(), 0) <= available
                                    ? widths(minimum, want, available)
                                    : fairWidths(minimum, texts, available);
        for (int c = 0; c < m_ideal.size(); ++c)
            m_table->setColumnHidden(c, !shown.contains(c));
        for (int i = 0; i < fitted.size(); ++i)
            m_table->setColumnWidth(shown[i], fitted[i]);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            fit();
        return false;
    }

private:
    QTableView *m_table;
    QList<int> m_minimum;
    QList<int> m_ideal;
    QList<int> m_givingWay;
    QList<int> m_whole;
};

} // namespace

void keepFitted(QTableView *table, QList<int> minimum, QList<int> ideal, bool followModel, QList<int> givingWay,
                QList<int> whole)
{
    new Fitter(table, std::move(minimum), std::move(ideal), followModel, std::move(givingWay), std::move(whole));
}

void refit(QTableView *table)
{
    // The fitter is the table's child of that name (it has no meta-object of its own).
    if (QObject *fitter = table->findChild<QObject *>(QStringLiteral("columnFit"), Qt::FindDirectChildrenOnly))
        static_cast<Fitter *>(fitter)->fit();
}

} // namespace ColumnFit
