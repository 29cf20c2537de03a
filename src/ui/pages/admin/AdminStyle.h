#pragma once

#include "core/config/Engine.h"
#include "ui/widgets/ViewStyle.h"

#include <QString>
#include <functional>

class QAbstractButton;
class QComboBox;
class QVBoxLayout;
class QFormLayout;
class QFrame;
class QLabel;
class QWidget;

// Small building blocks the administration pages share.
namespace AdminStyle {

// A wrapping plain-text label in the tint (which follows palette changes), at
// a pixel size (0: the default size).
QLabel *label(const QString &text, ViewStyle::Tint tint, QWidget *parent, int pixelSize = 0);
// A caption (11 px) in the tint.
QLabel *caption(const QString &text, ViewStyle::Tint tint, QWidget *parent);
// A section heading: callout size, semibold, secondary.
QLabel *heading(const QString &text, QWidget *parent);
// A page title: 26 px bold.
QLabel *title(const QString &text, QWidget *parent);
// A monospaced font at the pixel size (0: the default size).
QFont mono(int pixelSize = 0);
// A small orange remark with the warning symbol in front; `text` receives its label.
QWidget *warning(QLabel *&text, QWidget *parent);
// The symbol as the button's icon, tinted for its text colour.
void setSymbol(QAbstractButton *button, const QString &symbol, ViewStyle::Tint tint = ViewStyle::Tint::primary);
// A picker named `name` with its label as accessible name; choosing an entry
// calls `chosen` with the entry's value (its item data).
QComboBox *picker(const char *name, const QString &label, QWidget *parent, std::function<void(const QString &)> chosen);
// Puts the labels (with the values as item data) into the picker unless it holds them already.
void fillPicker(QComboBox *picker, const QStringList &labels, const QStringList &values);
// The engines by name (their ids as values) with `selected` (an id) chosen.
void fillEnginePicker(QComboBox *picker, const QList<Engine> &engines, const QString &selected);
// The models under their labels with `selected` chosen (none when it is not offered).
void fillModelPicker(QComboBox *picker, const QStringList &models, const std::function<QString(const QString &)> &label,
                     const QString &selected);
// A scrolling page on the text background: a column at most `maxWidth` wide,
// centred, 28 points of inner margin, `spacing` between its blocks.
QVBoxLayout *scrollingColumn(QWidget *page, int maxWidth, int spacing);

// Gives every label of the form (also an empty one) the width of the shared
// label column, so the fields of the forms of one page start at one x.
void alignFormLabels(QFormLayout *form);
// The widest a form's field grows (a name, a choice, an instruction): what
// fills a wide window beyond it is hard to read and serves no text.
constexpr int fieldWidth = 600;
// Keeps every field of the form's rows with a label at most fieldWidth wide.
void limitFieldWidths(QFormLayout *form);

// Gives the widget a light or a dark palette (the tests' screenshots).
void applyPalette(QWidget *widget, bool dark);

} // namespace AdminStyle
