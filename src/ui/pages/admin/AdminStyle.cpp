/*
 * Holds building blocks the administration pages share. There are labels at fixed pixel sizes
 * built on ViewStyle, a warning row, and combo-box pickers whose items carry values as item data.
 * There are also a centred scrolling column, form alignment and a light or dark palette. The fill
 * functions rebuild a picker only when its items change, then select an entry by value.
 */
#include "ui/pages/admin/AdminStyle.h"

#include "ui/widgets/Symbols.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QApplication>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace AdminStyle {

QLabel *label(const QString &text, ViewStyle::Tint tint, QWidget *parent, int pixelSize)
{
    // A default QFont, so only a given pixel size departs from the application font.
    QFont font;
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    QLabel *l = ViewStyle::label(text, font, tint, parent);
    l->setWordWrap(true);
    return l;
}

QLabel *caption(const QString &text, ViewStyle::Tint tint, QWidget *parent) { return label(text, tint, parent, 11); }

QLabel *heading(const QString &text, QWidget *parent)
{
    // Headings and titles start from label() and then turn wrapping off, keeping them on one line.
    QLabel *l = label(text, ViewStyle::Tint::secondary, parent, 13);
    QFont f = l->font();
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setWordWrap(false);
    return l;
}

QLabel *title(const QString &text, QWidget *parent)
{
    QLabel *l = label(text, ViewStyle::Tint::primary, parent, 26);
    QFont f = l->font();
    f.setWeight(QFont::Bold);
    l->setFont(f);
    l->setWordWrap(false);
    return l;
}

QFont mono(int pixelSize)
{
    // The system's fixed-pitch font; a pixel size of 0 keeps its own size.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    return f;
}

QWidget *warning(QLabel *&text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto *icon = new QLabel(row);
    // The parent must be non-null: the symbol is drawn once, in the orange of the parent's palette
    // and at its device pixel ratio.
    icon->setPixmap(Symbols::pixmap(QStringLiteral("exclamation-triangle"), 11,
                                    ViewStyle::color(parent->palette(), ViewStyle::Tint::orange), parent->devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignTop);
    text = caption(QString(), ViewStyle::Tint::orange, row);
    layout->addWidget(text, 1);
    return row;
}

QComboBox *picker(const char *name, const QString &label, QWidget *parent, std::function<void(const QString &)> chosen)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setAccessibleName(label);
    // activated is emitted for a user's choice only, so setting the index in code never calls
    // chosen; the value passed is the item data, not the text.
    QObject::connect(combo, &QComboBox::activated, combo,
                     [combo, chosen = std::move(chosen)](int index) { chosen(combo->itemData(index).toString()); });
    return combo;
}

void fillPicker(QComboBox *picker, const QStringList &labels, const QStringList &values)
{
    QStringList shown, shownValues;
    for (int i = 0; i < picker->count(); ++i) {
        shown << picker->itemText(i);
        shownValues << picker->itemData(i).toString();
    }
    // Leaves the items, and with them the current index, untouched when texts and values already
    // match; clear() would reset the selection.
    if (shown == labels && shownValues == values)
        return;
    picker->clear();
    for (qsizetype i = 0; i < labels.size(); ++i)
        picker->addItem(labels[i], values.value(i));
}

void fillEnginePicker(QComboBox *picker, const QList<Engine> &engines, const QString &selected)
{
    QStringList labels, ids;
    for (const Engine &engine : engines) {
        labels << engine.name;
        ids << engine.id;
    }
    fillPicker(picker, labels, ids);
    // indexOf gives -1 for an id not in the list, which leaves the picker with no entry chosen.
    picker->setCurrentIndex(int(ids.indexOf(selected)));
}

void fillModelPicker(QComboBox *picker, const QStringList &models, const std::function<QString(const QString &)> &label,
                     const QString &selected)
{
    QStringList labels;
    for (const QString &model : models)
        labels << label(model);
    fillPicker(picker, labels, models);
    // As for engines, a model that is not offered leaves no entry chosen.
    picker->setCurrentIndex(int(models.indexOf(selected)));
}

QVBoxLayout *scrollingColumn(QWidget *page, int maxWidth, int spacing)
{
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Base);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    // Resizable, so the centre widget follows the viewport's size and scrolling starts only when
    // the content needs more room.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *centre = new QWidget(scroll);
    auto *centreLayout = new QHBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(centre);
    column->setMaximumWidth(maxWidth);
    centreLayout->addStretch(0);
    // The column takes the width first, up to maxWidth; beyond that the two empty stretches share
    // the rest equally, which centres it.
    centreLayout->addWidget(column, 1);
    centreLayout->addStretch(0);
    scroll->setWidget(centre);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(spacing);
    return layout;
}

void setSymbol(QAbstractButton *button, const QString &symbol, ViewStyle::Tint tint)
{
    button->setIcon(Symbols::icon(symbol, ViewStyle::color(button->palette(), tint)));
}

void alignFormLabels(QFormLayout *form)
{
    constexpr int labelColumn = 130;
    // Only rows with a widget in the label role are widened, each to 130 points.
    for (int row = 0; row < form->rowCount(); ++row)
        if (QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget())
            item->widget()->setMinimumWidth(labelColumn);
}

// Only a maximum is set, so a narrower field keeps its own size; rows that span the form are
// skipped.
void limitFieldWidths(QFormLayout *form)
{
    // A row without a label (a note across the form) keeps the whole width.
    for (int row = 0; row < form->rowCount(); ++row)
        if (QLayoutItem *item = form->itemAt(row, QFormLayout::FieldRole);
            item && item->widget() && !form->itemAt(row, QFormLayout::SpanningRole))
            item->widget()->setMaximumWidth(fieldWidth);
}

void applyPalette(QWidget *widget, bool dark)
{
    if (!dark) {
        // The light case uses the current style's standard palette rather than a fixed set of
        // colours.
        widget->setPalette(QApplication::style()->standardPalette());
        return;
    }
    // Built on a default QPalette, so roles not set here keep its values.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x1c, 0x1c, 0x1e));
    p.setColor(QPalette::Base, QColor(0x23, 0x23, 0x25));
    p.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2e));
    p.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf7));
    p.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf7));
    p.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf7));
    p.setColor(QPalette::Button, QColor(0x2c, 0x2c, 0x2e));
    p.setColor(QPalette::Mid, QColor(0x3a, 0x3a, 0x3c));
    p.setColor(QPalette::PlaceholderText, QColor(0xa1, 0xa1, 0xa6));
    p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x0a, 0x84, 0xff));
    widget->setPalette(p);
}

} // namespace AdminStyle
