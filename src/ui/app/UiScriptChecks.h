#pragma once

#include <QString>

class QWidget;

// The steps of a UI script that look at the window rather than act on it:
// pictures, sizes and rules of the layout that a person sees. Each returns an
// empty text when the rule holds, else why it does not.
namespace UiScriptChecks {

// The visible main window, or none.
QWidget *mainWindow();

// Resizes the main window to `sizeText` ("1440x900"); holds once the window has that size.
QString resize(const QString &sizeText);

// Saves a picture of the topmost window (an open sheet or dialog, else the
// main window) as the PNG file `path`, making its folder.
QString shoot(const QString &path);

// No horizontal scroll bar shows in the widget (or the scroll areas inside
// it), and no scrolled content is wider than its view.
QString noHorizontalScroll(QWidget *widget);

// No two texts shown in the widget lie on each other: the visible labels and
// buttons in it, none inside another, share no pixel; and none outside a
// scrolled view runs past its window's edge; none is squeezed below the height its lines need.
QString apart(QWidget *widget);

// Double-clicks row `row` of the item view as a person does: press, release,
// double-click, release at the centre of its first cell.
QString doubleClickRow(QWidget *view, int row);

// In the table: a column of set width shows its texts whole; a column that
// stretches may cut its texts only while the columns fill the table's width.
QString tableFits(QWidget *table);

// In the table at most `most` shown columns cut a text (their header's or a cell's).
QString fewCuts(QWidget *table, int most);

// The text of the widget stands out from what lies behind it by at least
// `ratio` (contrast of relative luminance, as measured on its picture).
QString contrast(QWidget *widget, double ratio);

} // namespace UiScriptChecks
