#pragma once

#include <QObject>

// The one way a coroutine waits for a signal of another object: a Waker on the
// coroutine's own frame, the awaited signal connected to woken(), and
// `co_await qCoro(&waker, &Waker::woken)`. The connection ends with the wait:
// a signal emitted again after the wait resumed reaches nothing, whereas a
// wait on the sender's own signal can still be handed that later emission.
class Waker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void woken();
};
