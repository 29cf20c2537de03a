/*
 * Builds one widget row for a caller group from the panel's traffic figures: a name line with the
 * caller in bold (unless the row continues a caller already named above), a purpose line, and a
 * wrapping strip of figures. The static helpers turn an ApiGroup into the texts the row shows, so
 * the panel can compare them with the rows on screen without building widgets. withCurrentShare
 * should be applied before a group is shown or compared, so that a configured client's line
 * carries its present priority. The constructor reads Place only while it builds the row and keeps
 * just a copy of the group.
 */
#include "ui/pages/apidocs/ApiGroupRow.h"

#include "core/gateway/ApiCallText.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/FlowLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Copies the base font and multiplies its point size, e.g. 12 pt × 0.75 = 9 pt for badges and
// shares.
QFont scaled(const QFont &base, double factor)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * factor);
    return f;
}

// Sets the colour through the label's own palette, so it follows a palette role instead of a style
// sheet.
void tint(QLabel *label, const QColor &color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

} // namespace

// No priority, or 100 and above, means no limit worth showing, so the text is empty; 40 gives "≤
// 40 %". Callers test this text for emptiness before they build a share label.
QString ApiGroupRow::priorityText(const std::optional<qint64> &priority)
{
    if (!priority || *priority >= 100)
        return {};
    return QStringLiteral("≤ ") + QString::number(*priority) + QStringLiteral(" %");
}

// The group is taken by value, so the caller's copy keeps its logged priority. Only the first
// client whose logged name equals the group's caller counts. A client without maxPriority clears
// the share, and a caller matching no client keeps the priority it was logged with.
ApiGroup ApiGroupRow::withCurrentShare(ApiGroup group, const QList<AppClient> &clients)
{
    if (group.wrongKey)
        return group;
    for (const AppClient &client : clients) {
        if (loggedClientName(client.name) == group.client) {
            group.priority = client.maxPriority ? std::optional<qint64>(*client.maxPriority) : std::nullopt;
            break;
        }
    }
    return group;
}

QString ApiGroupRow::priorityHelp(qint64 priority)
{
    return QStringLiteral("Rechenzeit höchstens ") + QString::number(priority)
        + QStringLiteral(" % – dazwischen wird gedrosselt");
}

// Nine texts in the order the row shows them. The panel joins them to detect changes. The waiting
// count and "gedrosselt" are joined with no gap, e.g. 3 waiting and throttled gives "3gedrosselt".
QStringList ApiGroupRow::texts(const ApiGroup &group, bool known)
{
    return {group.client,
            group.purpose.value_or(QString()),
            !known && !group.wrongKey ? QStringLiteral("ohne Schlüssel") : QString(),
            priorityText(group.priority),
            QString::number(group.running),
            QString::number(group.waiting) + (group.throttled ? QStringLiteral("gedrosselt") : QString()),
            ApiCallText::perMinute(group.count),
            QString::number(group.rejected),
            meanText(group)};
}

// Examples: purpose "notiz.summary" gives "Zweck: notiz.summary"; no purpose on a caller with
// several lines gives "ohne Zweck"; no purpose on a caller's only line gives an empty text, and
// the constructor then adds no purpose line.
QString ApiGroupRow::purposeText(const ApiGroup &group, bool alone)
{
    if (group.wrongKey)
        return group.purpose.value_or(QString());
    if (group.purpose)
        return QStringLiteral("Zweck: ") + *group.purpose;
    return alone ? QString() : QStringLiteral("ohne Zweck");
}

// Mean of the computed calls, e.g. a total of 3.0 over 2 calls gives "1.5 s". With no computed
// call the text is empty, which also keeps the division from running with a zero count.
QString ApiGroupRow::meanText(const ApiGroup &group)
{
    if (group.computeCount < 1)
        return {};
    // With a point whatever the language, as the calls per minute beside it.
    return ApiCallText::fixed(group.computeTotal / double(group.computeCount), 1) + QStringLiteral(" s");
}

// Rows are stacked top to bottom: the name line (only when place.first is null), the purpose line
// (only when purposeText is not empty), then the figures.
ApiGroupRow::ApiGroupRow(const ApiGroup &group, bool known, Place place, QWidget *parent) : QWidget(parent), m_group(group)
{
    setAccessibleName(group.client + (group.purpose ? QStringLiteral(" · ") + *group.purpose : QString()));
    const QString purposeLine = purposeText(group, place.alone);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(3);

    // A caller refused for a wrong key did send one: no "ohne Schlüssel" for it.
    const auto keyless = [known](const ApiGroup &line) { return !known && !line.wrongKey; };
    const auto addBadge = [this](QHBoxLayout *row) {
        auto *badge = new QLabel(QStringLiteral("ohne Schlüssel"), this);
        badge->setObjectName(QStringLiteral("badge"));
        badge->setFont(scaled(font(), 0.75));
        badge->setStyleSheet(QStringLiteral("color: #ff9500; background: rgba(255,149,0,0.12); border-radius: 7px; "
                                            "padding: 0 5px;"));
        row->addWidget(badge);
    };
    // Dereferences group.priority. Both call sites first check that priorityText is not empty,
    // which holds only when a priority is set.
    const auto addPriority = [this, &group](QHBoxLayout *row) {
        const QString priority = priorityText(group.priority);
        auto *share = new QLabel(priority, this);
        share->setObjectName(QStringLiteral("priority"));
        QFont digits = scaled(font(), 0.75);
        share->setFont(digits);
        tint(share, palette().color(QPalette::PlaceholderText));
        share->setToolTip(priorityHelp(*group.priority));
        share->setAccessibleName(priority);
        share->setAccessibleDescription(priorityHelp(*group.priority));
        row->addWidget(share);
    };

    // A null place.first means this row is the caller's first and must name it.
    if (!place.first) {
        auto *first = new QHBoxLayout;
        first->setSpacing(6);
        // Long names and purposes end in "…" inside the panel's width.
        auto *name = new ClampedLabel(group.client, 1, this);
        name->setObjectName(QStringLiteral("client"));
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        first->addWidget(name);
        if (keyless(group))
            addBadge(first);
        first->addStretch(1);
        if (!priorityText(group.priority).isEmpty())
            addPriority(first);
        column->addLayout(first);
    }

    if (!purposeLine.isEmpty()) {
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        auto *purpose = new ClampedLabel(purposeLine, 1, this);
        purpose->setObjectName(QStringLiteral("purpose"));
        purpose->setFont(scaled(font(), 0.85));
        tint(purpose, palette().color(QPalette::PlaceholderText));
        line->addWidget(purpose, 1);
        // Under the caller's name a line says only where it differs from the first.
        if (place.first) {
            if (keyless(group) && !keyless(*place.first))
                addBadge(line);
            // The share is repeated only when its text differs from the first line's, e.g. "≤ 40
            // %" under "≤ 40 %" is left out, while "≤ 20 %" under "≤ 40 %" is shown.
            if (!priorityText(group.priority).isEmpty() && priorityText(group.priority) != priorityText(place.first->priority))
                addPriority(line);
        }
        column->addLayout(line);
    }

    // The figures wrap onto a second line where the panel is narrow.
    auto *figureBox = new QWidget(this);
    auto *figures = new FlowLayout(figureBox, 10);
    // Running and waiting counts above zero are drawn in the primary text colour so that activity
    // stands out; zero stays secondary.
    figures->addWidget(stat(QString::number(group.running), group.running > 0, QStringLiteral("rechnen"), "running"));
    figures->addWidget(stat(QString::number(group.waiting), group.waiting > 0,
                            group.throttled ? QStringLiteral("gedrosselt") : QStringLiteral("warten"), "waiting"));
    figures->addWidget(stat(ApiCallText::perMinute(group.count), false, QStringLiteral("/ min"), "perMinute"));
    // The rejected and mean figures appear only when there is something to report, so a quiet
    // caller shows just three figures.
    if (group.rejected >= 1) {
        const QColor red(0xff, 0x3b, 0x30);
        figures->addWidget(stat(QString::number(group.rejected), false, QStringLiteral("abgewiesen"), "rejected", &red));
    }
    if (group.computeCount >= 1)
        figures->addWidget(stat(meanText(group), false, QStringLiteral("Ø"), "mean"));
    column->addWidget(figureBox);
}

// The box gets `name` as its object name and "number label" as its accessible name, e.g. "3
// rechnen". An explicit numberColor wins over the highlighted/secondary choice. The label is the
// placeholder colour at 70% opacity.
QWidget *ApiGroupRow::stat(const QString &number, bool highlighted, const QString &label, const char *name,
                           const QColor *numberColor)
{
    auto *box = new QWidget(this);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(number + u' ' + label);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    auto *value = new QLabel(number, box);
    value->setObjectName(QStringLiteral("number"));
    QFont digits = scaled(font(), 0.85);
    value->setFont(digits);
    tint(value, numberColor ? *numberColor
                            : palette().color(highlighted ? QPalette::WindowText : QPalette::PlaceholderText));
    auto *text = new QLabel(label, box);
    text->setObjectName(QStringLiteral("label"));
    text->setFont(scaled(font(), 0.85));
    QColor tertiary = palette().color(QPalette::PlaceholderText);
    tertiary.setAlphaF(0.7);
    tint(text, tertiary);
    row->addWidget(value);
    row->addWidget(text);
    return box;
}
