#pragma once

#include "ui/widgets/FrameRules.h"
#include "ui/widgets/WindowPieces.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class SetupRunner;
class EngineControl;

// Above an order page: the missing-model banner or the still-loading banner
// of the setup run (`runner`, which may be null), or nothing. A click anywhere
// on it opens the setup page.
class LoadingBanner : public QWidget {
    Q_OBJECT
public:
    // Follows the pieces' setup runner; their engine control tells which
    // engines answer (the missing-engine link follows it).
    explicit LoadingBanner(const WindowPieces &pieces, QWidget *parent = nullptr);

    // Recomputes for the occasion (none hides the banner) and whether it is ready (Readiness).
    void refresh(std::optional<Occasion> occasion, bool ready);
    FrameRules::Banner choice() const { return m_choice; }
    // The page a click leads to: the setup overview while loading, else the
    // page that fixes what is missing.
    Page target() const { return m_target; }
    QString text() const;
    QString linkText() const;
    double progress() const { return m_progress; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void tint();

    QPointer<SetupRunner> m_runner;
    QPointer<EngineControl> m_control;
    FrameRules::Banner m_choice = FrameRules::Banner::none;
    Page m_target = Page::setup;
    double m_progress = 0;
    QLabel *m_icon = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_link = nullptr;
};
