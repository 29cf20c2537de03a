#pragma once

#include <QProxyStyle>

class QAbstractButton;

// The window's style on top of the platform's: a button that shows a symbol
// beside its text keeps 8 px between them (the platform style leaves 4, which
// reads as touching with symbols that fill their box), and a tool button whose
// menu opens on a click keeps its arrow beside its text instead of on it. A push
// button that has the keyboard's focus shows a ring, a primary one included, and
// a button that Return presses keeps room for the ring beside its text. A choice
// box too narrow for its choice ends it in "…" (the platform style cuts it off).
class ButtonGaps : public QProxyStyle {
public:
    static constexpr int iconGap = 8;
    static constexpr int focusRingWidth = 2;
    // The least room on each side of a primary button's text, its ring included.
    static constexpr int textRoom = 14;
    // The padding of a button drawn by a style sheet without a border (a link,
    // a small text button): its ring goes round its edge (3 px deep), so its
    // text keeps clear of it, with air beside; above and below a pixel less,
    // where a letter's accents reach above the line's ascent.
    static constexpr int ringRoom = 5;
    // That padding as a style sheet's property: "padding: 4px 5px;".
    static QString sheetPadding();

    using QProxyStyle::QProxyStyle;

    // Whether the widget shows the keyboard's focus ring now: it has the focus
    // and its window got there by the keyboard (Tab), not by a click.
    static bool ringShows(const QWidget *widget);
    // The enabled push-style button (not a check box) inside `root` whose ring
    // shows, or null: Return presses it, as Space does.
    static QAbstractButton *ringedButton(const QWidget *root);

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override;

private:
    void drawFocusRing(const QStyleOption *option, QPainter *painter) const;
    // Draws the symbol and the text of a label `width` wide from `left` in `rect`.
    void drawBeside(const QStyleOption *option, const QIcon &icon, QSize iconSize, const QString &text, QRect rect,
                    bool centred, QPainter *painter) const;
};
