#pragma once

#include "core/config/Occasion.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;
struct Role;

// The stored occasions ("Anlässe") that serve the given kinds of work, each
// with its model and its presets as help text, and the button
// "Anlässe bearbeiten …" that shows the occasions page. It redraws whenever
// the stored occasions change.
class RoleSummary : public QWidget {
    Q_OBJECT
public:
    RoleSummary(Occasion occasion, QList<Occasion> also = {}, QWidget *parent = nullptr);

    // The occasions listed: those of `occasion`, then those of each of `also`, in stored order.
    static QList<Role> listed(Occasion occasion, const QList<Occasion> &also);
    // The catalogue label of the model, else the model as stored; "noch keine
    // Engine" for an engine of this computer that cannot exist on this system.
    static QString modelText(const Role &role);

    // The names listed, in order.
    QStringList names() const;
    void refresh();

private:
    QList<Occasion> m_occasions;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowLayout = nullptr;
    QStringList m_names;
};
