/*
 * Helper functions that build the pieces of the model chooser's rows and lists: fonts and faded
 * text colours, filter controls tied both ways to a ModelChooserModel, tags, pick marks, load
 * menus, activity bars and fixed-width columns. Row builders take the model and call it back from
 * the widgets they create (loadOnto, openHubPage, the pick's set function). followModel coalesces
 * the model's changed signals into one deferred rebuild, and replaceList swaps in the rebuilt list
 * without losing the scroll position.
 */
#include "ui/pages/models/ChooserPieces.h"

#include "ui/widgets/BrandColors.h"
#include "ui/widgets/Symbols.h"
#include "ui/pages/models/Tag.h"
#include "ui/widgets/Quote.h"

#include <QApplication>
#include <QBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QToolButton>

namespace ChooserPieces {

QFont font(TextStyle style, const QFont &base)
{
    QFont f = base;
    // A font sized in pixels reports no point size, so 10 points is the base then.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    switch (style) {
    case TextStyle::title2:
        // Example: a 12-point base gives title2 at 18.6 points, bold, and caption at 10.2.
        f.setPointSizeF(size * 1.55);
        f.setBold(true);
        break;
    case TextStyle::title3: f.setPointSizeF(size * 1.3); break;
    case TextStyle::callout: f.setPointSizeF(size * 0.95); break;
    case TextStyle::caption: f.setPointSizeF(size * 0.85); break;
    case TextStyle::caption2: f.setPointSizeF(size * 0.78); break;
    }
    return f;
}

QColor secondary(const QPalette &palette)
{
    // Secondary and tertiary text are the window text colour faded to 60 % and 42 % opacity.
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.6);
    return c;
}

QColor tertiary(const QPalette &palette)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.42);
    return c;
}

QColor green() { return BrandColors::levelColor(0); }
QColor orange() { return BrandColors::orange(); }
QColor red() { return BrandColors::levelColor(2); }

QLabel *label(const QString &text, TextStyle style, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font(style, parent ? parent->font() : QFont()));
    // An invalid colour, as with a default QColor, keeps the palette's text colour.
    if (color.isValid()) {
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, color);
        l->setPalette(palette);
    }
    l->setAccessibleName(text);
    return l;
}

void addFilterControls(QBoxLayout *row, ModelChooserModel *model, ModelChooserModel::Tab tab, QWidget *owner)
{
    auto *purposeLabel = new QLabel(QStringLiteral("Wofür"), owner);
    auto *purpose = new QComboBox(owner);
    purpose->setObjectName(QStringLiteral("purpose"));
    purpose->setAccessibleName(QStringLiteral("Wofür"));
    purposeLabel->setBuddy(purpose);
    // The first entry carries -1 for "no purpose"; each occasion carries its integer value.
    purpose->addItem(ModelChooserModel::purposeLabel(std::nullopt), -1);
    for (Occasion occasion : ModelChooserModel::purposes(tab))
        purpose->addItem(ModelChooserModel::purposeLabel(occasion), int(occasion));
    purpose->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto *sizeLabel = new QLabel(QStringLiteral("Größe"), owner);
    auto *size = new QComboBox(owner);
    size->setObjectName(QStringLiteral("sizeLimit"));
    size->setAccessibleName(QStringLiteral("Größe"));
    sizeLabel->setBuddy(size);
    for (ModelChooserModel::SizeLimit limit : ModelChooserModel::sizeLimits())
        size->addItem(ModelChooserModel::sizeLimitLabel(limit), int(limit));
    size->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto *fitting = new QCheckBox(QStringLiteral("Nur was auf diesen Rechner passt"), owner);
    fitting->setObjectName(QStringLiteral("onlyFitting"));
    fitting->setAccessibleName(fitting->text());

    auto sync = [model, purpose, size, fitting] {
        // Blocks the widgets' signals while they are set from the model, so showing the model's
        // state does not write it back.
        const QSignalBlocker a(purpose), b(size), c(fitting);
        const int wanted = model->purpose() ? int(*model->purpose()) : -1;
        // A purpose that is not among the entries selects the first entry.
        purpose->setCurrentIndex(std::max(0, purpose->findData(wanted)));
        size->setCurrentIndex(size->findData(int(model->sizeLimit())));
        fitting->setChecked(model->onlyFitting());
    };
    sync();
    // The combo is the connection's context, so the connection ends when the widgets go.
    QObject::connect(model, &ModelChooserModel::changed, purpose, sync);
    QObject::connect(purpose, &QComboBox::currentIndexChanged, model, [model, purpose] {
        const int value = purpose->currentData().toInt();
        // -1 maps back to no purpose, and any other value to that occasion.
        model->setPurpose(value < 0 ? std::nullopt : std::optional<Occasion>(Occasion(value)));
    });
    QObject::connect(size, &QComboBox::currentIndexChanged, model, [model, size] {
        model->setSizeLimit(ModelChooserModel::SizeLimit(size->currentData().toInt()));
    });
    QObject::connect(fitting, &QCheckBox::toggled, model, &ModelChooserModel::setOnlyFitting);

    row->addWidget(purposeLabel);
    row->addWidget(purpose);
    row->addWidget(sizeLabel);
    row->addWidget(size);
    row->addWidget(fitting);
    row->addStretch(1);
}

Tag *fitTag(Fit fit, QWidget *parent)
{
    const QString text = ModelChooserModel::fitTagText(fit);
    // Returns null when the fit has no text, so callers must accept no tag.
    if (text.isEmpty())
        return nullptr;
    // A tight fit is tagged orange; any other fit with text is tagged red.
    return new Tag(text, fit == Fit::tight ? orange() : red(), parent);
}

Tag *pickTag(const ModelChooserModel::Pick &pick, QWidget *parent)
{
    switch (pick.kind) {
    case ModelChooserModel::Pick::Case::installed: return new Tag(QStringLiteral("installiert"), green(), parent);
    case ModelChooserModel::Pick::Case::listed:
        return new Tag(QStringLiteral("schon in der Liste"), secondary(parent->palette()), parent);
    // An open pick needs no tag; the pick indicator shows its checkbox.
    case ModelChooserModel::Pick::Case::open: return nullptr;
    }
    return nullptr;
}

Tag *engineTag(const Engine &engine, QWidget *parent)
{
    return new Tag(QStringLiteral("in ") + engine.name, secondary(parent->palette()), parent);
}

QWidget *pickIndicator(const ModelChooserModel::Pick &pick, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    cell->setObjectName(QStringLiteral("pickIndicator"));
    // Fixed width so rows with checkboxes and rows with marks line up.
    cell->setFixedWidth(22);
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    if (pick.kind == ModelChooserModel::Pick::Case::open) {
        auto *box = new QCheckBox(cell);
        box->setObjectName(QStringLiteral("pickBox"));
        box->setChecked(pick.checked);
        box->setEnabled(pick.usable);
        const QString help = pick.help;
        box->setToolTip(help);
        box->setAccessibleName(help);
        const auto set = pick.set;
        // The pick's set function is copied into the lambda and called only if it is non-empty.
        QObject::connect(box, &QCheckBox::toggled, box, [set](bool on) {
            if (set)
                set(on);
        });
        layout->addWidget(box, 0, Qt::AlignCenter);
    } else {
        const bool installed = pick.kind == ModelChooserModel::Pick::Case::installed;
        const QColor color = installed ? green() : secondary(parent->palette());
        // The mark follows the title3 size: a 10-point base gives 13 × 1.35 = 17 pixels after
        // truncation.
        const int side = int(font(TextStyle::title3, parent->font()).pointSizeF() * 1.35);
        auto *mark = new QLabel(cell);
        mark->setObjectName(QStringLiteral("pickMark"));
        // The pixmap is drawn at the parent's device pixel ratio, so it stays sharp on
        // high-density screens.
        mark->setPixmap(Symbols::pixmap(QStringLiteral("check-circle-fill"), side, color, parent->devicePixelRatioF()));
        mark->setAccessibleName(installed ? QStringLiteral("installiert") : QStringLiteral("schon in der Liste"));
        layout->addWidget(mark, 0, Qt::AlignCenter);
    }
    return cell;
}

QWidget *hubPageLink(ModelChooserModel *model, const QString &id, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("hubPage"));
    button->setAutoRaise(true);
    button->setFixedWidth(18);
    button->setIcon(Symbols::icon(QStringLiteral("arrow-up-right-square"), secondary(parent->palette())));
    const QString help = QStringLiteral("Auf Hugging Face ansehen (im Browser)");
    button->setToolTip(help);
    button->setAccessibleName(help);
    QObject::connect(button, &QToolButton::clicked, model, [model, id] { model->openHubPage(id); });
    return button;
}

QToolButton *loadMenu(ModelChooserModel *model, const QList<Engine> &candidates, const QList<Engine> &installable,
                      const QList<Engine> &holding, const QString &id, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("loadMenu"));
    button->setText(QStringLiteral("Laden nach"));
    button->setAccessibleName(button->text());
    button->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(button);
    menu->setAccessibleName(button->text());
    // Engines are matched by id, not by object equality.
    auto contains = [](const QList<Engine> &engines, const Engine &engine) {
        return std::any_of(engines.begin(), engines.end(), [&](const Engine &e) { return e.id == engine.id; });
    };
    for (const Engine &engine : candidates) {
        // An engine that cannot be on this computer is no place to load to.
        if (!model->engineMayBeHere(engine.kind))
            continue;
        // Engines that cannot be installed are still listed, with a suffix, but disabled.
        const bool canInstall = contains(installable, engine);
        QAction *item = menu->addAction(canInstall ? engine.name : engine.name + QStringLiteral(" (nicht installiert)"));
        // An engine that already holds the model is disabled as well.
        item->setEnabled(canInstall && !contains(holding, engine));
        // The id and engine are captured by value, so the action stays valid after the row's data
        // changes.
        QObject::connect(item, &QAction::triggered, model, [model, id, engine] { model->loadOnto(id, engine); });
    }
    button->setMenu(menu);
    return button;
}

QWidget *activityView(const EngineControl::Activity &activity, QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("activity"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *bar = new QProgressBar(view);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    if (activity.progress) {
        bar->setRange(0, 1000);
        // Example: progress 0.42 gives 420 of 1000; values outside 0 to 1 are clamped first.
        bar->setValue(int(std::clamp(*activity.progress, 0.0, 1.0) * 1000));
    } else {
        // A range of 0 to 0 makes the bar a busy indicator when the progress is unknown.
        bar->setRange(0, 0);
    }
    bar->setAccessibleName(activity.text);
    layout->addWidget(bar);
    QLabel *text = label(activity.text, TextStyle::caption2, secondary(parent->palette()), view);
    text->setAlignment(Qt::AlignRight);
    layout->addWidget(text);
    return view;
}

void addLoadColumns(QHBoxLayout *columns, ModelChooserModel *model, const QString &id, HubModel::Format format,
                    const QList<Engine> &holding, bool canLoad, QWidget *row)
{
    // While picks are being collected, rows have no load column; only the hub link is added.
    if (!model->collecting()) {
        QWidget *action = nullptr;
        const auto activity = model->control().activity().constFind(id);
        // A running activity for this id replaces the load menu with its progress.
        if (activity != model->control().activity().constEnd()) {
            action = activityView(*activity, row);
        } else {
            QToolButton *menu = loadMenu(model, ModelChooserModel::candidateEngines(format),
                                         model->installableEngines(format), holding, id, row);
            menu->setEnabled(canLoad);
            action = menu;
        }
        // The column's fixed width keeps load actions aligned from row to row.
        columns->addWidget(fixedColumn(110, action, Qt::AlignRight | Qt::AlignTop, row), 0, Qt::AlignTop);
    }
    columns->addWidget(fixedColumn(18, hubPageLink(model, id, row), Qt::AlignCenter, row), 0, Qt::AlignTop);
}

QHBoxLayout *startRow(QWidget *row, const QString &kind, const QString &key, const QString &name,
                      const ModelChooserModel::Pick &pick, bool collecting)
{
    row->setObjectName(kind);
    // The row carries its model key as a property, so it can be found by key later.
    row->setProperty("modelKey", key);
    row->setAccessibleName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 4, 20, 4);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignTop);
    // The pick indicator is the first column, only while collecting.
    if (collecting)
        layout->addWidget(pickIndicator(pick, row), 0, Qt::AlignTop);
    return layout;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QScrollArea *listArea(const QString &name, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

QHBoxLayout *titleLine(QWidget *row, const QString &title, const QList<QWidget *> &marks)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    // A model's name as its source gives it: one line, quoted.
    QLabel *name = label(Quote::inLine(title, 120), TextStyle::callout, QColor(), row);
    // Plain text, so markup in a source's model name is shown as typed and not rendered.
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("name"));
    QFont semibold = name->font();
    semibold.setWeight(QFont::DemiBold);
    name->setFont(semibold);
    line->addWidget(name);
    // Null marks, such as a fitTag with no text, are skipped.
    for (QWidget *mark : marks)
        if (mark)
            line->addWidget(mark);
    line->addStretch(1);
    return line;
}

QWidget *fixedColumn(int width, QWidget *content, Qt::Alignment alignment, QWidget *parent)
{
    auto *column = new QWidget(parent);
    column->setFixedWidth(width);
    auto *layout = new QHBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    // A null content still gives an empty column of the same width, which keeps the rows aligned.
    if (content)
        layout->addWidget(content, 0, alignment);
    return column;
}

void followModel(ModelChooserModel *model, QWidget *view, QTimer *timer, std::function<void()> rebuild)
{
    timer->setSingleShot(true);
    // Interval 0 defers the rebuild to the next event loop turn, so a burst of changed signals
    // gives one rebuild.
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, view, [timer, rebuild] {
        if (QApplication::activePopupWidget()) {
            // While a popup such as a menu is open, the rebuild is retried every 200 ms, so the
            // popup's widgets are not deleted under it.
            timer->start(200);
            return;
        }
        // start(200) changed the interval, so it is set back to 0 for the next change.
        timer->setInterval(0);
        rebuild();
    });
    QObject::connect(model, &ModelChooserModel::changed, view, [timer] {
        // A change while a rebuild is already pending adds nothing; the pending rebuild reads the
        // latest model state.
        if (!timer->isActive())
            timer->start();
    });
}

void replaceList(QScrollArea *scroll, QWidget *list)
{
    const int position = scroll->verticalScrollBar()->value();
    // takeWidget hands the old list back to the caller, so it is deleted here.
    delete scroll->takeWidget();
    scroll->setWidget(list);
    // The old position is restored; the scroll bar clamps it if the new list is shorter.
    scroll->verticalScrollBar()->setValue(position);
}

QWidget *spinner(const QString &name, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("sizeSpinner"));
    // A range of 0 to 0 makes the bar a busy indicator.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(28, 6);
    // Every spinner has the same object name; the name argument sets only the accessible name.
    bar->setAccessibleName(name);
    return bar;
}

} // namespace ChooserPieces
