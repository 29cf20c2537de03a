/*
 * Builds the orders side list and keeps it in step with an OrdersPanelModel: the constructor lays
 * out the header with search, a scrolling column of lines and a footer, then wires every control
 * to the model and the model's changed signal to rebuild. rebuild reuses each line widget whose
 * row and selection mark are unchanged, makes the rest, and restores scroll position and keyboard
 * focus. Lines are made only up to m_limit, which grows a slice at a time as the list nears its
 * end or the arrow keys go past it. live() feeds the model from the workspace, the job store, the
 * text tester and a minute timer. Deleting runs through the model's pending row and a confirmation
 * dialog.
 */
#include "ui/pages/orders/OrdersPanel.h"

#include "ui/widgets/ButtonGaps.h"
#include "core/service/JobActions.h"
#include "ui/widgets/FrameRules.h"
#include "core/api/text/TextTester.h"
#include "ui/widgets/Workspace.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/TextPreview.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/ClickableLine.h"
#include "ui/widgets/Layouts.h"
#include "ui/widgets/OncePerTurn.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/SymbolView.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/ViewStyle.h"

#include <QGridLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using ViewStyle::Tint;

} // namespace

OrdersPanel::OrdersPanel(OrdersPanelModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // The panel becomes the model's QObject parent, so the model is deleted together with the
    // panel.
    model->setParent(this);
    setObjectName(QStringLiteral("ordersPanel"));
    setAccessibleName(QStringLiteral("Aufträge"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header: title row and search field.
    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    m_headerLayout = headerLayout;
    // These 14 and the search row's 8 are the starting values fitSearch reckons with; it may
    // narrow them to 10 and 4 in a tight column.
    headerLayout->setContentsMargins(14, 14, 14, 14);
    headerLayout->setSpacing(10);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    QLabel *title = ViewStyle::label(QStringLiteral("Aufträge"), ViewStyle::headline(), Tint::primary, header);
    title->setMinimumWidth(0);
    titleRow->addWidget(title, 1);
    m_plus = new SymbolButton(QStringLiteral("plus-lg"), QStringLiteral("Neuer Auftrag (Strg+N)"), 13, Tint::primary, header);
    m_plus->setObjectName(QStringLiteral("newOrder"));
    m_plus->setAutoRaise(false);
    titleRow->addWidget(m_plus);
    headerLayout->addLayout(titleRow);

    auto *searchBox = new QFrame(header);
    searchBox->setObjectName(QStringLiteral("searchBox"));
    auto *searchRow = new QHBoxLayout(searchBox);
    m_searchRow = searchRow;
    searchRow->setContentsMargins(8, 6, 8, 6);
    searchRow->setSpacing(6);
    m_searchSymbol = new SymbolView(QStringLiteral("search"), 12, Tint::secondary, searchBox);
    searchRow->addWidget(m_searchSymbol);
    m_search = new QLineEdit(searchBox);
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Aufträge durchsuchen"));
    m_search->setAccessibleName(QStringLiteral("Aufträge durchsuchen"));
    // The field is see-through so the search box's grey tint shows behind the text.
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    searchRow->addWidget(m_search, 1);
    m_clear = new SymbolButton(QStringLiteral("x-circle-fill"), QStringLiteral("Suche leeren"), 12, Tint::secondary, searchBox);
    searchRow->addWidget(m_clear);
    // The selector names the box itself, so the rounded tint does not spread to the field and
    // buttons inside it.
    searchBox->setStyleSheet(QStringLiteral("QFrame#searchBox { border-radius: 8px; background: rgba(128,128,128,0.12); }"));
    headerLayout->addWidget(searchBox);
    layout->addWidget(header);
    layout->addWidget(Layouts::divider(this));

    // The lines.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A slim bar without arrows, only while the rows need more than the column's height.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(128,128,128,0.45); border-radius: 3px; min-height: 24px; margin: 1px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    // Every line, heading and empty text is a child of this widget; rebuild relies on that when it
    // asks whether the focus sits on a line.
    m_content = new QWidget(m_scroll);
    m_lines = new QVBoxLayout(m_content);
    m_lines->setContentsMargins(8, 6, 8, 6);
    m_lines->setSpacing(2);
    m_scroll->setWidget(m_content);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(Layouts::divider(this));

    // Footer.
    auto *footer = new QWidget(this);
    // A plain QBoxLayout rather than a horizontal one, so fitFooter can turn it to top-to-bottom.
    auto *footerRow = new QBoxLayout(QBoxLayout::LeftToRight, footer);
    m_footerRow = footerRow;
    footerRow->setContentsMargins(16, 10, 16, 10);
    // Its text comes from the model on each rebuild ("Übersicht" or "Einzelansicht").
    m_overview = new QPushButton(footer);
    m_folder = new QPushButton(QStringLiteral("Ordner öffnen"), footer);
    for (QPushButton *button : {m_overview, m_folder}) {
        button->setFlat(true);
        button->setFont(ViewStyle::caption());
        button->setCursor(Qt::PointingHandCursor);
        // Its focus ring goes round its edge, clear of the text.
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; %1 }").arg(ButtonGaps::sheetPadding()));
    }
    footerRow->addWidget(m_overview);
    footerRow->addStretch(1);
    footerRow->addWidget(m_folder);
    layout->addWidget(footer);

    connect(m_plus, &QToolButton::clicked, m_model, &OrdersPanelModel::compose);
    // Typing goes to the model; rebuild writes the text back only when it differs, so this does
    // not loop.
    connect(m_search, &QLineEdit::textChanged, m_model, &OrdersPanelModel::setSearch);
    // Clearing goes through the model, whose changed signal makes rebuild empty the field and hide
    // this button.
    connect(m_clear, &QToolButton::clicked, this, [this] { m_model->setSearch(QString()); });
    connect(m_overview, &QPushButton::clicked, m_model, &OrdersPanelModel::toggleOverview);
    connect(m_folder, &QPushButton::clicked, m_model, &OrdersPanelModel::openFolder);
    connect(m_model, &OrdersPanelModel::changed, this, &OrdersPanel::rebuild);
    // Both scrollbar signals share one coalesced call, so a scroll that also changes the range
    // grows the list once.
    const auto grow = oncePerTurn(this, [this] { growNearEnd(); });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, grow);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, grow);
    // The first build shows whatever the model already holds.
    rebuild();
}

OrdersPanel *OrdersPanel::live(Page page, Workspace &workspace, JobActions *store, TextTester *tester, QWidget *parent)
{
    auto *model = new OrdersPanelModel(page, workspace);
    // Guarded pointers let the callbacks below skip a store or tester that has been destroyed.
    const QPointer<JobActions> held(store);
    const QPointer<TextTester> texts(tester);
    Workspace *shown = &workspace;  // outlives the window's lists
    model->onSelect = [page, shown](QUuid id) { shown->select(page, id); };
    // Text orders are deleted by the tester, all other pages by the job store with the page's job
    // kind; if the owner is gone, nothing is deleted.
    model->onDelete = [page, held, texts](QUuid id) {
        if (page == Page::text) {
            if (texts)
                texts->deleteOrder(id);
        } else if (held) {
            held->deleteOrder(id, FrameRules::jobKind(page));
        }
    };
    auto *panel = new OrdersPanel(model, parent);
    // Shared so that every copy of refresh in the connections below uses one cache, which lives as
    // long as any of them.
    auto cache = std::make_shared<OrdersPanelModel::RowCache>();
    auto refresh = [model, page, shown, held, texts, cache] {
        // setInputs emits changed only when the inputs differ, so a refresh that finds nothing new
        // costs no rebuild.
        model->setInputs(OrdersPanelModel::inputsFor(page, *shown, held.data(), cache.get(), texts.data()));
    };
    // A job's changes come in bursts (queued, started, ended within one request): one refresh for them.
    if (store)
        connect(store, &JobSource::jobsChanged, model, oncePerTurn(model, refresh));
    if (tester)
        connect(tester, &TextTester::changed, model, refresh);
    // The workspace holds the composing pages, the chosen order and the overview, all of which
    // enter the inputs.
    connect(&workspace, &Workspace::changed, model, refresh);
    // Date texts and day headings move on at midnight.
    auto *tick = new QTimer(model);
    // Once a minute, so date texts and day headings are at most a minute late after midnight.
    tick->setInterval(60 * 1000);
    connect(tick, &QTimer::timeout, model, refresh);
    tick->start();
    // Fills the model before the panel is first shown.
    refresh();
    return panel;
}

QWidget *OrdersPanel::makeRow(const OrderRow &row, bool selected, bool placeholder)
{
    auto *line = new ClickableLine(m_content);
    // rowWidget finds the placeholder by this object name, since the placeholder has no id in
    // m_built.
    line->setObjectName(placeholder ? QStringLiteral("placeholderRow") : QStringLiteral("orderRow"));
    if (selected)
        line->setBackground(Tint::brand, 0.12);
    line->setAccessibleName(TextPreview::name(row.title));
    line->setAccessibleDescription(row.meta);
    // rebuild reads this property back to learn which order the focused line belongs to.
    line->setProperty("orderID", row.id.toString());
    auto *grid = new QGridLayout(line);
    grid->setContentsMargins(10, 8, 10, 8);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(3);
    grid->setColumnStretch(0, 1);
    QFont titleFont = ViewStyle::system(13, selected ? QFont::DemiBold : QFont::Medium);
    auto *title = new ClampedLabel(row.title, 2, line);
    ViewStyle::styleLabel(title, titleFont, Tint::primary);
    // Clicks pass through the labels to the line, which handles them.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    grid->addWidget(title, 0, 0);
    // In a narrow column the second line breaks between its parts rather
    // than cutting the date: "Auftrag 0003 · 1 Version" over the date text.
    auto *meta = new ClampedLabel(row.meta, 4, line);
    meta->setSeparator(QStringLiteral(" · "));
    ViewStyle::styleLabel(meta, ViewStyle::caption(), row.metaIsError ? Tint::red : Tint::secondary);
    meta->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The second line spans both columns, while the title keeps to column 0 so the trash button
    // can take column 1.
    grid->addWidget(meta, 1, 0, 1, 2);
    // The placeholder gets no click, move or delete handlers.
    if (placeholder)
        return line;

    const QUuid id = row.id;
    line->onClick = [this, id](Qt::KeyboardModifiers) { m_model->select(id); };
    // The row is copied into the handler; askDelete marks it pending and showConfirmation then
    // asks the question.
    line->onDelete = [this, row] {
        m_model->askDelete(row);
        showConfirmation();
    };
    // The menu lives on the stack; exec returns the chosen action, or null when the menu is
    // dismissed, and only the delete item acts.
    line->onContextMenu = [this, line](const QPoint &at) {
        QMenu menu(line);
        QAction *item = menu.addAction(QStringLiteral("Auftrag löschen …"));
        if (menu.exec(at) == item && line->onDelete)
            line->onDelete();
    };
    // delta moves through every shown id, made or not: ids [a,b,c] at b with +1 selects c. The
    // target is set before selecting so a rebuild the selection sets off focuses the new line; if
    // that line exists right after, it gets focus here and the target is cleared, else the next
    // rebuild uses it.
    line->onMove = [this, id](int delta) {
        const QList<QUuid> ids = shownIDs();
        const qsizetype at = ids.indexOf(id) + delta;
        // indexOf gives -1 for a missing id, hence the separate contains check; moves past either
        // end do nothing.
        if (ids.contains(id) && at >= 0 && at < ids.size()) {
            m_focusTarget = ids.at(at);  // the focus follows the arrow
            // A move onto a line not made yet raises the limit past it: with the limit at 80,
            // reaching index 80 sets it to 160.
            if (at >= m_limit)
                m_limit = int(at) + slice;
            m_model->select(ids.at(at));
            if (QWidget *target = rowWidget(m_focusTarget)) {
                target->setFocus();
                m_focusTarget = QUuid();
            }
        }
    };
    // Only the selected line has a trash button, which is why rowDeleteButton can search for the
    // first one.
    if (selected) {
        // The selected row keeps 22 free at the right of its title for this button.
        auto *trash = new SymbolButton(QStringLiteral("trash"), QStringLiteral("Auftrag löschen"), 13, Tint::secondary, line);
        trash->setObjectName(QStringLiteral("rowDelete"));
        trash->setFixedSize(22, 22);
        // The button goes through onDelete, the same path as the context menu.
        connect(trash, &QToolButton::clicked, line, [line] { line->onDelete(); });
        grid->addWidget(trash, 0, 1, Qt::AlignRight | Qt::AlignTop);
    }
    return line;
}

void OrdersPanel::rebuild()
{
    // The focused line (also in a window that is not active) gets the focus back.
    QUuid focused = m_focusTarget;
    // Without a pending arrow target, the window's focus widget counts if it is one of the lines;
    // a focused placeholder yields a null id and is not given focus back.
    if (QWidget *line = window()->focusWidget(); focused.isNull() && line && line->parentWidget() == m_content)
        focused = QUuid(line->property("orderID").toString());
    // Emptying and refilling the layout can move the scroll position, so it is put back at the
    // end.
    const int scrolled = m_scroll->verticalScrollBar()->value();

    // Setting only on difference keeps the cursor and selection in the field while the user types.
    if (m_search->text() != m_model->search())
        m_search->setText(m_model->search());
    m_clear->setVisible(m_model->showsClearButton());
    // After the clear button's visibility is settled, since its width enters the room for the
    // hint.
    fitSearch();
    m_overview->setText(m_model->overviewButtonTitle());
    // After the new title, since the footer layout depends on the buttons' widths.
    fitFooter();
    m_overview->setToolTip(m_model->overviewButtonHelp());
    m_overview->setAccessibleDescription(m_model->overviewButtonHelp());

    // Everything leaves the layout; order lines wait to be taken again.
    QHash<QUuid, Built> before = std::exchange(m_built, {});
    QSet<QWidget *> waiting;
    for (const Built &built : std::as_const(before))
        waiting.insert(built.line);
    // Hidden and unparented at once so it leaves the column now, but deleted later: a line's own
    // handlers, such as delete via askDelete's changed signal, run rebuild while that line is
    // still on the stack.
    const auto dispose = [](QWidget *w) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    };
    // Takes every item, including the old stretch; headings, the placeholder and the empty text
    // are always made anew, only order lines in waiting may survive.
    while (QLayoutItem *item = m_lines->takeAt(0)) {
        if (QWidget *w = item->widget(); w && !waiting.contains(w))
            dispose(w);
        delete item;
    }

    auto heading = [this](const QString &text) {
        QLabel *label = ViewStyle::label(text, ViewStyle::caption(true), Tint::secondary, m_content);
        label->setContentsMargins(8, 10, 8, 4);
        m_lines->addWidget(label);
    };
    const OrdersPanelModel::Inputs &in = m_model->inputs();
    // While composing, the placeholder sits under "Heute", ahead of all orders.
    if (in.composing) {
        heading(QStringLiteral("Heute"));
        OrderRow placeholder;
        placeholder.title = QStringLiteral("Neuer Auftrag");
        placeholder.meta = QStringLiteral("noch nicht erstellt");
        m_lines->addWidget(makeRow(placeholder, true, true));
    }
    const QDate today = ViewClock::shared().now().toLocalTime().date();
    QWidget *refocus = nullptr;
    m_ids.clear();
    int placed = 0;
    for (const OrdersPanelModel::DayGroup &group : m_model->dayGroups()) {
        bool headed = false;
        for (const OrderRow &row : group.rows) {
            // Every id is recorded, also beyond the limit, so shownIDs and arrow moves see the
            // whole list.
            m_ids.append(row.id);
            if (placed >= m_limit)
                continue;
            // A heading comes only before a group's first placed line; today's is left out while
            // composing because "Heute" already heads the placeholder.
            if (!headed && !(in.composing && group.day == today))
                heading(m_model->dayTitle(group.day));
            headed = true;
            const bool selected = m_model->isSelected(row.id);
            QWidget *line = nullptr;
            // A line is reused only when its row equals the new one and its mark is the same;
            // otherwise a fresh line is made and the old one stays in waiting to be disposed.
            if (auto kept = before.find(row.id); kept != before.end() && kept->row == row && kept->selected == selected) {
                line = kept->line;
                waiting.remove(line);
            } else {
                line = makeRow(row, selected, false);
                ++m_rowsMade;
            }
            m_built.insert(row.id, {line, row, selected});
            m_lines->addWidget(line);
            ++placed;
            if (!focused.isNull() && row.id == focused)
                refocus = line;
        }
    }
    // Lines of orders that vanished, changed, or fell past the limit.
    for (QWidget *w : std::as_const(waiting))
        dispose(w);
    const QString empty = m_model->emptyText();
    if (!empty.isEmpty()) {
        QLabel *label = ViewStyle::label(empty, ViewStyle::callout(), Tint::tertiary, m_content);
        label->setObjectName(QStringLiteral("emptyText"));
        label->setContentsMargins(16, 16, 16, 16);
        label->setWordWrap(true);
        m_lines->addWidget(label);
    }
    // Keeps the lines at the top when they do not fill the column.
    m_lines->addStretch(1);
    m_scroll->verticalScrollBar()->setValue(scrolled);
    if (refocus) {
        refocus->show();  // new lines show on the next turn; focus needs it shown now
        refocus->setFocus();
    }
}

// Does nothing once all lines are made. It grows when the bar is within a page of its end: maximum
// 1000 and page step 300 grow from value 700 on. With a list shorter than the view the maximum is
// 0, so it grows again until the view is full or every line is made.
void OrdersPanel::growNearEnd()
{
    if (m_ids.size() <= m_limit)
        return;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    if (bar->value() < bar->maximum() - bar->pageStep())
        return;
    m_limit += slice;
    rebuild();
}

void OrdersPanel::resizeEvent(QResizeEvent *event)
{
    // The search box is fitted on the next turn; the footer uses the panel's own width, known now.
    QWidget::resizeEvent(event);
    // Once the layout gave the search box its new width.
    QTimer::singleShot(0, this, &OrdersPanel::fitSearch);
    fitFooter();
}

void OrdersPanel::fitFooter()
{
    // The two buttons side by side, with slimmer margins where they need
    // them ("Einzelansicht" is longer than "Übersicht"), else one above the other.
    const int buttons = m_overview->sizeHint().width() + m_footerRow->spacing() + m_folder->sizeHint().width();
    int margin = 16;
    if (width() - 2 * margin < buttons)
        margin = 8;
    const bool beside = width() - 2 * margin >= buttons;
    if (!beside)
        margin = 16;
    m_footerRow->setContentsMargins(margin, 10, margin, 10);
    m_footerRow->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // When stacked, the buttons keep their own width on the left instead of spanning the column.
    m_footerRow->setAlignment(m_overview, beside ? Qt::Alignment() : Qt::AlignLeft);
    m_footerRow->setAlignment(m_folder, beside ? Qt::Alignment() : Qt::AlignLeft);
}

void OrdersPanel::fitSearch()
{
    // Widest first: symbol and paddings as drawn; then without the symbol;
    // then with slimmer paddings around the field; then smaller letters.
    const QString hint = m_search->placeholderText();
    // The clear button's 12 plus the row's spacing of 6 count only while it is shown.
    const int clear = m_clear->isVisibleTo(this) ? 12 + 6 : 0;
    constexpr int symbol = 12 + 6;
    constexpr int fieldInsets = 2 * 2 + 2;  // the field's own inset on each side, and a pixel of air
    // Starts from the inherited font each time, so a wider column gets the full size back.
    QFont font = m_search->parentWidget()->font();
    const auto needed = [&] { return QFontMetrics(font).horizontalAdvance(hint) + fieldInsets; };
    int header = 14;
    int box = 8;
    bool withSymbol = true;
    // Width 300 with the clear button: 300 − 28 − 16 − 18 − 18 leaves 220. If the hint needs 236,
    // dropping the symbol gives 238 and it fits without smaller margins or letters.
    const auto room = [&] { return width() - 2 * header - 2 * box - clear - (withSymbol ? symbol : 0); };
    if (room() < needed())
        withSymbol = false;
    if (room() < needed()) {
        header = 10;
        box = 4;
    }
    // Shrinks in steps of half a point, no further than 9; at 9 the hint may still be cut.
    while (room() < needed() && font.pointSizeF() > 9)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    m_headerLayout->setContentsMargins(header, 14, header, 14);
    m_searchRow->setContentsMargins(box, 6, box, 6);
    m_searchSymbol->setVisible(withSymbol);
    m_search->setFont(font);
}

QWidget *OrdersPanel::rowWidget(const QUuid &id) const
{
    // A null id means the placeholder, found by its object name among the column's widgets.
    if (id.isNull()) {
        for (int i = 0; i < m_lines->count(); ++i)
            if (QWidget *w = m_lines->itemAt(i)->widget(); w && w->objectName() == QLatin1String("placeholderRow"))
                return w;
        return nullptr;
    }
    // An id without a made line yields the default Built, whose line is null.
    return m_built.value(id).line;
}

SymbolButton *OrdersPanel::rowDeleteButton() const
{
    for (int i = 0; i < m_lines->count(); ++i)
        if (QWidget *w = m_lines->itemAt(i)->widget())
            if (auto *button = w->findChild<SymbolButton *>(QStringLiteral("rowDelete")))
                return button;
    return nullptr;
}

// Follows rebuild's order and heading rule but ignores the limit, so lines not made yet appear
// too.
QStringList OrdersPanel::shownLines() const
{
    QStringList lines;
    const OrdersPanelModel::Inputs &in = m_model->inputs();
    if (in.composing)
        lines << QStringLiteral("# Heute") << QStringLiteral("Neuer Auftrag | noch nicht erstellt");
    const QDate today = ViewClock::shared().now().toLocalTime().date();
    for (const OrdersPanelModel::DayGroup &group : m_model->dayGroups()) {
        if (!(in.composing && group.day == today))
            lines.append(QStringLiteral("# ") + m_model->dayTitle(group.day));
        for (const OrderRow &row : group.rows)
            lines.append(row.title + QStringLiteral(" | ") + row.meta);
    }
    if (const QString empty = m_model->emptyText(); !empty.isEmpty())
        lines.append(empty);
    return lines;
}

void OrdersPanel::showConfirmation()
{
    // Does nothing unless the model holds a pending row.
    if (!m_model->pendingDelete())
        return;
    // A dialog still open is discarded before the new one opens.
    if (m_confirmation)
        m_confirmation->deleteLater();
    // Any way of closing it ends the question; only the action deletes.
    m_confirmation = ConfirmDialog::open(
        this, QStringLiteral("orderDeleteConfirmation"), m_model->deleteTitle(), OrdersPanelModel::deleteMessage(),
        OrdersPanelModel::deleteAction(), [this] { m_model->confirmDelete(); }, [this] { m_model->cancelDelete(); });
}
