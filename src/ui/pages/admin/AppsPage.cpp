/*
 * Builds the administration page for client applications: a header text, a table whose cells are
 * all widgets, two service-wide switches and a button bar, kept in step with an AppsPageModel. The
 * constructor assembles the parts top to bottom. It connects the model's rowsChanged to
 * rebuildRows, which recreates every cell widget, and changed to redraw, which refreshes texts,
 * selection, switches and buttons in place. Widget signals go back to the model as actions.
 * m_drawing is set while the page writes into its own widgets, so the selection and checkbox
 * handlers do not send those changes back to the model. fitColumns sizes the columns after each
 * redraw and on every viewport resize.
 */
#include "ui/pages/admin/AppsPage.h"

#include "ui/widgets/ButtonGaps.h"
#include "core/service/RequestLog.h"
#include "ui/pages/admin/AdminStyle.h"
#include "ui/widgets/CellWidgetTable.h"
#include "ui/widgets/Layouts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Indices match the five header labels set in makeTable, and fitColumns indexes its least[] array
// by them, so any reordering must be made in both places.
enum Column { nameColumn, keyColumn, lastColumn, countColumn, shareColumn };

// Reads the client id that rebuildRows stores under Qt::UserRole on the row's item in the "last"
// column. Returns a null QUuid when that row has no item.
QUuid rowID(QTableWidget *table, int row)
{
    const QTableWidgetItem *item = table->item(row, lastColumn);
    return item ? item->data(Qt::UserRole).toUuid() : QUuid();
}

// A plain text cell: the label carries the text that the table shows and
// that accessibility reads (with its column's name in front).
QLabel *cellLabel(const char *name, Qt::Alignment alignment, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(AdminStyle::mono(12));
    label->setAlignment(alignment | Qt::AlignVCenter);
    // These margins are part of the label's sizeHint, which fitColumns measures, so they widen the
    // fitted columns.
    label->setContentsMargins(6, 0, 6, 0);
    // Clicks go through to the table, which selects the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// The model is created in the initializer list, before the parts are built, because their handlers
// and rebuildRows call into it.
AppsPage::AppsPage(RequestLog *log, QWidget *parent)
    : QWidget(parent), m_model(new AppsPageModel(log, this))
{
    setObjectName(QStringLiteral("appsPage"));
    // On the text background, like the other administration pages.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto *layout = new QVBoxLayout(this);
    // Titled and kept off the window's edges, like the other administration pages.
    layout->setContentsMargins(12, 12, 12, 12);
    // Spacing is zero because each section sets its own inner margins.
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    // Stretch factor 1 gives the table all the extra height.
    layout->addWidget(makeTable(), 1);
    layout->addWidget(makeSwitches());
    layout->addWidget(Layouts::divider(this));
    layout->addWidget(makeButtons());

    connect(m_model, &AppsPageModel::rowsChanged, this, &AppsPage::rebuildRows);
    connect(m_model, &AppsPageModel::changed, this, &AppsPage::redraw);
    // The model's signals only report later changes, so rows for the clients the model loaded at
    // construction are built here; rebuildRows then calls redraw.
    rebuildRows();
}

QWidget *AppsPage::makeHeader()
{
    auto *headerBox = new QWidget(this);
    auto *hb = new QVBoxLayout(headerBox);
    hb->setContentsMargins(16, 16, 16, 16);
    hb->addWidget(AdminStyle::title(QStringLiteral("Anwendungen"), headerBox));
    m_header = AdminStyle::label(QString(), ViewStyle::Tint::secondary, headerBox, 13);
    m_header->setObjectName(QStringLiteral("header"));
    hb->addWidget(m_header);
    return headerBox;
}

// The table of the applications, kept off the page's edges like the header text.
QWidget *AppsPage::makeTable()
{
    // Every cell is a widget that carries its text, so accessibility reaches them all.
    m_table = new CellWidgetTable(0, 5, this);
    m_table->setObjectName(QStringLiteral("clients"));
    m_table->setAccessibleName(QStringLiteral("Anwendungen"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Anwendung"), QStringLiteral("Schlüssel"),
                                        QStringLiteral("Zuletzt"), QStringLiteral("Anfragen"),
                                        QStringLiteral("Rechenzeit höchstens")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setSortingEnabled(false);
    QHeaderView *head = m_table->horizontalHeader();
    head->setSectionResizeMode(nameColumn, QHeaderView::Stretch);
    // The key column is as wide as a shown key (at most 360), the name takes the rest.
    m_table->viewport()->installEventFilter(this);
    // Matches the count column's floor in fitColumns' least[].
    head->setMinimumSectionSize(70);
    // Rows tall enough for the share picker.
    m_table->verticalHeader()->setDefaultSectionSize(std::max(30, QComboBox().sizeHint().height() + 4));
    // With no rows yet, keyNeed and keyLeast both equal the header hint, so most is that same
    // value and the key column is set to its header width whatever room is.
    fitColumns();
    // The table keeps the page's 16-point margin left and right, like the header text.
    auto *tableBox = new QWidget(this);
    auto *tb = new QVBoxLayout(tableBox);
    tb->setContentsMargins(16, 0, 16, 0);
    tb->addWidget(m_table);
    // While redraw selects rows itself, m_drawing makes this handler ignore the change. Otherwise
    // the top row of the first selected range is mapped to its client id, and an empty selection
    // sends nullopt to the model.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        if (m_drawing)
            return;
        const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
        m_model->select(ranges.isEmpty() ? std::nullopt : std::optional<QUuid>(rowID(m_table, ranges.first().topRow())));
    });
    return tableBox;
}

// The two switches of the whole service, with their captions.
QWidget *AppsPage::makeSwitches()
{
    auto *switches = new QWidget(this);
    auto *sw = new QVBoxLayout(switches);
    sw->setContentsMargins(16, 10, 16, 10);
    sw->setSpacing(6);
    m_allow = new QCheckBox(QStringLiteral("Anfragen ohne Schlüssel zulassen"), switches);
    m_allow->setAccessibleName(m_allow->text());
    // setChecked in redraw also emits toggled when the state changes; m_drawing stops the value
    // just read from being written back.
    connect(m_allow, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_drawing)
            m_model->setAllowWithoutKey(on);
    });
    // Left empty here; redraw fills in the text and tint, which depend on the switch state.
    m_allowCaption = AdminStyle::caption(QString(), ViewStyle::Tint::secondary, switches);
    m_allowCaption->setObjectName(QStringLiteral("allowCaption"));
    m_content = new QCheckBox(QStringLiteral("Inhalte im Protokoll festhalten (Anweisung, Eingabe, Antwort)"), switches);
    m_content->setAccessibleName(m_content->text());
    connect(m_content, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_drawing)
            m_model->setLogContent(on);
    });
    sw->addWidget(m_allow);
    sw->addWidget(m_allowCaption);
    sw->addSpacing(4);
    sw->addWidget(m_content);
    // The log caption is static, so it is set once and not touched by redraw.
    sw->addWidget(AdminStyle::caption(AppsPageModel::logCaption(), ViewStyle::Tint::secondary, switches));
    return switches;
}

// The bar of buttons below the table.
QWidget *AppsPage::makeButtons()
{
    auto *bar = new QWidget(this);
    auto *bl = new QHBoxLayout(bar);
    bl->setContentsMargins(10, 10, 10, 10);
    // The object names let button() find each button by name.
    const auto makeButton = [&](const char *name, const QString &text, const QString &symbol, const QString &help) {
        auto *b = new QPushButton(text, bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(text);
        b->setToolTip(help);
        AdminStyle::setSymbol(b, symbol);
        return b;
    };
    m_add = makeButton("add", QStringLiteral("Hinzufügen"), QStringLiteral("plus"), QString());
    m_renew = makeButton("renew", QStringLiteral("Neuer Schlüssel"), QStringLiteral("arrow-repeat"),
                         QStringLiteral("Der alte Schlüssel gilt sofort nicht mehr."));
    m_remove = makeButton("remove", QStringLiteral("Entfernen"), QStringLiteral("dash"), QString());
    m_docs = makeButton("docs", QStringLiteral("Doku öffnen"), QStringLiteral("book"),
                        QStringLiteral("Alle Adressen, Parameter und Anlässe – mit Beispielen und zum Ausprobieren."));
    m_guide = makeButton("guide", QStringLiteral("Anleitung kopieren"), QStringLiteral("clipboard"),
                         QStringLiteral("Textblock für die CLAUDE.md der Anwendung: Adresse, Schlüssel, Doku, Anlässe."));
    bl->addWidget(m_add);
    bl->addWidget(m_renew);
    bl->addWidget(m_remove);
    bl->addStretch(1);
    bl->addWidget(m_docs);
    bl->addWidget(m_guide);
    // The model's add goes through adopt, which emits rowsChanged; that signal is connected
    // directly in the same thread, so the rows are already rebuilt when this loop runs. Row
    // indices equal indices into clients() because rebuildRows fills rows in that order.
    connect(m_add, &QPushButton::clicked, this, [this] {
        m_model->addClient();
        // The new row's name is ready to be typed over.
        for (int row = 0; row < m_table->rowCount(); ++row)
            if (m_model->selection() && m_model->clients().value(row).id == *m_model->selection())
                if (auto *name = qobject_cast<QLineEdit *>(m_table->cellWidget(row, nameColumn))) {
                    m_table->scrollTo(m_table->model()->index(row, nameColumn));
                    name->setFocus(Qt::OtherFocusReason);
                    name->selectAll();
                }
    });
    // These buttons call the model directly; the model's changed signal then drives redraw.
    connect(m_renew, &QPushButton::clicked, m_model, &AppsPageModel::renewKey);
    connect(m_remove, &QPushButton::clicked, m_model, &AppsPageModel::removeSelected);
    connect(m_docs, &QPushButton::clicked, m_model, &AppsPageModel::openDocs);
    connect(m_guide, &QPushButton::clicked, m_model, &AppsPageModel::copyGuide);
    return bar;
}

// Searches all descendants by object name, so it also reaches the per-row buttons named "key".
QPushButton *AppsPage::button(const QString &name) const { return findChild<QPushButton *>(name); }

// Recreates every row from the model's list. m_drawing is held for the whole rebuild.
void AppsPage::rebuildRows()
{
    m_drawing = true;
    m_table->clearContents();
    // Row count equals the number of clients; redraw checks this equality to tell whether its rows
    // are stale.
    m_table->setRowCount(int(m_model->clients().size()));
    int row = 0;
    for (const AppClient &client : m_model->clients()) {
        // Handlers capture the client id, not the row, so each one addresses its client through
        // the model.
        const QUuid id = client.id;
        auto *name = new QLineEdit(m_table);
        name->setObjectName(QStringLiteral("name"));
        name->setFrame(false);
        name->setPlaceholderText(QStringLiteral("Name"));
        // textEdited fires only for user edits, so redraw's setText is not echoed. Each keystroke
        // stores the name through the model.
        connect(name, &QLineEdit::textEdited, this, [this, id](const QString &text) { m_model->setName(id, text); });
        // Left, the field shows the name from its start (a long one goes on past its edge).
        connect(name, &QLineEdit::editingFinished, name, [name] { name->setCursorPosition(0); });
        m_table->setCellWidget(row, nameColumn, name);

        // The key cell holds a flat button showing the key text, where a click toggles reveal, and
        // a copy button beside it.
        auto *keyCell = new QWidget(m_table);
        auto *kl = new QHBoxLayout(keyCell);
        kl->setContentsMargins(4, 0, 4, 0);
        auto *key = new QPushButton(keyCell);
        key->setObjectName(QStringLiteral("key"));
        key->setFlat(true);
        key->setFont(AdminStyle::mono(11));
        key->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; %1 }").arg(ButtonGaps::sheetPadding()));
        key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        connect(key, &QPushButton::clicked, this, [this, id] { m_model->toggleReveal(id); });
        auto *copy = new QToolButton(keyCell);
        copy->setObjectName(QStringLiteral("copyKey"));
        copy->setAutoRaise(true);
        copy->setToolTip(QStringLiteral("Schlüssel kopieren"));
        copy->setAccessibleName(QStringLiteral("Schlüssel kopieren"));
        AdminStyle::setSymbol(copy, QStringLiteral("files"), ViewStyle::Tint::secondary);
        connect(copy, &QToolButton::clicked, this, [this, id] { m_model->copyKey(id); });
        kl->addWidget(key, 1);
        kl->addWidget(copy);
        m_table->setCellWidget(row, keyColumn, keyCell);

        // This item sits under the label and is never shown; it carries the row's client id for
        // rowID.
        auto *last = new QTableWidgetItem;
        last->setData(Qt::UserRole, id);
        m_table->setItem(row, lastColumn, last);
        m_table->setCellWidget(row, lastColumn, cellLabel("last", Qt::AlignLeft, m_table));
        m_table->setItem(row, countColumn, new QTableWidgetItem);
        m_table->setCellWidget(row, countColumn, cellLabel("count", Qt::AlignRight, m_table));

        auto *share = new QComboBox(m_table);
        share->setObjectName(QStringLiteral("share"));
        share->setAccessibleName(QStringLiteral("Rechenzeit höchstens"));
        share->setToolTip(AppsPageModel::shareHelp());
        // Each entry's data is the numeric share, and its label comes from shareLabel.
        for (int value : AppsPageModel::shares())
            share->addItem(AppsPageModel::shareLabel(value), value);
        // activated fires only on a user's choice, so redraw's setCurrentIndex and insertItem are
        // not echoed. The value is read from item data, so an inserted off-step entry also works.
        connect(share, &QComboBox::activated, this, [this, id, share](int index) {
            m_model->setShare(id, share->itemData(index).toInt());
        });
        m_table->setCellWidget(row, shareColumn, share);
        ++row;
    }
    // Cleared before redraw, which sets and clears it again itself.
    m_drawing = false;
    redraw();
}

void AppsPage::redraw()
{
    // If the row count no longer matches, the page rebuilds instead. rebuildRows calls redraw
    // again, and then the counts match, so this does not loop.
    if (m_table->rowCount() != m_model->clients().size()) {
        rebuildRows();
        return;
    }
    m_drawing = true;
    m_header->setText(m_model->headerText());
    int row = 0;
    std::optional<int> selectedRow;
    for (const AppClient &client : m_model->clients()) {
        // The static casts rely on rebuildRows having put these widget types in these columns.
        auto *name = static_cast<QLineEdit *>(m_table->cellWidget(row, nameColumn));
        // setText runs only when the text differs, so a field being typed in keeps its cursor.
        if (name->text() != client.name) {
            name->setText(client.name);
            // A name set from elsewhere shows from its start, unless it is being typed.
            if (!name->hasFocus())
                name->setCursorPosition(0);
        }
        name->setAccessibleName(QStringLiteral("Anwendung: ") + client.name);
        auto *key = m_table->cellWidget(row, keyColumn)->findChild<QPushButton *>(QStringLiteral("key"));
        key->setText(m_model->keyText(client));
        key->setToolTip(m_model->keyHelp(client.id));
        key->setAccessibleName(QStringLiteral("Schlüssel: ") + m_model->keyText(client));
        auto *last = static_cast<QLabel *>(m_table->cellWidget(row, lastColumn));
        last->setText(m_model->lastSeenText(client.name));
        last->setAccessibleName(QStringLiteral("Zuletzt: ") + last->text());
        // Primary tint when a time is known, tertiary for the "–" placeholder.
        ViewStyle::setTint(last, m_model->lastSeen(client.name) ? ViewStyle::Tint::primary : ViewStyle::Tint::tertiary);
        auto *count = static_cast<QLabel *>(m_table->cellWidget(row, countColumn));
        count->setText(QString::number(m_model->requestCount(client.name)));
        count->setAccessibleName(QStringLiteral("Anfragen: ") + count->text());
        auto *share = static_cast<QComboBox *>(m_table->cellWidget(row, shareColumn));
        // A share stored outside the offered steps (60 % set by hand) is shown as it is.
        const int stored = m_model->share(client.id);
        // Example: with a stored 60 and entries 100, 80, 50, 25, 10, findData returns -1. The loop
        // passes 100 and 80 and stops at index 2 (50), and "60 %" is inserted there, which keeps
        // the list descending. The entry stays in that box until the rows are rebuilt.
        int shown = share->findData(stored);
        if (shown < 0) {
            shown = 0;
            while (shown < share->count() && share->itemData(shown).toInt() > stored)
                ++shown;
            share->insertItem(shown, AppsPageModel::shareLabel(stored), stored);
        }
        share->setCurrentIndex(shown);
        if (m_model->selection() == client.id)
            selectedRow = row;
        ++row;
    }
    if (selectedRow) {
        // A row is selected only if it is not already the current, selected row. The
        // itemSelectionChanged this emits is ignored because m_drawing is set.
        if (m_table->currentRow() != *selectedRow || m_table->selectedRanges().isEmpty())
            m_table->selectRow(*selectedRow);
    } else {
        m_table->clearSelection();
    }
    // setChecked emits toggled only when the state actually changes, and the handler ignores it
    // while drawing.
    m_allow->setChecked(m_model->allowWithoutKey());
    m_allowCaption->setText(m_model->allowCaption());
    ViewStyle::setTint(m_allowCaption, m_model->allowCaptionTone());
    m_content->setChecked(m_model->logContent());
    m_renew->setEnabled(m_model->canRenew());
    m_remove->setEnabled(m_model->canRemove());
    m_guide->setEnabled(m_model->canCopyGuide());
    // Shows "Kopiert" and a check symbol while the model's copied flag is set, and the normal
    // label otherwise.
    m_guide->setText(m_model->copied() ? QStringLiteral("Kopiert") : QStringLiteral("Anleitung kopieren"));
    m_guide->setAccessibleName(m_guide->text());
    AdminStyle::setSymbol(m_guide, m_model->copied() ? QStringLiteral("check-lg") : QStringLiteral("clipboard"));
    // Texts may have changed width, so the columns are refitted.
    fitColumns();
    m_drawing = false;
}

void AppsPage::fitColumns()
{
    // Floors by column index. The key floor is 0 because the key column is sized separately below,
    // and the name floor serves as the starting nameNeed.
    const int least[] = {120, 0, 100, 70, 120};
    // Each of these columns gets the widest of its header hint and its cells' hints plus 2, but no
    // less than its floor. Example: count cells with hints of 30 give 32, which is raised to the
    // floor of 70 unless the header is wider.
    for (int c : {lastColumn, countColumn, shareColumn}) {
        int fitted = m_table->horizontalHeader()->sectionSizeHint(c);
        for (int r = 0; r < m_table->rowCount(); ++r)
            if (QWidget *cell = m_table->cellWidget(r, c))
                fitted = std::max(fitted, cell->sizeHint().width() + 2);  // and the grid line
        m_table->setColumnWidth(c, std::max(fitted, least[c]));
    }
    int fixed = 0;
    for (int c : {lastColumn, countColumn, shareColumn})
        fixed += m_table->columnWidth(c);
    // room can be negative in a narrow viewport; the clamp below still gives the key at least
    // keyLeast.
    const int room = m_table->viewport()->width() - fixed;
    // The name and the key share the rest by what they hold. A name gets the
    // room it needs first: a shown key (40 characters) is cut in a narrow
    // table anyway, while a cut name no longer says whose row it is. The key
    // keeps room for a hidden key ("tsr_abcd…") with its copy button, and takes
    // no more than its longest shown key needs (at most 360); the name
    // stretches over what is left.
    int nameNeed = least[nameColumn];
    // The key header's width is the floor for both the key's need and its least width.
    const int header = m_table->horizontalHeader()->sectionSizeHint(keyColumn);
    int keyNeed = header;
    int keyLeast = header;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        if (auto *name = qobject_cast<QLineEdit *>(m_table->cellWidget(r, nameColumn))) {
            // The text, the field's own margins and a pixel of air each side, and the grid line.
            constexpr int fieldMargins = 2 * 2 + 2 + 1;
            // An empty field is measured by its placeholder, so an unnamed row still has room for
            // "Name".
            const QString text = name->text().isEmpty() ? name->placeholderText() : name->text();
            nameNeed = std::max(nameNeed, name->fontMetrics().horizontalAdvance(text) + fieldMargins + name->textMargins().left()
                                              + name->textMargins().right());
        }
        if (QWidget *cell = m_table->cellWidget(r, keyColumn)) {
            const int whole = cell->sizeHint().width() + 2;
            keyNeed = std::max(keyNeed, whole);
            if (auto *key = cell->findChild<QPushButton *>(QStringLiteral("key"))) {
                const QFontMetrics metrics = key->fontMetrics();
                // The cell's width with the key text swapped for its hidden form. hiddenKey of an
                // already hidden text gives the same text, so this holds whether the key is
                // revealed or not. Example: a cell 300 wide with a 240-pixel text and a 60-pixel
                // hidden form gives 120.
                const int hidden = whole - metrics.horizontalAdvance(key->text())
                                   + metrics.horizontalAdvance(AppsPageModel::hiddenKey(key->text()));
                keyLeast = std::max(keyLeast, hidden);
            }
        }
    }
    // most is never below keyLeast, so the bounds passed to std::clamp stay ordered, as it
    // requires.
    const int most = std::max(keyLeast, std::min(keyNeed, 360));
    // Example: room 500, nameNeed 180, keyLeast 120, keyNeed 400 gives most = 360 and a key width
    // of clamp(320, 120, 360) = 320. The stretched name column takes whatever is left.
    m_table->setColumnWidth(keyColumn, std::clamp(room - nameNeed, keyLeast, most));
}

bool AppsPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes of the table's viewport matter. The event is passed on, not consumed.
    if (event->type() == QEvent::Resize && m_table && watched == m_table->viewport())
        fitColumns();
    return QWidget::eventFilter(watched, event);
}

void AppsPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // m_guide is the last widget made, in makeButtons; redraw dereferences the widgets, so it must
    // not run before then.
    if (!m_guide)
        return;  // still being built
    // Tints and symbols are applied in redraw, so a palette change redraws to apply them again.
    if (event->type() == QEvent::PaletteChange) {
        redraw();
    }
}
