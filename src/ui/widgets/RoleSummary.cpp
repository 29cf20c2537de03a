/*
 * Lists the stored roles for one or more occasions as rows: a monospaced name above the model text
 * in the secondary tint, with the role's preset summary as the row tooltip. refresh discards and
 * rebuilds every row and records the names in order for names(). It runs once from the constructor
 * and again whenever the "roles" user default changes. The edit button calls
 * Pages::store(Page::roles).
 */
#include "ui/widgets/RoleSummary.h"

#include "core/config/EnginePlatform.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Role.h"
#include "core/platform/UserDefaultsChanges.h"
#include "ui/widgets/Page.h"
#include "ui/widgets/ViewStyle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// A label that shortens its text in the middle to the width it gets.
class MiddleElidedLabel : public QLabel {
public:
    MiddleElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
    {
        setAccessibleName(text);
        setMinimumWidth(40);
        // The Ignored horizontal policy lets the layout shrink the label below its text's width,
        // while the 40-pixel minimum keeps part of it visible.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }
    // The hint comes from the full text, not the elided one, so the label asks for its whole width
    // again once there is room.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // The text is elided again at each new width, keeping the start and end of a long model
        // name with an ellipsis between them. The accessible name keeps the full text.
        setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, event->size().width()));
    }

private:
    QString m_full;
};

} // namespace

RoleSummary::RoleSummary(Occasion occasion, QList<Occasion> also, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("roleSummary"));
    // The occasion comes first, then the others; refresh splits them back with first() and mid(1),
    // and this list is never empty.
    m_occasions = QList<Occasion>{occasion} + also;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_rows = new QWidget(this);
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(8);
    layout->addWidget(m_rows);
    auto *edit = new QPushButton(QStringLiteral("Anlässe bearbeiten …"), this);
    edit->setObjectName(QStringLiteral("editRoles"));
    edit->setAccessibleName(edit->text());
    // The window shows the page stored under "ui.page".
    connect(edit, &QPushButton::clicked, this, [] { Pages::store(Page::roles); });
    layout->addWidget(edit, 0, Qt::AlignLeft);
    UserDefaultsChanges::watch(this, {QStringLiteral("roles")}, [this] { refresh(); });
    refresh();
}

QList<Role> RoleSummary::listed(Occasion occasion, const QList<Occasion> &also)
{
    QList<Role> list;
    for (Occasion kind : QList<Occasion>{occasion} + also)
        list += Roles::forOccasion(kind);
    return list;
}

QString RoleSummary::modelText(const Role &role)
{
    // The model of an engine that cannot exist here is no model to speak of.
    if (const Engine engine = role.resolvedEngine(); engine.isOnThisMac() && !EngineKinds::runsHere(engine.kind))
        return EngineKinds::noEngineWord();
    // A model found in the catalogue shows its label; an unknown one shows the stored string as it
    // is.
    if (const auto model = CatalogModel::find(role.model))
        return model->label;
    return role.model;
}

void RoleSummary::refresh()
{
    // takeAt(0) until null empties the layout. Each row widget and its layout item are deleted so
    // no old row stays behind.
    while (QLayoutItem *item = m_rowLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_names.clear();
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // One tinted palette is shared by all model labels, with both WindowText and Text set, so
    // either role renders in the secondary colour.
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, ViewStyle::color(palette(), ViewStyle::Tint::secondary));
    secondary.setColor(QPalette::Text, ViewStyle::color(palette(), ViewStyle::Tint::secondary));
    for (const Role &role : listed(m_occasions.first(), m_occasions.mid(1))) {
        m_names.append(role.name);
        auto *row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("roleRow"));
        row->setToolTip(role.presetSummary());
        auto *lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        auto *name = new QLabel(role.name, row);
        name->setObjectName(QStringLiteral("roleName"));
        name->setFont(mono);
        // Plain text makes a role name show exactly as typed, even when it looks like markup.
        name->setTextFormat(Qt::PlainText);
        auto *model = new MiddleElidedLabel(modelText(role), row);
        model->setObjectName(QStringLiteral("roleModel"));
        model->setTextFormat(Qt::PlainText);
        model->setPalette(secondary);
        lines->addWidget(name);
        lines->addWidget(model);
        m_rowLayout->addWidget(row);
    }
    // With no roles the rows container is hidden, so only the edit button remains.
    m_rows->setVisible(!m_names.isEmpty());
}

QStringList RoleSummary::names() const { return m_names; }
