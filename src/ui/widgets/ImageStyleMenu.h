#pragma once

#include "ui/widgets/RecipeMenu.h"

// The style row's menu: shows the style's name as it is and offers the
// styles of the Image page ("Stil"), the current one ticked; a name that is
// no style is shown and none is ticked.
class ImageStyleMenu : public RecipeMenu {
    Q_OBJECT
public:
    ImageStyleMenu(const QString &style, bool changed, QWidget *parent = nullptr);

    QString style() const { return m_style; }
    void setStyle(const QString &style);
    // The entries as shown, the ticked one marked "✓ ".
    QStringList shownItems() const;

signals:
    void styleChosen(const QString &style);

private:
    void rebuild();

    QString m_style;
};
