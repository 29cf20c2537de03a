#pragma once

#include "core/config/Role.h"
#include "ui/widgets/RecipeMenu.h"

// The role menu of a page: the stored roles of its occasions (in that
// order), the chosen one ticked; the caption is the chosen name as it is,
// never marked changed. Rebuilt whenever the role list is saved.
class RoleMenu : public RecipeMenu {
    Q_OBJECT
public:
    RoleMenu(const QList<Occasion> &occasions, const QString &selection, QWidget *parent = nullptr);

    QString selection() const { return m_selection; }
    void setSelection(const QString &selection);
    // The menu's items (role names) as shown, ticked ones marked "✓ ".
    QStringList shownItems() const;
    void rebuild();

signals:
    void selectionChanged(const QString &selection);

private:
    QList<Occasion> m_occasions;
    QString m_selection;
    quint64 m_generation = 0;
};
