#pragma once

#include "core/gateway/ApiCallText.h"
#include "core/service/LogEntry.h"

#include <QAbstractButton>
#include <QDateTime>

class QLabel;

// One call of the traffic panel: state dot, title and subtitle on the left,
// state word and time on the right; a click opens its detail.
class ApiCallRow : public QAbstractButton {
    Q_OBJECT
public:
    ApiCallRow(const LogEntry &entry, const QDateTime &now, QWidget *parent = nullptr);

    const LogEntry &entry() const { return m_entry; }
    QString stateText() const;
    QString timeText() const;
    QString subtitle() const;

    // The colour of a state for a palette (the accent is the palette's highlight).
    static QColor toneColor(ApiCallText::Tone tone, const QPalette &palette);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void openCall(const QUuid &id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LogEntry m_entry;
    QDateTime m_now;
    QLabel *m_dot = nullptr;
};
