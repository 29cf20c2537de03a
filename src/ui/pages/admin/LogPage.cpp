/*
 * Shows the request log as a filterable table, with a detail sheet for one call and a confirmation
 * before clearing. LogPageModel holds the filters, the search, the selection, the shown call and
 * the pending confirmation. The page forwards user input to it and redraws on changed, while
 * shownChanged and confirmClearChanged open or close the sheet and the dialog. During redraw,
 * m_drawing keeps the table's own selection signals from reaching the model. The table is refilled
 * only when the row list differs from m_shownRows.
 */
#include "ui/pages/admin/LogPage.h"

#include "ui/widgets/ColumnFit.h"
#include "ui/widgets/FlowLayout.h"

#include "core/gateway/ApiCallText.h"
#include "core/service/RequestLog.h"
#include "ui/pages/admin/AdminStyle.h"
#include "ui/widgets/Layouts.h"
#include "ui/widgets/ApiCallDetail.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/TextClipboard.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The indices follow the header labels in order and index both width lists below. The time
// column's item also carries the entry's id in UserRole, which the selection and double-click
// handlers read back.
enum LogColumn { timeColumn, clientColumn, titleColumn, detailColumn, priorityColumn, statusColumn, durationColumn };

} // namespace

// With no clipboard given, the system clipboard is used, so m_clipboard is never null for the
// detail sheet.
LogPage::LogPage(RequestLog *log, TextClipboard *clipboard, QWidget *parent)
    : QWidget(parent)
    , m_log(log)
    , m_model(new LogPageModel(log, this))
    , m_clipboard(clipboard ? clipboard : TextClipboard::system())
{
    setObjectName(QStringLiteral("logPage"));
    // On the text background, like the other administration pages.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto *layout = new QVBoxLayout(this);
    // Titled and kept off the window's edges, like the other administration pages.
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    auto *title = AdminStyle::title(QStringLiteral("Protokoll"), this);
    title->setContentsMargins(10, 16, 10, 0);
    layout->addWidget(title);

    auto *bar = new QWidget(this);
    auto *bl = new QHBoxLayout(bar);
    bl->setContentsMargins(10, 10, 10, 10);
    auto *appLabel = new QLabel(QStringLiteral("Anwendung"), bar);
    m_app = new QComboBox(bar);
    m_app->setObjectName(QStringLiteral("app"));
    m_app->setAccessibleName(QStringLiteral("Anwendung"));
    m_app->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // As wide as a name, not as the longest a client gave itself (its list shows it whole).
    m_app->setMaximumWidth(320);
    appLabel->setBuddy(m_app);
    auto *kindLabel = new QLabel(QStringLiteral("Aufgabe"), bar);
    m_kind = new QComboBox(bar);
    m_kind->setObjectName(QStringLiteral("kind"));
    m_kind->setAccessibleName(QStringLiteral("Aufgabe"));
    m_kind->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_kind->addItems(LogPageModel::kinds());
    kindLabel->setBuddy(m_kind);
    m_search = new QLineEdit(bar);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("Zweck, Label, Inhalt …"));
    m_search->setAccessibleName(QStringLiteral("Suche"));
    m_search->setClearButtonEnabled(true);
    // As wide as its placeholder needs, at most 220; where the page is narrow
    // the filters go on a second line rather than cut it.
    m_search->setFixedWidth(std::min(220, m_search->fontMetrics().horizontalAdvance(m_search->placeholderText()) + 48));
    m_count = AdminStyle::caption(QString(), ViewStyle::Tint::secondary, bar);
    m_count->setObjectName(QStringLiteral("count"));
    m_count->setWordWrap(false);
    m_clear = new QPushButton(QStringLiteral("Leeren …"), bar);
    m_clear->setObjectName(QStringLiteral("clear"));
    m_clear->setAccessibleName(m_clear->text());
    auto *filters = new QWidget(bar);
    // The flow layout wraps its items onto a new line when the bar is narrow, keeping 8 pixels
    // between them.
    auto *flow = new FlowLayout(filters, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    // Each label is put in one widget with its combo, so the flow layout can never split a caption
    // from its field across lines.
    for (const auto &[label, field] : {std::pair<QWidget *, QWidget *>{appLabel, m_app}, {kindLabel, m_kind}}) {
        auto *pair = new QWidget(filters);
        auto *pl = new QHBoxLayout(pair);
        pl->setContentsMargins(0, 0, 0, 0);
        pl->addWidget(label);
        pl->addWidget(field);
        flow->addWidget(pair);
    }
    flow->addWidget(m_search);
    bl->addWidget(filters, 1);
    bl->addWidget(m_count);
    bl->addWidget(m_clear);
    layout->addWidget(bar);
    layout->addWidget(Layouts::divider(this));

    m_table = new QTableWidget(0, 7, this);
    m_table->setObjectName(QStringLiteral("log"));
    m_table->setAccessibleName(QStringLiteral("Protokoll"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Zeit"), QStringLiteral("Anwendung"), QStringLiteral("Zweck"),
                                        QStringLiteral("Details"), QStringLiteral("P"), QStringLiteral("Status"),
                                        QStringLiteral("Dauer")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setMinimumSectionSize(30);
    // The columns share the whole width by their texts: a short purpose leaves
    // its room to long details, and no text is cut beside free room. The time,
    // the priority, the status and the duration are short and always show whole.
    ColumnFit::keepFitted(m_table, {120, 80, 90, 140, 24, 60, 60}, {130, 110, 150, 220, 30, 70, 60}, false, {},
                          {timeColumn, priorityColumn, statusColumn, durationColumn});
    layout->addWidget(m_table, 1);

    // activated fires only on user choice, so redraw's setCurrentIndex calls do not reach the
    // model.
    connect(m_app, &QComboBox::activated, this, [this](int index) { m_model->setApp(m_app->itemText(index)); });
    connect(m_kind, &QComboBox::activated, this, [this](int index) { m_model->setFilter(m_kind->itemText(index)); });
    // textEdited, unlike textChanged, ignores redraw's setText, so the search does not loop back
    // into the model.
    connect(m_search, &QLineEdit::textEdited, m_model, &LogPageModel::setSearch);
    connect(m_clear, &QPushButton::clicked, m_model, &LogPageModel::askClear);
    // Selection changes made by redraw are ignored through m_drawing. A user selection passes the
    // id from the time column of the first selected item's row, or nullopt when nothing is
    // selected.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        if (m_drawing)
            return;
        const QList<QTableWidgetItem *> items = m_table->selectedItems();
        m_model->select(items.isEmpty() ? std::nullopt
                                        : std::optional<QUuid>(m_table->item(items.first()->row(), timeColumn)
                                                                   ->data(Qt::UserRole)
                                                                   .toUuid()));
    });
    // A double-click opens the call by the id stored in its time cell, whichever column was
    // clicked.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        m_model->open(m_table->item(row, timeColumn)->data(Qt::UserRole).toUuid());
    });
    connect(m_model, &LogPageModel::changed, this, &LogPage::redraw);
    connect(m_model, &LogPageModel::shownChanged, this, &LogPage::showDetail);
    connect(m_model, &LogPageModel::confirmClearChanged, this, &LogPage::showConfirmation);
    redraw();
}

void LogPage::redraw()
{
    m_drawing = true;
    // The application choices: "Alle" and the clients of the whole log; a
    // chosen application that left the log shows no choice.
    QStringList apps{LogPageModel::all};
    apps += m_model->clientNames();
    QStringList shownApps;
    for (int i = 0; i < m_app->count(); ++i)
        shownApps << m_app->itemText(i);
    if (shownApps != apps) {
        m_app->clear();
        m_app->addItems(apps);
    }
    m_app->setCurrentIndex(int(apps.indexOf(m_model->app())));
    m_kind->setCurrentIndex(int(LogPageModel::kinds().indexOf(m_model->filter())));
    if (m_search->text() != m_model->search())
        m_search->setText(m_model->search());

    const QList<LogEntry> rows = m_model->rows();
    m_count->setText(m_model->countText());
    m_clear->setEnabled(m_model->canClear());
    // The table is refilled only when the rows differ from those last drawn, but the selection is
    // matched against the rows on every redraw.
    if (rows != m_shownRows) {
        fillTable(rows);
        m_shownRows = rows;
    }
    // The loop finds the row whose id equals the model's selection; -1 means the selected entry is
    // not among the filtered rows.
    int selected = -1;
    for (int r = 0; r < rows.size(); ++r)
        if (m_model->selection() == rows[r].id)
            selected = r;
    // selectRow runs only when the current row differs or nothing is selected, so an unchanged
    // selection is not set again.
    if (selected < 0)
        m_table->clearSelection();
    else if (m_table->currentRow() != selected || m_table->selectedItems().isEmpty())
        m_table->selectRow(selected);
    m_drawing = false;
}

void LogPage::fillTable(const QList<LogEntry> &rows)
{
    m_table->clearContents();
    m_table->setRowCount(int(rows.size()));
    const QFont digits = AdminStyle::mono(12);
    for (int r = 0; r < rows.size(); ++r) {
        const LogEntry &e = rows[r];
        auto *time = new QTableWidgetItem(LogPageModel::timeText(e));
        time->setData(Qt::UserRole, e.id);
        time->setFont(digits);
        m_table->setItem(r, timeColumn, time);
        m_table->setItem(r, clientColumn, new QTableWidgetItem(e.client));
        auto *title = new QTableWidgetItem(e.title());
        // Colours are resolved from the palette when the item is made and stored in it, so a
        // palette change needs a refill; changeEvent forces one.
        title->setForeground(ViewStyle::color(palette(), LogPageModel::titleTone(e)));
        title->setToolTip(LogPageModel::titleHelp(e));
        m_table->setItem(r, titleColumn, title);
        const QString detailText = ApiCallText::shownDetail(e.detail);
        auto *detail = new QTableWidgetItem(detailText);
        detail->setToolTip(detailText);
        m_table->setItem(r, detailColumn, detail);
        auto *priority = new QTableWidgetItem(LogPageModel::priorityText(e));
        priority->setFont(digits);
        m_table->setItem(r, priorityColumn, priority);
        const LogPageModel::StatusCell cell = LogPageModel::statusCell(e);
        auto *status = new QTableWidgetItem(cell.text);
        status->setForeground(ViewStyle::color(palette(), cell.tone));
        if (cell.caption) {
            QFont small = status->font();
            small.setPixelSize(11);
            status->setFont(small);
        }
        // A running call shows an indeterminate bar, since the range is 0 to 0, instead of text.
        // The item keeps an accessible text so the cell still names its state.
        if (cell.progress) {
            status->setText(QString());
            status->setData(Qt::AccessibleTextRole, QStringLiteral("rechnet"));
            auto *busy = new QProgressBar(m_table);
            busy->setRange(0, 0);
            busy->setTextVisible(false);
            busy->setMaximumHeight(8);
            busy->setAccessibleName(QStringLiteral("rechnet"));
            m_table->setCellWidget(r, statusColumn, busy);
        }
        m_table->setItem(r, statusColumn, status);
        auto *duration = new QTableWidgetItem(LogPageModel::durationText(e));
        duration->setFont(digits);
        duration->setToolTip(m_model->durationHelp(e));
        m_table->setItem(r, durationColumn, duration);
    }
    // The columns are refitted after each refill, so their widths follow the new texts.
    ColumnFit::refit(m_table);
}

void LogPage::showDetail()
{
    // An open sheet is disconnected from the page and closed before any new one, and m_detail is
    // cleared right away.
    if (m_detail) {
        m_detail->disconnect(this);
        m_detail->close();
        m_detail = nullptr;
    }
    const std::optional<ShownCall> shown = m_model->shown();
    // Nothing opens when no call is shown or once the log is gone. The sheet's close callback
    // clears m_detail and tells the model that the call closed.
    if (!shown || !m_log)
        return;
    auto *detail = new ApiCallDetail(m_log.data(), shown->id, m_clipboard, this);
    m_detail = detail;
    detail->openSheet(this, [this] {
        m_detail = nullptr;
        m_model->closeShown();
    });
}

void LogPage::showConfirmation()
{
    // When the model no longer asks for confirmation, any open dialog is closed. Otherwise a
    // dialog opens whose two buttons report yes or no back to the model.
    if (!m_model->confirmClear()) {
        if (m_clearDialog)
            m_clearDialog->close();
        return;
    }
    m_clearDialog = ConfirmDialog::open(
        this, QStringLiteral("clearLog"), LogPageModel::clearTitle(), LogPageModel::clearMessage(),
        QStringLiteral("Löschen"), [this] { m_model->answerClear(true); }, [this] { m_model->answerClear(false); });
}

void LogPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Change events can arrive while the constructor is still building, before the table exists,
    // so nothing is redrawn then.
    if (!m_table)
        return;  // still being built
    if (event->type() == QEvent::PaletteChange) {
        // Resetting m_shownRows makes the next redraw refill every cell, so the stored colours are
        // taken from the new palette.
        m_shownRows.reset();  // the colours of the cells follow the palette
        redraw();
    }
}

LogPage::~LogPage() = default;

ApiCallDetail *LogPage::detail() const { return m_detail; }
QMessageBox *LogPage::clearDialog() const { return m_clearDialog; }
