#pragma once

#include <QList>
#include <QWidget>
#include <functional>

// The waveform of a file as bars side by side, coloured up to the playing
// position; a click reports where (0 … 1) it landed. Without levels it draws
// one thin bar across the width.
class WaveformView : public QWidget {
    Q_OBJECT
public:
    explicit WaveformView(QWidget *parent = nullptr);

    const QList<float> &levels() const { return m_levels; }
    void setLevels(const QList<float> &levels);
    double played() const { return m_played; }
    void setPlayed(double fraction);
    // How many bars are drawn in the accent colour.
    int colouredBars() const;
    QSize sizeHint() const override { return {480, 110}; }

signals:
    void clicked(double fraction);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QList<float> m_levels;
    double m_played = 0;
};
