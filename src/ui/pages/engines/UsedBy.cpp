/*
 * Caption-sized label that lists, separated by commas, the roles resolving to the given engine
 * with the given model, and hides itself when there are none. The list is read once at
 * construction.
 */
#include "ui/pages/engines/UsedBy.h"

#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "ui/pages/engines/ModelUsers.h"
#include "ui/widgets/ViewStyle.h"

UsedBy::UsedBy(const QString &engineId, const QString &model, QWidget *parent) : QLabel(parent)
{
    const QStringList users = ModelUsers::ofModel(Settings::roles(), engineId, model);
    ViewStyle::styleLabel(this, ViewStyle::caption(), ViewStyle::Tint::secondary);
    setText(users.join(QStringLiteral(", ")));
    setAccessibleName(text());
    setHidden(users.isEmpty());
}
