#pragma once

#include "ui/widgets/ViewStyle.h"

#include <QWidget>

// A symbol of the window's set, drawn at a size in a tint resolved at paint
// time; centred in the widget.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    explicit SymbolView(const QString &symbol, int side, ViewStyle::Tint tint = ViewStyle::Tint::secondary,
                        QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    ViewStyle::Tint tint() const { return m_tint; }
    void setTint(ViewStyle::Tint tint);
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_side;
    ViewStyle::Tint m_tint;
};
