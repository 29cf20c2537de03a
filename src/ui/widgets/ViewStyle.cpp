#include "ui/widgets/ViewStyle.h"

#include "ui/widgets/BrandColors.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

namespace {

const char *tintProperty = "viewStyleTint";

// Repaints a label's text colour whenever its palette changes.
class TintFollower : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            apply(static_cast<QLabel *>(watched));
        return false;
    }
    static void apply(QLabel *label)
    {
        // The base colours come from the parent: the label's own text colour is ours.
        const auto tint = ViewStyle::Tint(label->property(tintProperty).toInt());
        const QWidget *base = label->parentWidget();
        const QPalette palette = base ? base->palette() : QApplication::palette(label);
        const QColor c = ViewStyle::color(palette, tint);
        if (label->palette().color(QPalette::WindowText) == c && label->palette().color(QPalette::Text) == c
            && label->palette().isBrushSet(QPalette::Active, QPalette::WindowText)
            && label->palette().isBrushSet(QPalette::Active, QPalette::Text))
            return;
        // A label on a text-background view draws with the Text role, elsewhere with WindowText.
        QPalette own = label->palette();
        own.setColor(QPalette::WindowText, c);
        own.setColor(QPalette::Text, c);
        label->setPalette(own);
    }
};

} // namespace

namespace ViewStyle {

bool isDark(const QWidget *widget) { return BrandColors::isDark(widget ? widget->palette() : QPalette()); }

QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

QColor color(const QPalette &palette, Tint tint)
{
    const bool dark = BrandColors::isDark(palette);
    const QColor text = palette.color(QPalette::WindowText);
    switch (tint) {
    case Tint::primary: return text;
    case Tint::secondary: return withAlpha(text, 0.6);
    case Tint::tertiary: return withAlpha(text, 0.35);
    case Tint::brand: return BrandColors::brand(dark);
    case Tint::red: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case Tint::green: return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case Tint::orange: return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case Tint::gray: return QColor(142, 142, 147);
    case Tint::grayHalf: return withAlpha(QColor(142, 142, 147), 0.5);
    }
    return text;
}

QColor color(const QWidget *widget, Tint tint) { return color(widget ? widget->palette() : QPalette(), tint); }

QFont system(double points, QFont::Weight weight)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// The sizes follow the usual text styles; the caption styles are one point
// smaller than the usual caption sizes, since the Linux system fonts run wider.
QFont headline() { return system(13, QFont::DemiBold); }
QFont caption(bool semibold) { return system(9, semibold ? QFont::DemiBold : QFont::Normal); }
QFont caption2(bool semibold) { return system(8, semibold ? QFont::DemiBold : QFont::Normal); }
QFont callout() { return system(12); }

QFont monospacedDigits(QFont font)
{
    // The system fonts here set digits of equal width already.
    return font;
}

void styleLabel(QLabel *label, const QFont &font, Tint tint)
{
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setProperty(tintProperty, int(tint));
    label->installEventFilter(new TintFollower(label));
    TintFollower::apply(label);
}

QLabel *label(const QString &text, const QFont &font, Tint tint, QWidget *parent)
{
    auto *made = new QLabel(text, parent);
    styleLabel(made, font, tint);
    return made;
}

void setTint(QLabel *label, Tint tint)
{
    label->setProperty(tintProperty, int(tint));
    TintFollower::apply(label);
}

} // namespace ViewStyle
