/*
 * Shows the traffic model as a scrolling panel with three sections: callers, running calls and
 * finished calls. Each model change triggers rebuild, but rebuild recreates rows only when their
 * text, gathered by shownRows, differs from what is on screen. Clicks go to the model (askClear,
 * showFullLog, open). The model answers through signals, which open the confirmation dialog and
 * the call detail. Showing and hiding the panel start and stop the model's timer, so it refreshes
 * only while visible.
 */
#include "ui/pages/apidocs/ApiPanel.h"
#include "ui/widgets/ButtonGaps.h"
#include "ui/widgets/WindowFormat.h"

#include "core/config/Settings.h"
#include "core/service/RequestLog.h"
#include "core/service/RequestLog.h"
#include "ui/widgets/ApiCallDetail.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/pages/apidocs/ApiCallRow.h"
#include "ui/pages/apidocs/ApiGroupRow.h"
#include "ui/widgets/TextClipboard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Caption font: 85% of the base size at the given weight, e.g. 12 pt becomes 10.2 pt.
QFont caption(const QFont &base, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * 0.85);
    f.setWeight(weight);
    return f;
}

void tintLabel(QLabel *label, const QColor &color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// A flat button styled as a link, with the padding from ButtonGaps and a dimmer colour while
// disabled.
QPushButton *linkButton(const QString &text, QWidget *parent, const char *name)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    button->setFont(caption(parent->font()));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; %1 color: palette(link); text-align: left; }"
                                         "QPushButton:disabled { color: palette(mid); }")
                              .arg(ButtonGaps::sheetPadding()));
    return button;
}

// Removes every widget and layout item below `layout`. A widget leaves the
// screen at once: out of the layout but still shown it would stay where it
// was, under the new rows, and take their clicks until it is deleted.
void clear(QLayout *layout)
{
    // takeAt(0) returns null once the layout is empty, which ends the loop. A nested layout is
    // emptied first and then deleted as its own item.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        else if (QLayout *inner = item->layout())
            clear(inner);
        delete item;
    }
}

} // namespace

// Keeps the request log guarded so that showDetail can let the detail read it directly.
ApiPanel::ApiPanel(const WindowPieces &pieces, QWidget *parent)
    : QWidget(parent), m_model(new ApiPanelModel(pieces, {}, this)), m_clipboard(TextClipboard::system()),
      m_log(pieces.requestLog)
{
    setUp();
}

// m_log stays null here, so the detail reads through the model's log and clock.
ApiPanel::ApiPanel(ApiPanelModel *model, TextClipboard *clipboard, QWidget *parent)
    : QWidget(parent), m_model(model), m_clipboard(clipboard)
{
    setUp();
}

// Every widget that rebuild touches (summary, clear button, the three lists) is created before the
// model signals are connected and the first rebuild runs.
void ApiPanel::setUp()
{
    setAccessibleName(QStringLiteral("API"));
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows shorten their texts to the column: it scrolls up and down only.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(18);
    // Rows added after the panel is shown grow the scrolled content at once.
    column->setSizeConstraint(QLayout::SetMinimumSize);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("API"), body);
    QFont headline = font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    m_summary = new QLabel(body);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setFont(caption(font(), QFont::Medium));
    tintLabel(m_summary, palette().color(QPalette::PlaceholderText));
    header->addWidget(m_summary);
    column->addLayout(header);

    // Adds a section below those already added and returns its empty list for rows. The call order
    // therefore fixes the order on screen: "Wer gerade", "Laufend", "Zuletzt fertig", then the
    // full-log button.
    auto section = [this, body, column](const QString &name, QPushButton *button) {
        auto *box = new QVBoxLayout;
        box->setSpacing(8);
        auto *head = new QHBoxLayout;
        auto *label = new QLabel(name, body);
        label->setFont(caption(font(), QFont::DemiBold));
        tintLabel(label, palette().color(QPalette::PlaceholderText));
        head->addWidget(label);
        head->addStretch(1);
        if (button)
            head->addWidget(button);
        box->addLayout(head);
        auto *list = new QVBoxLayout;
        list->setSpacing(6);
        box->addLayout(list);
        column->addLayout(box);
        return list;
    };
    m_clear = linkButton(QStringLiteral("Leeren"), body, "clear");
    m_clear->setToolTip(QStringLiteral("Alle fertigen Anfragen aus dem Protokoll löschen"));
    m_clear->setAccessibleDescription(m_clear->toolTip());
    // The click only asks the model. The dialog opens when the model reports confirmClearChanged.
    connect(m_clear, &QPushButton::clicked, m_model, &ApiPanelModel::askClear);
    m_groups = section(QStringLiteral("Wer gerade"), nullptr);
    m_running = section(QStringLiteral("Laufend"), nullptr);
    m_finished = section(QStringLiteral("Zuletzt fertig"), m_clear);
    m_fullLog = linkButton(QStringLiteral("Ganzes Protokoll …"), body, "fullLog");
    connect(m_fullLog, &QPushButton::clicked, m_model, &ApiPanelModel::showFullLog);
    column->addWidget(m_fullLog, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(body);
    m_body = body;

    connect(m_model, &ApiPanelModel::changed, this, &ApiPanel::rebuild);
    connect(m_model, &ApiPanelModel::confirmClearChanged, this, &ApiPanel::showConfirmation);
    connect(m_model, &ApiPanelModel::shownChanged, this, &ApiPanel::showDetail);
    // m_shownRows starts as one entry, while shownRows always holds at least the two list marks,
    // so this first rebuild always builds rows.
    rebuild();
}

void ApiPanel::showEvent(QShowEvent *event)
{
    // The model refreshes at once on showing, so the panel is current before the first tick of the
    // timer.
    QWidget::showEvent(event);
    m_model->start();
}

void ApiPanel::hideEvent(QHideEvent *event)
{
    // Stopped before the base handler, so no tick rebuilds a panel that is being hidden.
    m_model->stop();
    QWidget::hideEvent(event);
}

QStringList ApiPanel::shownRows() const
{
    // It must apply the same withCurrentShare and known-client checks as rebuild. Otherwise a
    // change of a client's share in the settings would not count as a change.
    const ApiCallText::PanelLists &lists = m_model->lists();
    const QList<AppClient> clients = Settings::clients();
    QStringList rows;
    for (const QList<ApiGroup> &lines : ApiGroup::byClient(lists.groups))
        for (const ApiGroup &group : lines)
            rows << ApiGroupRow::texts(ApiGroupRow::withCurrentShare(group, clients),
                                       ApiCallText::isKnownClient(group.client, clients))
                        .join(u'\x1f')
                        + ApiGroupRow::purposeText(group, lines.size() == 1);
    for (const QList<LogEntry> *entries : {&lists.running, &lists.finished}) {
        // A mark before each call list, so a call that moves from running to finished changes the
        // result even when its own texts do not.
        rows << QStringLiteral("\x1e");
        for (const LogEntry &entry : *entries)
            rows << entry.id.toString() + entry.title() + ApiCallText::stateText(entry)
                        + ApiCallText::timeText(entry, m_model->now(), WindowFormat::locale()) + ApiCallText::subtitle(entry);
    }
    return rows;
}

void ApiPanel::rebuild()
{
    const ApiCallText::PanelLists &lists = m_model->lists();
    // The summary and the clear button are updated on every refresh, even when the rows are kept.
    m_summary->setText(m_model->summary());
    m_summary->setAccessibleName(m_model->summary());
    m_clear->setEnabled(lists.canClear);
    // The rows are made anew only when what they show changed: the model
    // refreshes every second.
    QStringList rows = shownRows();
    if (rows == m_shownRows)
        return;
    m_shownRows = std::move(rows);

    // The placeholder line a section shows when its list is empty.
    auto empty = [this](QVBoxLayout *list, const char *text) {
        auto *label = new QLabel(QString::fromUtf8(text), m_body);
        label->setObjectName(QStringLiteral("empty"));
        label->setFont(caption(font()));
        QColor tertiary = palette().color(QPalette::PlaceholderText);
        tertiary.setAlphaF(0.7);
        tintLabel(label, tertiary);
        list->addWidget(label);
    };

    clear(m_groups);
    if (lists.groups.isEmpty()) {
        empty(m_groups, "In den letzten zehn Minuten kam nichts.");
    } else {
        // Read once for this build. The first line of each caller is also adjusted once, and later
        // lines point to that copy through Place.
        const QList<AppClient> clients = Settings::clients();  // read once per build
        // Each caller once, its purposes under its name; a line between callers.
        const QList<QList<ApiGroup>> callers = ApiGroup::byClient(lists.groups);
        for (qsizetype i = 0; i < callers.size(); ++i) {
            const bool known = ApiCallText::isKnownClient(callers[i].first().client, clients);
            const ApiGroup first = ApiGroupRow::withCurrentShare(callers[i].first(), clients);
            for (qsizetype j = 0; j < callers[i].size(); ++j) {
                // The pointer to `first` stays valid only for this caller's iteration. That is
                // enough because ApiGroupRow reads Place only in its constructor. A caller is
                // alone when it has exactly one line.
                const ApiGroupRow::Place place{j == 0 ? nullptr : &first, callers[i].size() == 1};
                m_groups->addWidget(new ApiGroupRow(j == 0 ? first : ApiGroupRow::withCurrentShare(callers[i][j], clients),
                                                    known, place, m_body));
            }
            // Separators go only between callers, never after the last one.
            if (i + 1 < callers.size()) {
                auto *line = new QFrame(m_body);
                line->setFrameShape(QFrame::HLine);
                line->setFrameShadow(QFrame::Plain);
                line->setStyleSheet(QStringLiteral("color: rgba(127,127,127,0.25);"));
                m_groups->addWidget(line);
            }
        }
    }

    // Each call row forwards its click to the model's open, which in turn leads to showDetail.
    auto calls = [this, &empty](QVBoxLayout *list, const QList<LogEntry> &entries, const char *none) {
        clear(list);
        if (entries.isEmpty()) {
            empty(list, none);
            return;
        }
        for (const LogEntry &entry : entries) {
            auto *row = new ApiCallRow(entry, m_model->now(), m_body);
            connect(row, &ApiCallRow::openCall, m_model, &ApiPanelModel::open);
            list->addWidget(row);
        }
    };
    calls(m_running, lists.running, "Gerade läuft nichts.");
    calls(m_finished, lists.finished, "Noch nichts.");
}

void ApiPanel::showConfirmation()
{
    // When the model is no longer asking, a dialog that is still open is closed. The guarded
    // pointer is null once the dialog is gone.
    if (!m_model->confirmClear()) {
        if (m_clearDialog)
            m_clearDialog->close();
        return;
    }
    // Both answers go to answerClear. Its confirmClearChanged signal brings the flow back here
    // with the flag cleared.
    m_clearDialog = ConfirmDialog::open(
        this, QStringLiteral("clearCalls"), QStringLiteral("Alle fertigen Anfragen löschen?"),
        QStringLiteral("Sie verschwinden aus „Zuletzt fertig“ und aus dem Protokoll. Laufende Anfragen bleiben."),
        QStringLiteral("Löschen"), [this] { m_model->answerClear(true); }, [this] { m_model->answerClear(false); });
}

void ApiPanel::showDetail()
{
    // At most one detail per panel: the old one has its connections to this panel cut and is
    // closed before a new one is made.
    if (m_detail) {
        m_detail->disconnect(this);
        m_detail->close();
        m_detail = nullptr;
    }
    const std::optional<ShownCall> shown = m_model->shown();
    if (!shown)
        return;
    // With a request log the detail reads it directly. Otherwise it reads through the model and
    // gets the model's clock.
    ApiCallDetail *detail = m_log ? new ApiCallDetail(m_log.data(), shown->id, m_clipboard, this)
                                    : new ApiCallDetail([model = m_model] { return model->log(); }, shown->id,
                                                        m_clipboard, m_model->clock(), this);
    m_detail = detail;
    // When the sheet closes, the model forgets the shown call. The resulting shownChanged finds
    // m_detail already null and no call shown, so it only returns.
    detail->openSheet(this, [this] {
        m_detail = nullptr;
        m_model->closeShown();
    });
}
