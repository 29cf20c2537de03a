#pragma once

#include <QMessageBox>
#include "ui/widgets/VersionListModel.h"

#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QCheckBox;
class QPushButton;
class QVBoxLayout;

// The versions of the open order in one table: toolbar with the question
// switch and the button for the ticked versions, a header that sorts, and
// one line per version (tick, symbol or thumbnail, number, request, model,
// settings, start, duration, state, trash). Columns that do not fit the
// width step back; selecting and deleting go back to the page.
class VersionList : public QWidget {
    Q_OBJECT
public:
    explicit VersionList(QWidget *parent = nullptr);

    VersionListModel *model() const { return m_model; }
    void setRows(const QList<VersionRow> &rows) { m_model->setRows(rows); }

    QCheckBox *confirmSwitch() const { return m_confirmSwitch; }
    QPushButton *deleteCheckedButton() const { return m_deleteChecked; }
    QCheckBox *checkAll() const { return m_checkAll; }
    QMessageBox *confirmation() const { return m_confirmation; }
    // The header cell of a column (null when hidden).
    QWidget *headerCell(VersionColumn column) const;
    // The line of a version and its parts (null when not shown).
    QWidget *line(const QUuid &id) const;
    QCheckBox *lineCheck(const QUuid &id) const;
    QWidget *lineDelete(const QUuid &id) const;
    // The header texts of the shown columns, in order.
    QStringList shownHeaders() const;
    // The cell texts of each line in display order, joined by " | ".
    QStringList shownLines() const;

    void rebuild();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showConfirmation();
    QWidget *makeLine(const VersionRow &row, const QList<VersionColumn> &columns, int leading);
    QWidget *makeHeader(const QList<VersionColumn> &columns, int leading);

    VersionListModel *m_model;
    QCheckBox *m_confirmSwitch = nullptr;
    QBoxLayout *m_toolbar = nullptr;
    QPushButton *m_deleteChecked = nullptr;
    QCheckBox *m_checkAll = nullptr;
    QWidget *m_table = nullptr;
    QVBoxLayout *m_lines = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QStringList m_shownLines;
    QStringList m_shownHeaders;
    bool m_rebuilding = false;
};
