#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

// A symbol of the window's icon set before a text, both in one colour unless
// the text is given its own; the text wraps when asked to. Optionally on a capsule of that colour at 12 %
// opacity (a status badge).
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    explicit SymbolLabel(QWidget *parent = nullptr);

    void set(const QString &symbol, const QString &text, const QColor &color);
    // The text in another colour than the symbol (a legend: a coloured dot, a readable word).
    void setTextColor(const QColor &color);
    QString symbol() const { return m_symbol; }
    QString text() const;
    QColor color() const { return m_color; }
    void setTextFont(const QFont &font);
    void setWordWrap(bool wrap);
    void setCapsule(bool capsule);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawSymbol();

    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    QString m_symbol;
    QColor m_color;
    bool m_capsule = false;
};
