#pragma once

#include "ui/widgets/ViewStyle.h"

#include <QToolButton>

// A borderless button showing one symbol in a tint (resolved from the
// palette, so it follows light and dark). Its help text is also its
// accessible name.
class SymbolButton : public QToolButton {
    Q_OBJECT
public:
    explicit SymbolButton(const QString &symbol, const QString &help, int side = 14,
                          ViewStyle::Tint tint = ViewStyle::Tint::secondary, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    void setTint(ViewStyle::Tint tint);
    ViewStyle::Tint tint() const { return m_tint; }
    void setHelp(const QString &help);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshIcon();

    QString m_symbol;
    int m_side;
    ViewStyle::Tint m_tint;
};
