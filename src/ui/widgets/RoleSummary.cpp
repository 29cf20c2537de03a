#include "ui/widgets/RoleSummary.h"

#include "ui/app/WindowState.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

RoleSummary::RoleSummary(Occasion occasion, QList<Occasion> also, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("roleSummary"));
    m_occasions = QList<Occasion>{occasion} + also;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QLabel(this);
    m_list->setWordWrap(true);
    layout->addWidget(m_list);
    auto *edit = new QPushButton(QStringLiteral("Anlässe bearbeiten …"), this);
    edit->setObjectName(QStringLiteral("editRoles"));
    connect(edit, &QPushButton::clicked, this, [] { WindowState::shared().setPage(Page::roles); });
    layout->addWidget(edit, 0, Qt::AlignLeft);
    refresh();
}

void RoleSummary::refresh()
{
    m_names.clear();
    for (const Role &role : Settings::roles())
        if (m_occasions.contains(role.occasion))
            m_names.append(role.name);
    m_list->setText(m_names.join(QStringLiteral(", ")));
}

QStringList RoleSummary::names() const { return m_names; }
