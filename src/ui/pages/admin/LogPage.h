#pragma once

#include "ui/pages/admin/LogPageModel.h"

#include <QPointer>
#include <optional>
#include <QWidget>

class ApiCallDetail;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QTableWidget;
class RequestLog;
class TextClipboard;

// The page "Protokoll": pickers for the application and the task, the
// search field, the count and "Leeren …" above the table of logged calls,
// newest first. A double click opens the call's detail.
class LogPage : public QWidget {
    Q_OBJECT
public:
    explicit LogPage(RequestLog *log, TextClipboard *clipboard = nullptr, QWidget *parent = nullptr);
    ~LogPage() override;

    LogPageModel *model() const { return m_model; }
    QTableWidget *table() const { return m_table; }
    QComboBox *appPicker() const { return m_app; }
    QComboBox *kindPicker() const { return m_kind; }
    QLineEdit *searchField() const { return m_search; }
    QLabel *countLabel() const { return m_count; }
    QPushButton *clearButton() const { return m_clear; }
    ApiCallDetail *detail() const;
    QMessageBox *clearDialog() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void redraw();
    // Puts the rows into the table and fits the columns of set width to them.
    void fillTable(const QList<LogEntry> &rows);
    void showDetail();
    void showConfirmation();

    QPointer<RequestLog> m_log;
    LogPageModel *m_model;
    TextClipboard *m_clipboard;
    QComboBox *m_app = nullptr;
    QComboBox *m_kind = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_clear = nullptr;
    QTableWidget *m_table = nullptr;
    QPointer<ApiCallDetail> m_detail;
    QPointer<QMessageBox> m_clearDialog;
    bool m_drawing = false;
    // The rows the table holds: a redraw that changes only the selection
    // leaves the table's items alone, so a double click finds its row.
    std::optional<QList<LogEntry>> m_shownRows;
};
