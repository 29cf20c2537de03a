/*
 * Builds the "Anlässe" page as two views in a stack: a scrolling list of occasions grouped by
 * kind, and an editor view with a back and delete bar above a RoleEditor. RolesPageModel holds the
 * occasions, the opened occasion, the search text and the pending reset, and every button and key
 * on the page calls into it. Its changed signal redraws whichever view is showing, and
 * selectionChanged runs showView to swap views and build an editor bound to the opened occasion's
 * id. The list is rebuilt from scratch on each redraw. Each cell carries a column property, so
 * applyColumns can size the name, engine and fallback cells from the column's width again on every
 * resize.
 */
#include "ui/pages/admin/RolesPage.h"

#include "ui/widgets/ButtonGaps.h"
#include "ui/widgets/Symbols.h"
#include "ui/pages/admin/AdminStyle.h"
#include "ui/widgets/Layouts.h"
#include "ui/pages/admin/RoleEditor.h"
#include "ui/pages/admin/TintDot.h"
#include "ui/widgets/CardBackground.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/StatusPill.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// One occasion's row: the whole row is the button that opens it.
class RoleRow : public QAbstractButton {
public:
    explicit RoleRow(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Hover events make the row repaint as the mouse enters and leaves, so the tint drawn in
        // paintEvent follows the pointer.
        setAttribute(Qt::WA_Hover);
        // As high as its cells at the width it gets: a reason wraps to more
        // lines where its column is narrower than it would like.
        QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // A QAbstractButton has no size of its own, so every hint comes from the row's layout of
    // cells. A reason that wraps therefore makes the row taller.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : -1; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The cells draw themselves; the row adds only a faint WindowText tint while hovered, and
        // otherwise paints nothing.
        if (!underMouse())
            return;
        QPainter p(this);
        p.fillRect(rect(), ViewStyle::withAlpha(palette().color(QPalette::WindowText), 0.04));
    }
};

// The columns a cell belongs to: their widths follow the page's width.
const char *const columnProperty = "roleColumn";
// The numbering starts at 1 because toInt() on a widget without the property gives 0, which
// applyColumns and leastNameWidth then treat as "no column".
enum Column { nameColumn = 1, engineColumn, fallbackColumn };

void setColumn(QWidget *cell, Column column) { cell->setProperty(columnProperty, int(column)); }

// Each item is taken from the front until the layout is empty, and nested layouts are emptied
// first. Widgets are deleted with the event loop, so they remain findable as children until then;
// this is why redrawList marks old rows as gone.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

} // namespace

RolesPage::RolesPage(EngineControl *control, QWidget *parent)
    : QWidget(parent), m_model(new RolesPageModel(control, this)), m_control(control)
{
    setObjectName(QStringLiteral("rolesPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_views = new QStackedWidget(this);
    layout->addWidget(m_views);

    buildListView();
    buildEditorView();

    connect(m_model, &RolesPageModel::selectionChanged, this, &RolesPage::showView);
    // In the editor view, a change only updates the delete button and refreshes the editor. In the
    // list view it rebuilds the whole list. Both views are built before these connections, and
    // showView then picks the first view.
    connect(m_model, &RolesPageModel::changed, this, [this] {
        if (showsEditor()) {
            redrawEditorBar();
            if (m_editor)
                m_editor->refresh();
        } else {
            redrawList();
        }
        // This runs on every change, so the dialog opens once askReset sets the model's flag and
        // closes once answerReset clears it.
        showResetDialog();
    });
    showView();
}

// The list: title, search, "Voreinstellung …" and the kinds' sections.
void RolesPage::buildListView()
{
    m_listView = new QWidget(m_views);
    QVBoxLayout *cl = AdminStyle::scrollingColumn(m_listView, 1120, 22);
    QWidget *column = cl->parentWidget();
    m_column = column;
    // Resizes of the column reach eventFilter, which gives the cells new widths.
    column->installEventFilter(this);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(AdminStyle::title(QStringLiteral("Anlässe"), column));
    titles->addWidget(AdminStyle::label(QStringLiteral("Welche Engine und welches Modell hinter welchem Namen steht. "
                                                       "Anwendungen schicken diesen Namen als „model“."),
                                        ViewStyle::Tint::secondary, column));
    header->addLayout(titles, 1);
    m_search = new QLineEdit(column);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("Anlass suchen"));
    m_search->setAccessibleName(QStringLiteral("Anlass suchen"));
    m_search->setFixedWidth(200);
    m_search->addAction(Symbols::icon(QStringLiteral("search"), ViewStyle::color(palette(), ViewStyle::Tint::secondary)),
                        QLineEdit::LeadingPosition);
    // textEdited fires only for the user's typing, not for text set by code, so only typing
    // reaches the model's search.
    connect(m_search, &QLineEdit::textEdited, m_model, &RolesPageModel::setSearch);
    header->addWidget(m_search, 0, Qt::AlignBottom);
    m_reset = new QPushButton(QStringLiteral("Voreinstellung …"), column);
    m_reset->setObjectName(QStringLiteral("reset"));
    m_reset->setAccessibleName(m_reset->text());
    m_reset->setToolTip(QStringLiteral("Alle Anlässe auf die mitgelieferten zurücksetzen"));
    // The button only asks. The model sets its confirmation flag, and the changed handler then
    // opens the dialog.
    connect(m_reset, &QPushButton::clicked, m_model, &RolesPageModel::askReset);
    header->addWidget(m_reset, 0, Qt::AlignBottom);
    cl->addLayout(header);
    m_sections = new QVBoxLayout;
    m_sections->setSpacing(22);
    cl->addLayout(m_sections);
    cl->addStretch(1);
    m_views->addWidget(m_listView);
}

// The editor with its bar: "Alle Anlässe" (Strg+[) and "Anlass löschen".
void RolesPage::buildEditorView()
{
    m_editorView = new QWidget(m_views);
    auto *ev = new QVBoxLayout(m_editorView);
    ev->setContentsMargins(0, 0, 0, 0);
    ev->setSpacing(0);
    auto *bar = new QWidget(m_editorView);
    auto *bl = new QHBoxLayout(bar);
    bl->setContentsMargins(20, 10, 20, 10);
    m_back = new QPushButton(QStringLiteral("Alle Anlässe"), bar);
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setAccessibleName(m_back->text());
    m_back->setFlat(true);
    m_back->setToolTip(QStringLiteral("Alle Anlässe (Strg+[)"));
    AdminStyle::setSymbol(m_back, QStringLiteral("chevron-left"));
    connect(m_back, &QPushButton::clicked, m_model, &RolesPageModel::back);
    m_delete = new QPushButton(QStringLiteral("Anlass löschen"), bar);
    m_delete->setObjectName(QStringLiteral("delete"));
    m_delete->setAccessibleName(m_delete->text());
    m_delete->setToolTip(RolesPageModel::deleteHelp());
    connect(m_delete, &QPushButton::clicked, m_model, &RolesPageModel::deleteSelected);
    bl->addWidget(m_back);
    bl->addStretch(1);
    bl->addWidget(m_delete);
    ev->addWidget(bar);
    ev->addWidget(Layouts::divider(m_editorView));
    auto *editorScroll = new QScrollArea(m_editorView);
    editorScroll->setWidgetResizable(true);
    editorScroll->setFrameShape(QFrame::NoFrame);
    auto *editorHost = new QWidget(editorScroll);
    m_editorHolder = new QVBoxLayout(editorHost);
    m_editorHolder->setContentsMargins(0, 0, 0, 0);
    editorScroll->setWidget(editorHost);
    ev->addWidget(editorScroll, 1);
    m_views->addWidget(m_editorView);
    auto *backKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), m_editorView);
    // The shortcut fires only while focus is inside the editor view, so Strg+[ does nothing on the
    // list.
    backKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(backKey, &QShortcut::activated, m_model, &RolesPageModel::back);
}

bool RolesPage::showsEditor() const { return m_views->currentWidget() == m_editorView; }

void RolesPage::showView()
{
    const std::optional<Role> selected = m_model->selectedRole();
    // With nothing opened, any editor is dropped and the list is rebuilt. This includes an opened
    // occasion that has since been removed, because selectedRole then finds no match.
    if (!selected) {
        if (m_editor)
            m_editor->deleteLater();
        m_editor = nullptr;
        m_views->setCurrentWidget(m_listView);
        redrawList();
        return;
    }
    // The same occasion already open in the editor keeps its editor, so a repeated
    // selectionChanged does not throw away the user's unsaved typing state.
    if (m_editor && m_editor->model()->role().id == selected->id && showsEditor())
        return;
    if (m_editor)
        m_editor->deleteLater();
    const QUuid id = selected->id;
    // The binding reads the occasion by id from the model's current list on every get, so the
    // editor always sees the stored version. The QPointer lets the closures outlive the model
    // without touching a deleted object.
    QPointer<RolesPageModel> model = m_model;
    RoleEditorModel::Binding binding{
        [model, id] {
            if (model)
                for (const Role &r : model->roles())
                    if (r.id == id)
                        return r;
            // An id no longer in the list yields a default-constructed Role.
            return Role{};
        },
        [model](const Role &role) {
            if (model)
                model->setRole(role);
        }};
    m_editor = new RoleEditor(binding, [model] { return model ? model->roles() : QList<Role>{}; }, m_control);
    m_editorHolder->addWidget(m_editor);
    m_views->setCurrentWidget(m_editorView);
    // The delete button is enabled only while other occasions of the same kind exist.
    redrawEditorBar();
}

void RolesPage::redrawEditorBar() { m_delete->setEnabled(m_model->canDeleteSelected()); }

QList<QWidget *> RolesPage::rows() const
{
    QList<QWidget *> list;
    // Rows from an earlier drawing stay as children until their deferred deletion, so those marked
    // "gone" are skipped.
    for (QWidget *w : m_listView->findChildren<QWidget *>(QStringLiteral("roleRow")))
        if (!w->property("gone").toBool())
            list.append(w);
    return list;
}

void RolesPage::redrawList()
{
    // Rows of the last drawing go with the event loop; they no longer count.
    for (QWidget *w : m_listView->findChildren<QWidget *>(QStringLiteral("roleRow")))
        w->setProperty("gone", true);
    // The section widgets go with the event loop. The rows inside them were marked gone just
    // above, so rows() and leastNameWidth no longer count them.
    clearLayout(m_sections);
    QWidget *parent = m_sections->parentWidget();
    for (const RolesPageModel::ShownGroup &shown : m_model->shownGroups())
        m_sections->addWidget(groupSection(shown, parent));
    // New cells: they take the columns' widths even where those did not change.
    m_applied.reset();
    applyColumns();
}

RolesPage::Columns RolesPage::columnsFor(int inner, int leastName)
{
    // Beside the chevron (12) and the four gaps (16 each), the model column
    // takes what the others leave: with the fallback where that leaves it
    // some 220 px, else without the fallback (the editor shows it), with a
    // narrower name and engine where the room is short.
    constexpr int gap = 16, chevron = 12;
    // Starting from the defaults name 260, engine 150 and fallback 160: at inner 1000, 1000 − 12 −
    // 64 − 570 = 354 ≥ 220, so everything stays. The defaults hold from inner 666 upward.
    Columns c;
    if (inner - chevron - 4 * gap - c.name - c.engine - c.fallback >= 220)
        return c;
    // Without the fallback there are three gaps. At inner 600: rest = 600 − 12 − 48 = 540, and 540
    // − 260 − 150 = 130 < 180, so the name narrows.
    c.fallback = 0;
    const int rest = inner - chevron - 3 * gap;
    if (rest - c.name - c.engine >= 180)
        return c;
    // The name is leastName kept within 190..260, but no narrower than leaves the model 180. At
    // inner 600 with leastName 190 this is max(190, 540 − 150 − 180) = 210, which still leaves 180
    // for the engine check below.
    c.name = std::max(std::clamp(leastName, 190, c.name), rest - c.engine - 180);
    if (rest - c.name - c.engine < 140)
        c.engine = 120;
    return c;
}

void RolesPage::applyColumns()
{
    if (!m_column)
        return;
    // The card's rows lie within the column's margins and their own.
    const Columns c = columnsFor(m_column->width() - 2 * 28 - 2 * 16, leastNameWidth());
    // The widths and the kind labels follow the columns alone: a resize that
    // keeps them leaves the cells as they are.
    if (m_applied == c)
        return;
    m_applied = c;
    // Every child is visited, including the header labels, so the column heads get the same widths
    // as the row cells below them.
    for (QWidget *cell : m_listView->findChildren<QWidget *>()) {
        switch (cell->property(columnProperty).toInt()) {
        case nameColumn: {
            cell->setFixedWidth(c.name);
            // The kind ("generieren", "erkennen") gives way before the name and its pill are cut.
            if (auto *kind = cell->findChild<QLabel *>(QStringLiteral("kind"))) {
                // The kind label is shown first and the layout invalidated so that the size hint
                // includes it. It is then hidden only if name, pill and kind together exceed the
                // name column.
                kind->setVisible(true);
                cell->layout()->invalidate();
                kind->setVisible(cell->layout()->sizeHint().width() <= c.name);
            }
            break;
        }
        case engineColumn: cell->setFixedWidth(c.engine); break;
        case fallbackColumn:
            // With a fallback width of 0, both the heads and the row cells of that column hide,
            // and the model column takes the room.
            cell->setVisible(c.fallback > 0);
            if (c.fallback > 0)
                cell->setFixedWidth(c.fallback);
            break;
        default: break;
        }
    }
}

int RolesPage::leastNameWidth() const
{
    int least = 0;
    for (QWidget *cell : m_listView->findChildren<QWidget *>()) {
        // Header labels have no layout, and rows about to be deleted are marked gone; neither
        // counts. The kind label is left out because it gives way on its own.
        if (cell->property(columnProperty).toInt() != nameColumn || !cell->layout()
            || (cell->parentWidget() && cell->parentWidget()->property("gone").toBool()))
            continue;
        int need = 0;
        if (auto *name = cell->findChild<ClampedLabel *>(QStringLiteral("name")))
            need += name->sizeHint().width();
        if (auto *pill = cell->findChild<QWidget *>(QStringLiteral("standard")))
            need += cell->layout()->spacing() + pill->sizeHint().width();
        least = std::max(least, need);
    }
    return least;
}

bool RolesPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_column && event->type() == QEvent::Resize)
        applyColumns();
    return QWidget::eventFilter(watched, event);
}

QWidget *RolesPage::groupSection(const RolesPageModel::ShownGroup &shown, QWidget *parent)
{
    const RolesPageModel::Group &group = shown.group;
    auto *section = new QWidget(parent);
    auto *sl = new QVBoxLayout(section);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(2, 0, 2, 0);
    head->setSpacing(8);
    auto *icon = new QLabel(section);
    // A group's icon follows its first occasion, so "Bild" and "Sprache" take the icons of image
    // and speech.
    icon->setPixmap(Symbols::pixmap(RolesPageModel::kindIcon(group.occasions.first()), 16,
                                    ViewStyle::color(palette(), ViewStyle::Tint::secondary), devicePixelRatioF()));
    QLabel *title = AdminStyle::label(group.title, ViewStyle::Tint::primary, section, 14);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    title->setWordWrap(false);
    head->addWidget(icon);
    head->addWidget(title);
    head->addStretch(1);
    head->addWidget(addButton(group, section));
    sl->addLayout(head);
    // No engine here for a kind of work: said once for the section, in the
    // API's words, so that each row keeps one line.
    // Each row's texts come from one look at its engine, for the notes and the row alike.
    QList<RolesPageModel::RowTexts> texts;
    texts.reserve(shown.roles.size());
    for (const Role &role : shown.roles)
        texts << m_model->rowTexts(role);
    // Rows that share a note produce a single line, because sectionNotes drops repeats.
    for (const QString &note : RolesPageModel::sectionNotes(texts)) {
        QLabel *line = AdminStyle::label(note, ViewStyle::Tint::orange, section, 13);
        line->setObjectName(QStringLiteral("sectionNote"));
        line->setContentsMargins(2, 0, 2, 0);
        sl->addWidget(line);
    }

    auto *card = new CardBackground(section);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(columnHeads(card));
    if (shown.roles.isEmpty()) {
        // An empty table (a search hides empty groups) says how to fill it.
        rows->addWidget(Layouts::divider(card));
        QLabel *empty = AdminStyle::label(QStringLiteral("Noch kein Anlass – „") + RolesPageModel::addLabel(group)
                                              + QStringLiteral("“ legt einen an."),
                                          ViewStyle::Tint::secondary, card, 13);
        empty->setObjectName(QStringLiteral("empty"));
        empty->setContentsMargins(16, 11, 16, 11);
        rows->addWidget(empty);
    }
    for (qsizetype i = 0; i < shown.roles.size(); ++i) {
        // Each row, and the empty line, is preceded by a divider, which also separates the first
        // row from the column heads.
        rows->addWidget(Layouts::divider(card));
        // The kind label ("generieren", "erkennen") is shown only in groups that hold more than
        // one kind, where it tells the rows apart.
        rows->addWidget(roleRow(shown.roles[i], texts[i], group.occasions.size() > 1, card));
    }
    sl->addWidget(card);
    return section;
}

QWidget *RolesPage::addButton(const RolesPageModel::Group &group, QWidget *section)
{
    const QString addText = RolesPageModel::addLabel(group);
    const QString brand = ViewStyle::color(palette(), ViewStyle::Tint::brand).name();
    // A group of one kind adds with a single click. A group of several kinds opens a menu on the
    // first click (InstantPopup) with one entry per kind, and its drop-down arrow is hidden by the
    // style sheet.
    if (group.occasions.size() == 1) {
        auto *add = new QPushButton(addText, section);
        add->setObjectName(QStringLiteral("add"));
        add->setAccessibleName(addText);
        add->setFlat(true);
        add->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; %2 }").arg(brand, ButtonGaps::sheetPadding()));
        const Occasion kind = group.occasions.first();
        connect(add, &QPushButton::clicked, m_model, [this, kind] { m_model->addRole(kind); });
        return add;
    }
    auto *add = new QToolButton(section);
    add->setObjectName(QStringLiteral("add"));
    add->setText(addText);
    add->setAccessibleName(addText);
    add->setPopupMode(QToolButton::InstantPopup);
    add->setAutoRaise(true);
    add->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; } "
                                      "QToolButton::menu-indicator { image: none; }")
                           .arg(brand));
    auto *menu = new QMenu(add);
    for (const Occasion kind : group.occasions)
        menu->addAction(RolesPageModel::kindMenuLabel(kind), m_model, [this, kind] { m_model->addRole(kind); });
    add->setMenu(menu);
    return add;
}

QWidget *RolesPage::columnHeads(QWidget *card)
{
    auto *columns = new QWidget(card);
    auto *ch = new QHBoxLayout(columns);
    ch->setContentsMargins(16, 8, 16, 8);
    ch->setSpacing(16);
    const auto headCell = [&](const QString &text, std::optional<Column> column) {
        QLabel *l = AdminStyle::caption(text, ViewStyle::Tint::secondary, columns);
        QFont f = l->font();
        f.setWeight(QFont::DemiBold);
        l->setFont(f);
        l->setWordWrap(false);
        if (column) {
            setColumn(l, *column);
        } else {
            l->setMinimumWidth(40);
            l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        }
        // The model head takes the stretch and an Ignored width, like the model cell in each row.
        // Together with the 12 px spacing matching the chevron, this keeps the heads over their
        // cells.
        ch->addWidget(l, column ? 0 : 1);
    };
    headCell(QStringLiteral("Anlass"), nameColumn);
    headCell(QStringLiteral("Engine"), engineColumn);
    headCell(QStringLiteral("Modell"), std::nullopt);
    headCell(QStringLiteral("Ausweichen auf"), fallbackColumn);
    ch->addSpacing(12);
    return columns;
}

QWidget *RolesPage::roleRow(const Role &role, const RolesPageModel::RowTexts &texts, bool twoKinds, QWidget *card)
{
    auto *row = new RoleRow(card);
    row->setObjectName(QStringLiteral("roleRow"));
    row->setAccessibleName(role.name);
    auto *rl = new QHBoxLayout(row);
    rl->setContentsMargins(16, 11, 16, 11);
    rl->setSpacing(16);
    rl->addWidget(nameCell(role, twoKinds, row));
    // An occasion without an engine here: its section says why (the row says
    // it as its tooltip); a reason of the row's own stands in the model's place.
    const std::optional<QString> &missing = texts.missing;
    const std::optional<QString> &reason = texts.reason;
    // The row's tooltip carries its missing-engine text even when its section states that text.
    if (missing)
        row->setToolTip(*missing);
    rl->addWidget(engineCell(role, missing.has_value(), row));

    // A reason in three lines at most, a model name in one, cut with "…"
    // (whole as the tooltip): the row stays as high as its text.
    auto *model = new ClampedLabel(reason.value_or(RolesPageModel::modelCellText(role)), reason ? 3 : 1, row);
    QFont font = AdminStyle::mono(13);
    if (reason) {
        // A reason is prose, so it is set in the default font at 13 px rather than the monospace
        // used for model names.
        font = QFont();
        font.setPixelSize(13);
    }
    ViewStyle::styleLabel(model, font, reason ? ViewStyle::Tint::orange : ViewStyle::Tint::secondary);
    model->setObjectName(QStringLiteral("model"));
    model->setMinimumWidth(40);
    // An Ignored width keeps a long model name or reason from widening the row; the label takes
    // whatever room the other columns leave.
    model->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    rl->addWidget(model, 1);
    QLabel *fallback = AdminStyle::label(RolesPageModel::fallbackText(role), ViewStyle::Tint::secondary, row, 13);
    fallback->setObjectName(QStringLiteral("fallback"));
    fallback->setWordWrap(false);
    setColumn(fallback, fallbackColumn);
    rl->addWidget(fallback);
    auto *chevron = new QLabel(row);
    chevron->setPixmap(Symbols::pixmap(QStringLiteral("chevron-right"), 12,
                                       ViewStyle::color(palette(), ViewStyle::Tint::tertiary), devicePixelRatioF()));
    chevron->setFixedWidth(12);
    rl->addWidget(chevron);
    const QUuid id = role.id;
    // A click opens the occasion by id. The model's selectionChanged then makes showView swap to
    // the editor.
    connect(row, &QAbstractButton::clicked, m_model, [this, id] { m_model->open(id); });
    return row;
}

QWidget *RolesPage::nameCell(const Role &role, bool twoKinds, QWidget *row)
{
    auto *cellWidget = new QWidget(row);
    setColumn(cellWidget, nameColumn);
    auto *nl = new QHBoxLayout(cellWidget);
    nl->setContentsMargins(0, 0, 0, 0);
    nl->setSpacing(8);
    // A name longer than its column ends in "…" (whole as the tooltip).
    auto *name = new ClampedLabel(role.name, 1, cellWidget);
    name->setObjectName(QStringLiteral("name"));
    QFont mono = AdminStyle::mono(13);
    mono.setWeight(QFont::Medium);
    name->setFont(mono);
    nl->addWidget(name);
    // The "Standard" pill marks the occasion the model treats as its kind's default, and
    // leastNameWidth counts it in.
    if (m_model->isDefault(role)) {
        auto *pill = new StatusPill(QStringLiteral("Standard"), ViewStyle::color(palette(), ViewStyle::Tint::brand), cellWidget);
        pill->setObjectName(QStringLiteral("standard"));
        nl->addWidget(pill);
    }
    if (twoKinds) {
        QLabel *kind = AdminStyle::caption(RolesPageModel::kindLabel(role.occasion), ViewStyle::Tint::secondary, cellWidget);
        kind->setObjectName(QStringLiteral("kind"));
        kind->setWordWrap(false);
        nl->addWidget(kind);
    }
    nl->addStretch(1);
    return cellWidget;
}

QWidget *RolesPage::engineCell(const Role &role, bool missing, QWidget *row)
{
    auto *cellWidget = new QWidget(row);
    setColumn(cellWidget, engineColumn);
    auto *el = new QHBoxLayout(cellWidget);
    el->setContentsMargins(0, 0, 0, 0);
    el->setSpacing(7);
    // A missing engine always shows orange. Otherwise the dot takes the color the model derives
    // from the engine's running and reachable state.
    auto *dot = new TintDot(missing ? ViewStyle::Tint::orange : m_model->engineStateColor(role.resolvedEngine()), 8, cellWidget);
    dot->setObjectName(QStringLiteral("engineDot"));
    el->addWidget(dot);
    // A long engine name ends in "…" within its column, whole as the tooltip.
    auto *engineName = new ClampedLabel(RolesPageModel::engineText(role), 1, cellWidget);
    engineName->setObjectName(QStringLiteral("engine"));
    engineName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    el->addWidget(engineName, 1);
    return cellWidget;
}

void RolesPage::showResetDialog()
{
    // Once the model no longer asks for confirmation, any open dialog is closed.
    if (!m_model->confirmPresets()) {
        if (m_resetDialog)
            m_resetDialog->close();
        return;
    }
    // While the dialog still exists, the QPointer holds it, so repeated changes do not open a
    // second one.
    if (m_resetDialog)
        return;
    m_resetDialog = ConfirmDialog::open(
        this, QStringLiteral("resetRoles"), QStringLiteral("Alle Anlässe auf die mitgelieferten zurücksetzen?"),
        QStringLiteral("Eigene Anlässe und Änderungen gehen verloren."), QStringLiteral("Zurücksetzen"),
        [this] { m_model->answerReset(true); }, [this] { m_model->answerReset(false); });
}

void RolesPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Change events can arrive while the base widget is being set up, before the stack exists.
    if (!m_views)
        return;  // still being built
    // Icons and pixmaps take their colors from the palette when they are built, so the list is
    // rebuilt to recolor them. An open editor is left alone.
    if (event->type() == QEvent::PaletteChange && !showsEditor())
        redrawList();
    // Another font measures the name cells anew at the next resize.
    if (event->type() == QEvent::FontChange)
        m_applied.reset();
}

RolesPage::~RolesPage() = default;

RoleEditor *RolesPage::editor() const { return m_editor; }
QMessageBox *RolesPage::resetDialog() const { return m_resetDialog; }
