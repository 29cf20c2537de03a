#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QVBoxLayout;

// A wizard step that keeps no copy of shared state: on every change of the
// objects it shows (and on a switch of the appearance) it builds its content
// afresh on the next turn of the event loop (at most one rebuild per 100 ms),
// several changes in between making one rebuild. Keyboard focus stays on the
// control of the same name. Labels and text buttons are named by their text.
class LiveStep : public QWidget {
    Q_OBJECT
public:
    explicit LiveStep(QWidget *parent = nullptr);

    // Builds the content now (tests call it instead of waiting a turn).
    void refresh();
    // Rebuilds on every `changed()` of the object.
    template <typename Shared>
    void watch(Shared *object)
    {
        if (object)
            connect(object, &Shared::changed, this, &LiveStep::scheduleRefresh);
    }

public slots:
    // Asks for a rebuild on the next turn.
    void scheduleRefresh();

protected:
    // Fills `layout` (a fresh vertical stack, 16 between its parts) with the content.
    virtual void build(QVBoxLayout *layout) = 0;
    void changeEvent(QEvent *event) override;

private:
    void refreshWhenIdle();
    static void nameByText(QWidget *content);

    static constexpr qint64 minimumGapMs = 100;
    QWidget *m_content = nullptr;
    bool m_pending = false;
    QElapsedTimer m_lastBuild;
};
