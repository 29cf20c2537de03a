#pragma once

#include "core/engines/control/EngineControl.h"
#include "ui/pages/models/ModelChooserModel.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <functional>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QScrollArea;
class QTimer;
class QLabel;
class QToolButton;
class QWidget;
class Tag;

// The pieces both tabs of the model chooser build their rows and filter rows
// from: text styles and colours, the filter controls, fit, pick and engine
// tags, the pick indicator, the hub page link, the "Laden nach" menu and the
// view of a running load.
namespace ChooserPieces {

enum class TextStyle { title2, title3, callout, caption, caption2 };
QFont font(TextStyle style, const QFont &base);
QColor secondary(const QPalette &palette);
QColor tertiary(const QPalette &palette);
QColor green();
QColor orange();
QColor red();

QLabel *label(const QString &text, TextStyle style, const QColor &color, QWidget *parent);

// "Wofür" (the tab's purposes), "Größe", "Nur was auf diesen Mac passt", then
// flexible space.
void addFilterControls(QBoxLayout *row, ModelChooserModel *model, ModelChooserModel::Tab tab, QWidget *owner);

// "knapp" orange, "zu groß" and "zu wenig Platz" red; none for a fit.
Tag *fitTag(Fit fit, QWidget *parent);
// "installiert" green, "schon in der Liste" secondary; none for an open pick.
Tag *pickTag(const ModelChooserModel::Pick &pick, QWidget *parent);
// "in " and the engine's name, secondary.
Tag *engineTag(const Engine &engine, QWidget *parent);
// The first column in the collecting mode, 22 wide: a check mark for a listed
// (secondary) or installed (green) model, else a check box for the pick.
QWidget *pickIndicator(const ModelChooserModel::Pick &pick, QWidget *parent);
// A borderless button, 18 wide, that opens the model's page on the hub.
QWidget *hubPageLink(ModelChooserModel *model, const QString &id, QWidget *parent);
// "Laden nach": one item per candidate engine, disabled when it is not
// installable ("(nicht installiert)") or already holds the model.
QToolButton *loadMenu(ModelChooserModel *model, const QList<Engine> &candidates, const QList<Engine> &installable,
                      const QList<Engine> &holding, const QString &id, QWidget *parent);
// A progress bar (indeterminate without progress) over the activity's text.
QWidget *activityView(const EngineControl::Activity &activity, QWidget *parent);
// The last columns of a text or hub row: in the direct mode the action column,
// 110 wide (the load under way for `id`, else "Laden nach" over the format's
// candidates, enabled by `canLoad`), then the hub page link of `id`.
void addLoadColumns(QHBoxLayout *columns, ModelChooserModel *model, const QString &id, HubModel::Format format,
                    const QList<Engine> &holding, bool canLoad, QWidget *row);
// Names a row for its kind and model and lays its columns out 12 apart,
// aligned at their tops, 4 points above and below; in the collecting mode the
// pick indicator is the first column.
QHBoxLayout *startRow(QWidget *row, const QString &kind, const QString &key, const QString &name,
                      const ModelChooserModel::Pick &pick, bool collecting);
// A horizontal line across the sheet.
QFrame *divider(QWidget *parent);
// The scrolling list of a tab, without a frame.
QScrollArea *listArea(const QString &name, QWidget *parent);
// A row's name (semibold) followed by its marks (nulls skipped), 6 apart.
QHBoxLayout *titleLine(QWidget *row, const QString &title, const QList<QWidget *> &marks);
// A column of fixed width holding `content` (which may be none).
QWidget *fixedColumn(int width, QWidget *content, Qt::Alignment alignment, QWidget *parent);
// Rebuilds `view` after every change of the model, once per pass of the event
// loop, and never while a menu is open (a rebuild would close it).
void followModel(ModelChooserModel *model, QWidget *view, QTimer *timer, std::function<void()> rebuild);
// Puts a freshly built list into the scroll area, keeping the scroll position.
void replaceList(QScrollArea *scroll, QWidget *list);
// A small indeterminate bar while a size is measured.
QWidget *spinner(const QString &name, QWidget *parent);

} // namespace ChooserPieces
