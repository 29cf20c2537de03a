#pragma once

#include <QLayout>
#include <QList>

// Places its children in rows from left to right: a new row begins when the
// next child would reach past the width and the row already holds a child (a
// child wider than the width gets a row of its own). `spacing` separates
// neighbours and rows.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

    // Removes and deletes every item and its widget.
    void clear();

private:
    int place(const QRect &rect, bool apply) const;
    QList<QLayoutItem *> m_items;
};
