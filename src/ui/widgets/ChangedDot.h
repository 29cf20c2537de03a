#pragma once

#include <QWidget>

// The mark of a value that differs from the base version: a filled circle
// of 6 in the brand colour, help text "Geändert gegenüber der Grundlage".
class ChangedDot : public QWidget {
    Q_OBJECT
public:
    explicit ChangedDot(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {6, 6}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
