#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>
#include <optional>

class QVBoxLayout;

// The setup wizard's small blocks, which give its steps (and the pairing view
// the Engines page embeds) one look. They hold no state of their own: the
// steps fill them with texts and content.
namespace Wizard {

// A step's heading: the title (22 pt, bold) over its text (secondary,
// wrapping onto as many lines as it needs), full width, 6 between them.
class StepHeader : public QWidget {
    Q_OBJECT
public:
    StepHeader(const QString &title, const QString &text, QWidget *parent = nullptr);
    QLabel *titleLabel() const { return m_title; }
    QLabel *textLabel() const { return m_text; }

private:
    QLabel *m_title;
    QLabel *m_text;
};

// A card: its content stacked without spacing on the window background in a
// rounded rectangle of radius 10, outlined 1 wide in the secondary colour at
// 25 %. It adds no inset: the rows inside bring theirs.
class Box : public QWidget {
    Q_OBJECT
public:
    explicit Box(QWidget *parent = nullptr);
    // Appends a piece of content (rows, usually).
    void add(QWidget *content);
    QVBoxLayout *contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

// A row of a card: an optional symbol in a 24-wide column, the title
// (semibold) over the subtitle (caption, secondary), a spacer, the trailing
// view; inset 14 left and right, 10 top and bottom. Unless it is the card's
// last row, a divider indented by 14 runs under it.
class Row : public QWidget {
    Q_OBJECT
public:
    Row(std::optional<QString> symbol, const QString &title, const QString &subtitle, QWidget *trailing = nullptr,
        bool last = false, QWidget *parent = nullptr);
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QWidget *trailing() const { return m_trailing; }
    QWidget *divider() const { return m_divider; }    // null on the last row
    bool last() const { return m_divider == nullptr; }

private:
    QWidget *m_symbol = nullptr;
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_trailing;
    QWidget *m_divider = nullptr;
};

// A one-pixel line in the separator colour, between the rows of a card.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A small outlined label: the text (caption, semibold) in its colour inside a
// capsule stroked 1 wide in the same colour, no fill.
class Pill : public QLabel {
    Q_OBJECT
public:
    Pill(const QString &text, const QColor &color, QWidget *parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// A green check-mark line: the filled check-mark symbol and the text, callout size.
class Done : public QWidget {
    Q_OBJECT
public:
    explicit Done(const QString &text, QWidget *parent = nullptr);
    QLabel *textLabel() const { return m_text; }

private:
    QLabel *m_text;
};

} // namespace Wizard
