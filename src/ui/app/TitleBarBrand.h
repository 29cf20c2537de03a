#pragma once

#include <QWidget>

// The product's mark at the toolbar's left end: the robot face at 18 in the
// brand colour and the word mark (registered by the layer that draws it; the
// plain product name until then), with the tooltip "Tessro v" + version.
class TitleBarBrand : public QWidget {
    Q_OBJECT
public:
    explicit TitleBarBrand(QWidget *parent = nullptr);
    // The application's short version, "?" when it has none.
    static QString appVersion();

protected:
    void paintEvent(QPaintEvent *event) override;
};
