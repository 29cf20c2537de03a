#pragma once

#include <QWidget>

// A card: its content on the text-background colour in a rounded rectangle of
// radius 12, outlined inside its edge 1.5 wide in the brand colour when
// highlighted, else 1 wide in the separator colour. It adds no space around
// the content (give it a layout without margins, or let the content pad itself).
class CardBackground : public QWidget {
    Q_OBJECT
public:
    explicit CardBackground(QWidget *parent = nullptr);

    bool highlighted() const { return m_highlighted; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_highlighted = false;
};
