#pragma once

#include "core/config/Occasion.h"

#include <QList>
#include <QWidget>

class QLabel;

// The stored occasions ("Anlässe") that serve the given kinds of work, with
// the button "Anlässe bearbeiten …" that switches the window to that page.
class RoleSummary : public QWidget {
    Q_OBJECT
public:
    RoleSummary(Occasion occasion, QList<Occasion> also = {}, QWidget *parent = nullptr);
    // The names listed, in stored order.
    QStringList names() const;
    void refresh();

private:
    QList<Occasion> m_occasions;
    QLabel *m_list = nullptr;
    QStringList m_names;
};
