/*
 * Declares the widget for the service page, which shows what a ServicePageModel holds. The
 * constructor takes the window's pieces, and model() hands out the page's model. Each private
 * build step receives the page's vertical layout and a column widget, one step per section:
 * header, status card, start, addresses, behind, usage and shared key. The public getters expose
 * single widgets of those sections.
 */
#pragma once

#include "ui/pages/admin/ServicePageModel.h"
#include "ui/widgets/SegmentBar.h"

#include <QWidget>

class FlowLayout;
class QCheckBox;
class RowScroller;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The page "Dienst": the service's status card with the port and
// "Neu starten", the start options, the addresses, the engines behind the
// service, the usage examples and the old shared key.
class ServicePage : public QWidget {
    Q_OBJECT
public:
    ServicePage(const WindowPieces &pieces, QWidget *parent = nullptr);

    ServicePageModel *model() const { return m_model; }
    QLabel *statusTitle() const { return m_statusTitle; }
    QLineEdit *portField() const { return m_port; }
    QLineEdit *publicField() const { return m_public; }
    QToolButton *publicCopy() const { return m_publicCopy; }
    QPushButton *addressButton() const { return m_addresses; }
    // Unlike the other getters, these two return a QList by value from an out-of-line method, so
    // each call builds a new list.
    QList<QPushButton *> pills() const;
    QList<QWidget *> tiles() const;
    QLabel *pythonHintLabel() const { return m_pythonHint; }
    // The segment of the example `key` ("0" to "5").
    SegmentBar::Button *exampleButton(const QString &key) const;
    // The examples' bar, on one line, sliding where the page is narrow.
    RowScroller *exampleRow() const { return m_exampleRow; }
    QLabel *exampleBox() const { return m_exampleText; }
    QToolButton *exampleCopy() const { return m_exampleCopy; }
    QLabel *usageHelpLabel() const { return m_usageHelp; }

protected:
    // Qt calls these when the page is shown, resized, or changes state, such as its palette or
    // style.
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildHeader(QVBoxLayout *page, QWidget *column);
    void buildStatusCard(QVBoxLayout *page, QWidget *column);
    void buildStart(QVBoxLayout *page, QWidget *column);
    void buildAddresses(QVBoxLayout *page, QWidget *column);
    void buildBehind(QVBoxLayout *page, QWidget *column);
    void buildUsage(QVBoxLayout *page, QWidget *column);
    void buildSharedKey(QVBoxLayout *page, QWidget *column);
    void redraw();
    void redrawPills();
    void redrawTiles();

    // Unlike the widget pointers, this has no default, so the constructor has to set it.
    ServicePageModel *m_model;
    QWidget *m_card = nullptr;
    QWidget *m_badge = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusTitle = nullptr;
    QLabel *m_statusSubtitle = nullptr;
    QLineEdit *m_port = nullptr;
    QPushButton *m_restart = nullptr;
    QCheckBox *m_login = nullptr;
    QCheckBox *m_window = nullptr;
    QPushButton *m_addresses = nullptr;
    QLineEdit *m_public = nullptr;
    QToolButton *m_publicCopy = nullptr;
    QWidget *m_pillHost = nullptr;
    FlowLayout *m_pills = nullptr;
    QWidget *m_behind = nullptr;  // the section "Dahinter"
    QWidget *m_tileHost = nullptr;
    QGridLayout *m_tiles = nullptr;
    QLabel *m_installedLine = nullptr;
    QLabel *m_pythonHint = nullptr;
    SegmentBar *m_examples = nullptr;
    RowScroller *m_exampleRow = nullptr;
    QLabel *m_exampleText = nullptr;
    QToolButton *m_exampleCopy = nullptr;
    QLabel *m_usageHelp = nullptr;
    QLineEdit *m_apiKey = nullptr;
    int m_tileColumns = 0;
    bool m_drawing = false;
};
