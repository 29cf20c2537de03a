#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

// One version in the version table, built by its page.
struct VersionRow {
    QUuid id;
    qint64 number = 1;
    QString text;                       // one-line request summary
    QString meta;                       // status line, shown when `state` is empty
    bool metaIsError = false;
    bool isRunning = false;
    std::optional<QUrl> thumbnail;      // image file of an image version
    bool isImage = false;
    QString symbol;                     // symbol of a row without image
    std::optional<QString> model;
    std::optional<QDateTime> started;
    std::optional<double> duration;     // seconds
    QString state;
    std::optional<QString> settings;

    bool operator==(const VersionRow &) const = default;
};

// The table's columns in display order; raw values are stored under
// "ui.versions.sortColumn".
enum class VersionColumn { version, change, model, settings, started, duration, state };

// The rules of the version table: sorting (a setting shared by all version
// tables), which columns fit the width, ticks and the check-all box, and
// deletion of one or the ticked versions after an optional question
// ("ui.confirmDelete", shared with the orders overview).
class VersionListModel : public QObject {
    Q_OBJECT
public:
    explicit VersionListModel(QObject *parent = nullptr);

    const QList<VersionRow> &rows() const { return m_rows; }
    // New rows; once the table has had rows, ticks keep only listed versions.
    void setRows(const QList<VersionRow> &rows);
    const std::optional<QUuid> &selection() const { return m_selection; }
    void setSelection(const std::optional<QUuid> &selection);
    std::function<void(QUuid)> onSelect;
    std::function<void(QUuid)> onDelete;
    void select(const QUuid &id);

    // ---- Columns and sorting ----
    static const QList<VersionColumn> &allColumns();
    static QString rawValue(VersionColumn column);
    static QString header(VersionColumn column);
    static QString headerHelp(VersionColumn column);
    // Fixed widths; the change column takes what is left (0 here).
    static int width(VersionColumn column);
    static bool alignsRight(VersionColumn column);
    static VersionColumn sortColumn();
    static bool ascending();
    static void sortBy(VersionColumn column);
    static bool areInOrder(const VersionRow &a, const VersionRow &b, VersionColumn column, bool ascending);
    QList<VersionRow> sortedRows() const;

    // The least width of the change column while other columns can give way.
    static constexpr int changeRoom = 120;
    void setTableWidth(double width);
    // The columns that fit the table's width with the change column at least
    // `changeRoom` wide; short of room, settings give way first, then the
    // start, the model, the state (the leading symbol still marks a running or
    // failed version) and last the duration.
    QList<VersionColumn> visibleColumns() const;
    // What a line takes besides its columns and their gaps: its insets, the
    // check box, the leading cell and the delete button.
    int lineFrame() const;
    // 36 when any row shows an image, else 22.
    int leadingWidth() const;

    // ---- Cells ----
    static QString modelText(const VersionRow &row);
    static QString settingsText(const VersionRow &row);
    static QString startedText(const VersionRow &row);
    static QString startedHelp(const VersionRow &row);
    static QString durationText(const VersionRow &row);
    static QString stateText(const VersionRow &row);
    static QString rowDeleteHelp(const VersionRow &row);

    // ---- Ticks ----
    const QSet<QUuid> &checked() const { return m_checked; }
    void setChecked(const QUuid &id, bool on);
    bool allChecked() const;
    void setAllChecked(bool on);
    QString deleteButtonTitle() const;

    // ---- Deleting ----
    static bool confirmDelete();
    static void setConfirmDelete(bool confirm);
    // One version (its line's trash button) or the ticked ones (toolbar).
    void requestDelete(const QList<QUuid> &ids);
    void requestDeleteChecked();
    const QList<QUuid> &pendingDelete() const { return m_pending; }
    bool confirming() const { return !m_pending.isEmpty(); }
    QString confirmTitle() const;
    static QString confirmMessage();
    void deletePending();
    void cancelPending();

signals:
    void changed();

private:
    void deleteNow(const QList<QUuid> &ids);

    QList<VersionRow> m_rows;
    bool m_hadRows = false;
    std::optional<QUuid> m_selection;
    QSet<QUuid> m_checked;
    QList<QUuid> m_pending;
    double m_tableWidth = 2000;
};
