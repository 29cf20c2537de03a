#pragma once

#include "core/gateway/ApiGroup.h"
#include "ui/pages/apidocs/ApiPanelModel.h"

#include <QPointer>
#include <QWidget>

class ApiCallDetail;
class QLabel;
class QMessageBox;
class QPushButton;
class RequestLog;
class QVBoxLayout;
class TextClipboard;
class Workspace;

// The side panel "API": who calls now, what runs, what finished last, each
// call opening its detail; clears the finished calls or leads to the Log page.
class ApiPanel : public QWidget {
    Q_OBJECT
public:
    // The panel of the pieces' request log (its lines and clearLog) asking their workspace for the Log page.
    ApiPanel(const WindowPieces &pieces, QWidget *parent = nullptr);
    // A panel over a prepared model (tests inject the log and the clock).
    ApiPanel(ApiPanelModel *model, TextClipboard *clipboard, QWidget *parent = nullptr);

    // The lines of "Wer gerade" at `now` (busiest first).
    static QList<ApiGroup> groups(const QList<LogEntry> &log, const QDateTime &now)
    {
        return ApiGroup::fromLog(log, now);
    }

    ApiPanelModel *model() const { return m_model; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *fullLogButton() const { return m_fullLog; }
    // The open confirmation dialog and call detail, when shown.
    QMessageBox *clearDialog() const { return m_clearDialog; }
    ApiCallDetail *detail() const { return m_detail; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setUp();
    void rebuild();
    // What the rows show now, one text per row and a mark between the lists.
    QStringList shownRows() const;
    void showConfirmation();
    void showDetail();

    ApiPanelModel *m_model = nullptr;
    TextClipboard *m_clipboard = nullptr;
    QPointer<RequestLog> m_log;
    QWidget *m_body = nullptr;
    QLabel *m_summary = nullptr;
    QVBoxLayout *m_groups = nullptr;
    QVBoxLayout *m_running = nullptr;
    QVBoxLayout *m_finished = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_fullLog = nullptr;
    QStringList m_shownRows{QStringLiteral("(none)")};  // what the rows on screen show
    QPointer<QMessageBox> m_clearDialog;
    QPointer<ApiCallDetail> m_detail;
};
