#pragma once

#include "core/gateway/ApiCallDetailText.h"
#include "core/service/LogEntry.h"

#include <QDateTime>
#include <QDialog>
#include <QUuid>
#include <functional>

class RequestLog;
class QLabel;
class QToolButton;
class QVBoxLayout;
class TextClipboard;

// The detail of one logged call: its fields, error box (the error's first
// lines, whole on request, with a copy button), hint and the kept
// instruction, input and answer with copy buttons. It follows the entry while
// the call runs and says so when the entry left the log. The traffic panel
// and the Log page open it.
class ApiCallDetail : public QDialog {
    Q_OBJECT
public:
    using LogReader = std::function<QList<LogEntry>()>;
    using Clock = std::function<QDateTime()>;

    // Reads `log` at every redraw; `clipboard` receives copied sections.
    ApiCallDetail(LogReader log, QUuid id, TextClipboard *clipboard, Clock clock = {}, QWidget *parent = nullptr);
    // Follows the store's log: redrawn whenever it changes.
    ApiCallDetail(RequestLog *log, QUuid id, TextClipboard *clipboard, QWidget *parent = nullptr);

    const QUuid &id() const { return m_id; }
    const ApiCallDetailText &view() const { return m_view; }

    // Opens the detail window-modal; it deletes itself when closed and then
    // calls `closed` while `context` lives.
    void openSheet(QObject *context, std::function<void()> closed);

public Q_SLOTS:
    // Reads the log anew and rebuilds the content.
    void redraw();

private:
    // The title and the field rows.
    void addHead(QVBoxLayout *column, QWidget *body);
    QWidget *errorBox(QWidget *body);
    // One kept text with its name, copy button and, when the log cut it, the note.
    void addSection(QVBoxLayout *column, QWidget *body, const QString &title, const QString &text);
    QLabel *cutNote(QWidget *parent, const QString &name);
    // A button that puts `text` whole on the clipboard.
    QToolButton *copyButton(QWidget *parent, const QString &name, const QString &text);

    LogReader m_log;
    QUuid m_id;
    TextClipboard *m_clipboard;
    Clock m_clock;
    ApiCallDetailText m_view;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_holder = nullptr;
    bool m_errorWhole = false;  // the error shown whole ("Ganz anzeigen"), kept across redraws
};
