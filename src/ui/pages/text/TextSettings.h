#pragma once

#include "core/config/Settings.h"

#include <QPointer>
#include <QWidget>

class TextSlots;
class QLabel;
class QToolButton;

// The settings of the Text page's screens: where text requests go (the text
// occasions) and how many text requests the service passes to the engines at
// once, normally ("text.concurrency", 8) and while an image or sound job
// computes ("text.concurrencyWhileBusy", 4), with the live counts.
class TextSettings : public QWidget {
    Q_OBJECT
public:
    explicit TextSettings(TextSlots *textSlots, QWidget *parent = nullptr);

    static constexpr int minimum = 1;
    static constexpr int maximum = 32;

    // One step up or down from a stored value, kept within 1 to 32.
    static qint64 stepped(qint64 value, int step);
    // "2 aktiv · 1 wartend".
    static QString nowText(int active, int waiting);

    QLabel *concurrencyLabel() const { return m_concurrency; }
    QLabel *busyLabel() const { return m_busy; }
    QLabel *nowLabel() const { return m_now; }
    // The stepper buttons of a key: -1 or +1.
    QToolButton *stepButton(const QString &key, int step) const;

    void refresh();

private:
    QWidget *stepper(const QString &title, Settings::TextLoad load, QLabel *&label);

    QPointer<TextSlots> m_store;
    QLabel *m_concurrency = nullptr;
    QLabel *m_busy = nullptr;
    QLabel *m_now = nullptr;
};
