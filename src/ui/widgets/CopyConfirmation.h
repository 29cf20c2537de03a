#pragma once

#include "core/service/JobStoreClock.h"

#include <QObject>
#include <vector>

// The two-second confirmation after a copy: `copied` turns true at once and
// back to false when the first running wait ends. The waits run on the
// views' clock (monotonic) and belong to this object, which its view owns:
// once the view is gone nothing is touched.
class CopyConfirmation : public QObject {
    Q_OBJECT
public:
    static constexpr double seconds = 2;

    explicit CopyConfirmation(QObject *parent = nullptr);
    ~CopyConfirmation() override;

    bool copied() const { return m_copied; }
    // A successful copy: shows the confirmation and starts another wait.
    void start();

signals:
    void copiedChanged(bool copied);

private:
    void set(bool copied);

    bool m_copied = false;
    std::vector<StoreClock::TimerHandle> m_waits;
};
