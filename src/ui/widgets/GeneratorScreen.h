#pragma once

#include "ui/widgets/OrdersOverview.h"
#include <QMessageBox>
#include "ui/widgets/GeneratorScreenModel.h"
#include "ui/widgets/WindowPieces.h"

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

#include <QFrame>
class ClampedLabel;
class JobActions;
class QGridLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SymbolButton;
class TextTester;
class WindowState;
class Workspace;

// The frame of an order page: the header (kicker, headline, settings button
// with its popover, delete button with its question), the scrolling main
// column with the page's content or the overview table, and the recipe
// column behind a divider with a resize handle. The page gives the settings
// view, the centre content and the recipe panel.
class GeneratorScreen : public QWidget {
    Q_OBJECT
public:
    // The settings popover's width and most height, where the window has room for it.
    static constexpr QSize popoverSize{440, 520};
    // The order's title, and the same in a narrow centre column.
    static constexpr int headlinePoints = 22;
    static constexpr int narrowHeadlinePoints = 16;
    // The smaller headline's lines, for a narrow column or a long title.
    static constexpr int smallHeadlineLines = 4;

    // The overview lists the store's orders of the page, the Text page the tester's.
    GeneratorScreen(Page page, const WindowPieces &pieces, QWidget *parent = nullptr);

    GeneratorScreenModel *model() const { return m_model; }
    Page page() const { return m_model->page(); }

    // The composer when title, label and delete are absent; else one order.
    void setOrder(const std::optional<QString> &title, const std::optional<QString> &label,
                  std::function<void()> onDelete);
    void setSettings(QWidget *settings);
    void setCenter(QWidget *center);
    void setRecipe(QWidget *recipe);

    QLabel *kickerLabel() const { return m_kicker; }
    ClampedLabel *headlineLabel() const { return m_headline; }
    QToolButton *settingsButton() const { return m_settingsButton; }
    SymbolButton *deleteButton() const { return m_deleteButton; }
    QWidget *settingsPopover() const { return m_popover; }
    bool settingsShown() const;
    QMessageBox *confirmation() const { return m_confirmation; }
    QWidget *recipeColumn() const { return m_recipeColumn; }
    QWidget *handle() const { return m_handle; }
    QWidget *center() const { return m_center; }
    OrdersOverview *overview() const { return m_overview; }

    void toggleSettings();
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showConfirmation();
    // The popover's height: its settings' at its width, at most popoverSize's.
    int popoverHeight() const;
    void layoutColumns();
    // The header (title size, settings button) for the centre column's width.
    void fitHeader();
    // The buttons beside the headline, or (compact) beside the kicker above a headline of the whole width.
    void placeHeader(bool compact);

    WindowPieces m_pieces;  // handed to the overview
    GeneratorScreenModel *m_model;
    std::optional<QString> m_title;
    std::optional<QString> m_label;
    std::function<void()> m_onDelete;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QGridLayout *m_header = nullptr;
    QWidget *m_buttons = nullptr;
    bool m_compactHeader = false;
    QLabel *m_kicker = nullptr;
    ClampedLabel *m_headline = nullptr;
    QToolButton *m_settingsButton = nullptr;
    SymbolButton *m_deleteButton = nullptr;
    QFrame *m_popover = nullptr;
    QScrollArea *m_popoverScroll = nullptr;
    QPointer<QWidget> m_settings;
    QPointer<QWidget> m_center;
    QPointer<OrdersOverview> m_overview;
    QPointer<JobActions> m_store;
    QPointer<TextTester> m_tester;
    QWidget *m_divider = nullptr;
    QWidget *m_handle = nullptr;
    QWidget *m_recipeColumn = nullptr;
    QPointer<QWidget> m_recipe;
    QPointer<QMessageBox> m_confirmation;
};
