#pragma once

#include <QToolButton>

class QMenu;

// A compact value menu for a recipe row: a bordered pop-up button showing
// the value, tinted in the brand colour while it differs from the base
// version; its natural size where the row has room, else narrower, the value
// ending in "…" (whole as its name). The caller fills menu().
class RecipeMenu : public QToolButton {
    Q_OBJECT
public:
    RecipeMenu(const QString &value, bool changed, QWidget *parent = nullptr);

    QMenu *menu() const { return m_menu; }
    bool changed() const { return m_changed; }
    void setValue(const QString &value);
    void setChanged(bool changed);

    QSize minimumSizeHint() const override;

private:
    void restyle();

    QMenu *m_menu;
    bool m_changed;
};
