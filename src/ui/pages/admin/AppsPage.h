#pragma once

#include "ui/pages/admin/AppsPageModel.h"

#include <QWidget>

class RequestLog;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

// The page "Anwendungen": a header, the table of client applications (name,
// key, last call, count, share), the two switches and the button bar. It
// draws what its model holds and hands every action to it.
class AppsPage : public QWidget {
    Q_OBJECT
public:
    explicit AppsPage(RequestLog *log, QWidget *parent = nullptr);

    AppsPageModel *model() const { return m_model; }
    QTableWidget *table() const { return m_table; }
    QLabel *header() const { return m_header; }
    QCheckBox *allowSwitch() const { return m_allow; }
    QCheckBox *contentSwitch() const { return m_content; }
    QPushButton *button(const QString &name) const;

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeTable();
    QWidget *makeSwitches();
    QWidget *makeButtons();
    void rebuildRows();
    void redraw();
    // Fits the columns of set width to their texts; name and key share the rest.
    void fitColumns();

    AppsPageModel *m_model;
    QLabel *m_header = nullptr;
    QTableWidget *m_table = nullptr;
    QCheckBox *m_allow = nullptr;
    QLabel *m_allowCaption = nullptr;
    QCheckBox *m_content = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_renew = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_docs = nullptr;
    QPushButton *m_guide = nullptr;
    bool m_drawing = false;
};
