#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a `quitRequested` signal on the main thread
// (self-pipe: the handler only writes one byte), so that a terminated process
// leaves through the same path as the quit item.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

signals:
    void quitRequested(int signal);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};
