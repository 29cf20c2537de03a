#pragma once

#include "ui/pages/admin/RolesPageModel.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class RoleEditor;

// The page "Anlässe": the occasions grouped by kind with their engine, model
// and fallback, a search field, adding per kind and the reset to the shipped
// occasions; a click on a row opens the occasion in the editor, with
// "Alle Anlässe" (Strg+[) back and "Anlass löschen".
class RolesPage : public QWidget {
    Q_OBJECT
public:
    explicit RolesPage(EngineControl *control, QWidget *parent = nullptr);
    ~RolesPage() override;

    RolesPageModel *model() const { return m_model; }
    QLineEdit *searchField() const { return m_search; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *backButton() const { return m_back; }
    RoleEditor *editor() const;
    QMessageBox *resetDialog() const;
    bool showsEditor() const;
    // The rows of the list view, in display order (their accessible names are the occasions' names).
    QList<QWidget *> rows() const;

    // The widths of the columns of set width for rows whose inside is
    // `inner` wide; the model column takes the rest. A fallback of 0: the
    // column gives way. The name column keeps `leastName` (what the widest
    // name with its "Standard" needs, at most its usual width) where it narrows.
    struct Columns {
        int name = 260;
        int engine = 150;
        int fallback = 160;
        bool operator==(const Columns &) const = default;
    };
    static Columns columnsFor(int inner, int leastName = 190);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildListView();
    void buildEditorView();
    void showView();
    void redrawList();
    // What the widest name cell of the list needs for its name and its pill.
    int leastNameWidth() const;
    // One kind's heading with its add button, and its table of occasions.
    QWidget *groupSection(const RolesPageModel::ShownGroup &shown, QWidget *parent);
    QWidget *addButton(const RolesPageModel::Group &group, QWidget *section);
    QWidget *columnHeads(QWidget *card);
    QWidget *roleRow(const Role &role, const RolesPageModel::RowTexts &texts, bool twoKinds, QWidget *card);
    QWidget *nameCell(const Role &role, bool twoKinds, QWidget *row);
    QWidget *engineCell(const Role &role, bool missing, QWidget *row);
    void redrawEditorBar();
    // Gives the cells of every column of set width the width the page has room for.
    void applyColumns();
    void showResetDialog();

    RolesPageModel *m_model;
    QPointer<EngineControl> m_control;  // handed on to each editor
    QStackedWidget *m_views = nullptr;
    QWidget *m_listView = nullptr;
    QWidget *m_column = nullptr;  // the list's column, at most 1,120 px wide
    QVBoxLayout *m_sections = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_reset = nullptr;
    QWidget *m_editorView = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_delete = nullptr;
    QVBoxLayout *m_editorHolder = nullptr;
    QPointer<RoleEditor> m_editor;
    QPointer<QMessageBox> m_resetDialog;
    std::optional<Columns> m_applied;  // what applyColumns last gave the cells; none after a redraw
};
