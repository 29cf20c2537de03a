#pragma once

#include <QWidget>

// The framed area an order page shows a result in: the full width, at least
// `minHeight` high, its content centred, on the primary colour at 4.5 % in a
// rounded rectangle of radius 12.
class Stage : public QWidget {
    Q_OBJECT
public:
    explicit Stage(double minHeight, QWidget *content = nullptr, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    void setContent(QWidget *content);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content = nullptr;
};
