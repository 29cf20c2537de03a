#pragma once

#include "ui/pages/models/ModelChooserModel.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;

// The chooser's second tab: a search of the model hub by text, provider,
// format and sort, its hits filtered by purpose, size and fit, each with its
// provider, date, downloads, licence, size as it arrives and fit, and in the
// direct mode the "Laden nach" menu. Shown, it searches; hidden, it stops.
class HubTab : public QWidget {
    Q_OBJECT
public:
    explicit HubTab(ModelChooserModel *model, QWidget *parent = nullptr);

    void rebuild();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *hubRow(const HubModel &model, QWidget *parent);

    ModelChooserModel *m_model;
    QLineEdit *m_query;
    QProgressBar *m_busy;
    QScrollArea *m_scroll;
    QTimer m_pending;
};
