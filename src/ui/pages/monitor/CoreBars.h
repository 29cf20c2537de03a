#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QHBoxLayout;

// One bar per processor core, sharing the row's width, each in the colour the
// caller gives (the load colour). The page's bars are 80 high with an "E"/"L"
// letter under each; the panel's are 34 high. Each column carries its tooltip.
class CoreBars : public QWidget {
    Q_OBJECT
public:
    struct Column {
        double load = 0;
        QColor color;
        QString letter;   // none on the panel
        QString toolTip;
    };
    enum class Style { page, panel };

    explicit CoreBars(Style style, QWidget *parent = nullptr);
    void setColumns(const QList<Column> &columns);
    int columnCount() const { return m_columns.size(); }
    // The bar height of a load: max(load × area / 100, 2), at most the area.
    static double barHeight(double load, double area);

private:
    Style m_style;
    QHBoxLayout *m_row = nullptr;
    QList<Column> m_columns;
};
