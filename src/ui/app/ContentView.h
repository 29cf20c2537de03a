#pragma once

#include "ui/app/Page.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QStackedWidget;

// The content frame of the main window: one page at a time, bound to the
// setting "ui.page". Pages that are not built yet show an empty frame with the
// page's title; the page families put their own widget in place with setPageWidget.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(QWidget *parent = nullptr);

    Page page() const { return m_page; }
    // Stores the page under "ui.page" and shows it.
    void setPage(Page page);
    // Shows the stored page again (the setting may have changed while the window was closed).
    void followStoredPage();

    void setPageWidget(Page page, QWidget *widget);
    QWidget *pageWidget(Page page) const;

    // The alert "Fehler" with the message and one button "OK"; dismissing it calls `dismissed`.
    void showError(const QString &message);
    QMessageBox *errorAlert() const { return m_alert; }

signals:
    void pageChanged(Page page);
    void errorDismissed();

private:
    void show(Page page);

    QStackedWidget *m_stack = nullptr;
    QHash<Page, QWidget *> m_pages;
    Page m_page = Page::image;
    QPointer<QMessageBox> m_alert;
};
