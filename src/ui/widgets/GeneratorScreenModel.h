#pragma once

#include "ui/widgets/Page.h"
#include "ui/widgets/WindowPieces.h"

#include <QObject>
#include <QString>
#include <optional>

class WindowState;
class Workspace;

// The rules of an order page's frame: the recipe column's width (stored
// under "ui.recipeWidth", shared by every page), its drag and reset, when
// the column shows, the header's kicker and headline, and the texts of the
// settings button and the delete confirmation.
class GeneratorScreenModel : public QObject {
    Q_OBJECT
public:
    static constexpr double minRecipeWidth = 300;
    static constexpr double defaultRecipeWidth = 400;
    static constexpr double minMainWidth = 340;
    // The centre column's width that the default recipe width leaves where it can.
    static constexpr double roomyMainWidth = 460;

    // Follows the workspace's overview and composing pages and the window's side panel.
    GeneratorScreenModel(Page page, const WindowPieces &pieces, QObject *parent = nullptr);

    Page page() const { return m_page; }
    // The screen's own width W.
    double width() const { return m_width; }
    void setWidth(double width);

    // The stored width; 400 when missing or not a finite number.
    static double recipeWidth();
    static void setRecipeWidth(double width);
    // max(W − 360, 300).
    double maxRecipeWidth() const;
    // The stored width raised to 300, then cut to the maximum. With none
    // stored: 400 where the centre keeps 460 beside it, narrower down to 300
    // on a small screen (a table and a title in the centre stay readable).
    double shownRecipeWidth() const;
    // A drag's move by `translation` (leftwards negative: widens the panel).
    void drag(double translation);
    void endDrag();
    // A double click on the handle: back to the default width.
    void resetWidth();

    bool inOverview() const;
    bool composing() const;
    // Hidden in overview mode; else shown with the orders panel or while composing.
    bool showsRecipe() const;

    QString kicker(const std::optional<QString> &label) const;
    QString headline(const std::optional<QString> &title) const;
    // "Einstellungen für Text": how screen readers name the settings button.
    QString settingsName() const;
    QString settingsHelp() const;
    static QString deleteHelp();
    static QString deleteTitle(const std::optional<QString> &title);
    static QString handleHelp();

signals:
    void changed();

private:
    Page m_page;
    Workspace &m_workspace;
    WindowState &m_windowState;
    double m_width = 0;
    std::optional<double> m_dragStart;
};
