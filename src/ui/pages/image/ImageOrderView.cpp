#include "ui/pages/image/ImageOrderView.h"

#include "core/config/ModelCatalog.h"
#include "core/service/JobStore.h"
#include "core/service/store/OrderTexts.h"
#include "ui/widgets/Workspace.h"
#include "ui/pages/image/ImageOrderModel.h"
#include "ui/pages/image/ImageViewerWindow.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/GeneratorScreen.h"
#include "ui/widgets/ImageCache.h"
#include "ui/widgets/ImageFormatMenu.h"
#include "ui/widgets/ImageSettings.h"
#include "ui/widgets/ImageStyleMenu.h"
#include "ui/widgets/InputBlock.h"
#include "ui/widgets/Layouts.h"
#include "ui/widgets/OccasionReady.h"
#include "ui/widgets/RecipeCheck.h"
#include "ui/widgets/RecipeDisclosure.h"
#include "ui/widgets/ProblemLine.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipeHistory.h"
#include "ui/widgets/RecipeOptions.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/ResultActions.h"
#include "ui/widgets/ResultFiles.h"
#include "ui/widgets/SeedMenu.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/Stage.h"
#include "ui/widgets/StepsMenu.h"
#include "ui/widgets/StageBar.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/SymbolView.h"
#include "ui/widgets/VersionList.h"
#include "ui/widgets/VersionStateView.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/ViewStyle.h"

#include <QCheckBox>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QList<qint64> stepOptions{1, 2, 3, 4, 6, 8, 12};
using Recipe = ImageOrderModel::Recipe;

// The shown version's picture: fitted, at most 460 high, rounded, with a
// shadow; a click opens the viewer, dragging hands the file on, hovering
// shows "Groß anzeigen".
class PreviewImage : public QWidget {
public:
    PreviewImage(JobStore *store, const QImage &image, const QUrl &file, QUuid job, QWidget *parent)
        : QWidget(parent), m_store(store), m_image(image), m_file(file), m_job(job)
    {
        setObjectName(QStringLiteral("previewImage"));
        setToolTip(QStringLiteral("Klicken: im eigenen Fenster groß anzeigen, mit Zoom"));
        setAccessibleName(toolTip());
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setMinimumHeight(120);
        m_hint = new SymbolLabel(this);
        m_hint->setObjectName(QStringLiteral("previewHint"));
        m_hint->set(QStringLiteral("arrows-angle-expand"), QStringLiteral("Groß anzeigen"),
                    ViewStyle::color(this, ViewStyle::Tint::primary));
        m_hint->setTextFont(ViewStyle::caption(true));
        m_hint->setCapsule(true);
        m_hint->hide();
    }
    bool hovering() const { return m_hint->isVisible(); }
    QSize sizeHint() const override
    {
        const QSize fit = m_image.size().scaled(2000, 460, Qt::KeepAspectRatio);
        return {fit.width() + 36, fit.height() + 36};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (m_image.isNull())
            return 160;
        const QSize fit = m_image.size().scaled(qMax(1, width - 36), 460, Qt::KeepAspectRatio);
        return fit.height() + 36;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect picture = pictureRect();
        for (int i = 0; i < 6; ++i) {  // the soft shadow, 2 down
            QPainterPath shade;
            shade.addRoundedRect(QRectF(picture).adjusted(-i, -i + 2, i, i + 2), 8 + i, 8 + i);
            p.fillPath(shade, QColor(0, 0, 0, 30 / (i + 2)));
        }
        QPainterPath path;
        path.addRoundedRect(QRectF(picture), 8, 8);
        p.setClipPath(path);
        p.drawImage(picture, m_image);
    }
    void resizeEvent(QResizeEvent *) override { placeHint(); }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::HoverEnter) {
            m_hint->show();
            placeHint();
        } else if (event->type() == QEvent::HoverLeave) {
            m_hint->hide();
        }
        return QWidget::event(event);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressed = event->position().toPoint();
        m_dragging = false;
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || m_dragging
            || (event->position().toPoint() - m_pressed).manhattanLength() < 6)
            return;
        m_dragging = true;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        if (m_file.isLocalFile())
            data->setUrls({m_file});
        drag->setMimeData(data);
        drag->setPixmap(QPixmap::fromImage(m_image.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        drag->exec(Qt::CopyAction);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && !m_dragging && rect().contains(event->position().toPoint()))
            ImageViewerWindow::open(m_store, m_job);
        m_dragging = false;
    }

private:
    QRect pictureRect() const
    {
        const QRect inner = rect().adjusted(18, 18, -18, -18);
        const QSize fit = m_image.size().scaled(inner.width(), qMin(460, inner.height()), Qt::KeepAspectRatio);
        return {inner.x() + (inner.width() - fit.width()) / 2, inner.y() + (inner.height() - fit.height()) / 2,
                fit.width(), fit.height()};
    }
    void placeHint()
    {
        m_hint->adjustSize();
        const QRect picture = pictureRect();
        m_hint->move(picture.right() - 26 - m_hint->width(), picture.bottom() - 26 - m_hint->height());
    }

    QPointer<JobStore> m_store;
    QImage m_image;
    QUrl m_file;
    QUuid m_job;
    SymbolLabel *m_hint;
    QPoint m_pressed;
    bool m_dragging = false;
};

// A waiting or running version: spinner, "wartet auf"/"rechnet mit", the
// model and the running time, redrawn every second.
class PendingStage : public QWidget {
public:
    PendingStage(const Job &job, QWidget *parent) : QWidget(parent), m_job(job)
    {
        setObjectName(QStringLiteral("pendingStage"));
        auto *column = new QVBoxLayout(this);
        column->setSpacing(10);
        column->setAlignment(Qt::AlignCenter);
        column->addWidget(new Spinner(20, this), 0, Qt::AlignHCenter);
        auto *word = new QLabel(job.state.kind == Job::State::Case::running ? QStringLiteral("rechnet mit")
                                                                          : QStringLiteral("wartet auf"),
                                this);
        word->setObjectName(QStringLiteral("pendingWord"));
        word->setFont(ViewStyle::caption());
        ViewStyle::setTint(word, ViewStyle::Tint::secondary);
        column->addWidget(word, 0, Qt::AlignHCenter);
        auto *model = new QLabel(ImageOrderModel::modelLabel(job), this);
        model->setObjectName(QStringLiteral("pendingModel"));
        QFont font = ViewStyle::callout();
        font.setWeight(QFont::Medium);
        model->setFont(font);
        column->addWidget(model, 0, Qt::AlignHCenter);
        m_time = new QLabel(this);
        m_time->setObjectName(QStringLiteral("pendingTime"));
        QFont digits = ViewStyle::caption();
        digits.setStyleHint(QFont::Monospace);
        m_time->setFont(digits);
        ViewStyle::setTint(m_time, ViewStyle::Tint::secondary);
        column->addWidget(m_time, 0, Qt::AlignHCenter);
        auto *timer = new QTimer(this);
        timer->setInterval(1000);
        connect(timer, &QTimer::timeout, this, [this] { tick(); });
        timer->start();
        tick();
    }

private:
    void tick()
    {
        m_time->setVisible(m_job.startedAt.has_value());
        if (m_job.startedAt)
            m_time->setText(OrderTexts::elapsedText(m_job, ViewClock::shared().now()));
    }
    Job m_job;
    QLabel *m_time;
};

QWidget *stageContent(const Job &job, JobStore *store)
{
    if (job.state.isOpen())
        return new PendingStage(job, nullptr);
    if (job.state.kind == Job::State::Case::finished && job.fileURL) {
        const QImage image = ImageCache::image(*job.fileURL);
        if (!image.isNull())
            return new PreviewImage(store, image, *job.fileURL, job.id, nullptr);
    }
    const QString symbol = job.state.kind == Job::State::Case::failed ? QStringLiteral("exclamation-triangle")
                                                                      : QStringLiteral("image");
    auto *view = new SymbolView(symbol, 40, ViewStyle::Tint::tertiary);
    view->setObjectName(QStringLiteral("stageSymbol"));
    view->setAccessibleName(symbol);
    return view;
}

} // namespace

ImageOrderView::ImageOrderView(JobStore *store, const Order &order, QWidget *parent)
    : QWidget(parent), m_store(store), m_model(new ImageOrderModel(store, order, this)),
      m_screen(new GeneratorScreen(Page::image, this))
{
    setObjectName(QStringLiteral("imageOrderView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
    m_screen->setStore(store);
    m_screen->setSettings(new ImageSettings(store));

    m_center = new QWidget;
    m_centerLayout = new QVBoxLayout(m_center);
    m_centerLayout->setContentsMargins(0, 0, 0, 0);
    m_centerLayout->setSpacing(12);
    m_problem = new ProblemLine(m_center);
    m_centerLayout->addWidget(m_problem);
    m_versions = new VersionList(m_center);
    m_versions->setContentsMargins(0, 6, 0, 0);
    m_centerLayout->addWidget(m_versions);
    m_screen->setCenter(m_center);

    connect(m_model, &ImageOrderModel::recipePreset, this, &ImageOrderView::buildRecipe);
    connect(m_model, &ImageOrderModel::changed, this, &ImageOrderView::refresh);
    connect(&ModelChoices::image(), &ModelChoices::changed, this, &ImageOrderView::refreshRecipe);
    buildRecipe();
    refresh();
}

QUuid ImageOrderView::orderID() const { return m_model->order().id; }

void ImageOrderView::setOrder(const Order &order) { m_model->setOrder(order); }

void ImageOrderView::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    refreshCenter();
    refreshRecipe();
    m_refreshing = false;
}

void ImageOrderView::refreshCenter()
{
    const Order &order = m_model->order();
    const Job shown = m_model->selectedVersion();
    const QUuid orderID = order.id;
    const QDateTime now = ViewClock::shared().now();
    QPointer<JobStore> store = m_store;
    m_screen->setOrder(order.title(), order.numberText(), [store, orderID] {
        if (store)
            store->deleteOrder(orderID, Job::Kind::image);
    });

    // The stage.
    const QString file = shown.fileURL ? shown.fileURL->toString() : QString();
    const QString stageKey = shown.id.toString() + u'|' + file + u'|' + QString::number(int(shown.state.kind)) + u'|'
        + (shown.startedAt ? shown.startedAt->toString(Qt::ISODate) : QString());
    if (stageKey != m_stageKey || !m_stage) {
        m_stageKey = stageKey;
        if (!m_stage) {
            m_stage = new Stage(400, stageContent(shown, m_store), m_center);
            m_centerLayout->insertWidget(0, m_stage);
        } else {
            m_stage->setContent(stageContent(shown, m_store));
        }
    }

    // The stage bar with the result actions.
    QList<StageRules::StageVersion> versions;
    QString barKey = shown.id.toString() + u'|' + file + u'|' + QString::number(int(shown.state.kind)) + u'|'
        + ImageOrderModel::metaText(shown, now);
    for (const Job &job : order.versions) {
        versions.append({job.id, job.version.value_or(1)});
        barKey += u'|' + job.id.toString() + u':' + QString::number(job.version.value_or(1));
    }
    if (barKey != m_barKey || !m_bar) {
        m_barKey = barKey;
        ResultActions *actions = nullptr;
        if (shown.state.kind == Job::State::Case::finished && shown.fileURL) {
            const QUrl url = *shown.fileURL;
            const QString name = m_store ? OrderTexts::exportFileName(shown, m_store->familyJobs(shown.orderID()))
                                         : QString();
            QPointer<QWidget> self(this);
            actions = new ResultActions(
                QStringLiteral("Bild"), [url] { return ResultFiles::copyImageToPasteboard(url); },
                [url, name, self, store = m_store] { ResultFiles::saveFileCopy(url, name, store, self); }, url);
        }
        ImageOrderModel *model = m_model;
        auto *bar = new StageBar(versions, shown.id, [model](QUuid id) { model->select(id); },
                                 ImageOrderModel::metaText(shown, now), ImageOrderModel::metaSymbol(shown), actions,
                                 m_center);
        Layouts::replace(m_centerLayout, m_bar, bar, m_problem);
    }

    // The state, the request.
    const QString stateKey = shown.id.toString() + u'|' + QString::number(int(shown.state.kind)) + u'|'
        + QString::number(shown.state.step) + u'/' + QString::number(shown.state.of) + u'|' + shown.state.message;
    if ((stateKey != m_stateKey || !m_state) && m_store) {
        m_stateKey = stateKey;
        Layouts::replace(m_centerLayout, m_state, new VersionStateView(shown, *m_store, m_center), m_problem);
    }
    const QString heading = order.requestLabel(shown, QStringLiteral("Deine Beschreibung"));
    const QString request = order.requestText(shown);
    const QString details = ImageOrderModel::detailsText(shown);
    const QString inputKey = shown.id.toString() + u'|' + heading + u'|' + request + u'|' + details;
    if (inputKey != m_inputKey || !m_input) {
        m_inputKey = inputKey;
        Layouts::replace(m_centerLayout, m_input,
                new InputBlock(heading, request, std::nullopt, QStringLiteral("Einzelheiten"), details, m_center),
                m_problem);
    }
    m_problem->setProblem(m_model->problem());

    // The version table.
    QList<VersionRow> rows;
    for (const Job &job : order.versions)
        rows.append(ImageOrderModel::row(job, order, now));
    VersionListModel *table = m_versions->model();
    ImageOrderModel *model = m_model;
    table->onSelect = [model](QUuid id) { model->select(id); };
    table->onDelete = [store](QUuid id) {
        if (store)
            store->deleteVersion(id);
    };
    table->setRows(rows);
    table->setSelection(shown.id);
}

void ImageOrderView::buildRecipe()
{
    const Job base = m_model->selectedVersion();
    const Recipe &recipe = m_model->recipe();
    const QString number = QString::number(base.version.value_or(1));
    auto *panel = new RecipePanel(QStringLiteral("Nächste Version"), QStringLiteral("aus Version ") + number);
    auto edit = [this](const std::function<void(Recipe &)> &change) {
        if (m_refreshing)
            return;
        Recipe next = m_model->recipe();
        change(next);
        m_model->setRecipe(next);
    };

    m_wish = new RecipeTextBox(QStringLiteral("Was soll anders werden?"),
                               QStringLiteral("Etwa: abends statt morgens, ohne Möwen …"), 6, 18, false, false, false, panel);
    m_wish->setText(recipe.wish);
    connect(m_wish, &RecipeTextBox::textChanged, this, [edit](const QString &text) { edit([&](Recipe &r) { r.wish = text; }); });
    panel->addContent(m_wish);
    panel->addContent(new RecipeHistory(m_model->order().wishHistory(base)));

    m_prompt = new RecipeTextBox(QStringLiteral("Prompt"), QString(), 3, 14, false, true, false);
    m_prompt->setText(recipe.prompt);
    connect(m_prompt, &RecipeTextBox::textChanged, this, [edit](const QString &text) { edit([&](Recipe &r) { r.prompt = text; }); });
    m_promptGroup = new RecipeDisclosure(QStringLiteral("Prompt an das Bildmodell (Englisch)"), false, m_prompt);
    panel->addContent(m_promptGroup);

    m_options = new RecipeOptions(QStringLiteral("Optionen"), {}, false);
    auto *who = new RecipeSection(QStringLiteral("Wer rechnet"));
    const Role role = ImageOrderModel::role(base);
    auto *roleName = new QLabel(role.name);
    roleName->setFont(ViewStyle::caption());
    ViewStyle::setTint(roleName, ViewStyle::Tint::secondary);
    roleName->setAccessibleName(QStringLiteral("Anlass"));
    who->addContent(new RecipeRow(QStringLiteral("Anlass"), false, roleName));
    EngineModelChip::Fallback fallback{QStringLiteral("wie Version ") + number,
                                       base.engine.value_or(role.resolvedEngine().id), base.model.value_or(role.model)};
    m_chip = new EngineModelChip(role, Occasion::image, fallback);
    m_chip->setAccessibleName(QStringLiteral("Engine · Modell"));
    m_chip->setChoice(recipe.engine, recipe.model);
    connect(m_chip, &EngineModelChip::choiceChanged, this,
            [edit](const std::optional<QString> &engine, const std::optional<QString> &model) {
                edit([&](Recipe &r) {
                    r.engine = engine;
                    r.model = model;
                });
            });
    m_chipRow = new RecipeRow(QStringLiteral("Engine · Modell"), false, m_chip);
    who->addContent(m_chipRow);
    m_options->addContent(who);

    auto *picture = new RecipeSection(QStringLiteral("Bild"));
    m_style = new ImageStyleMenu(recipe.style, false);
    m_style->setAccessibleName(QStringLiteral("Stil"));
    connect(m_style, &ImageStyleMenu::styleChosen, this, [edit](const QString &style) { edit([&](Recipe &r) { r.style = style; }); });
    m_styleRow = new RecipeRow(QStringLiteral("Stil"), false, m_style);
    picture->addContent(m_styleRow);
    m_format = new ImageFormatMenu(recipe.width, recipe.height, false);
    m_format->setAccessibleName(QStringLiteral("Format"));
    connect(m_format, &ImageFormatMenu::sizeChosen, this, [edit](qint64 width, qint64 height) {
        edit([&](Recipe &r) {
            r.width = width;
            r.height = height;
        });
    });
    m_formatRow = new RecipeRow(QStringLiteral("Format"), false, m_format);
    picture->addContent(m_formatRow);
    m_steps = new StepsMenu(recipe.steps, stepOptions, false);
    m_steps->setAccessibleName(QStringLiteral("Schritte"));
    connect(m_steps, &StepsMenu::stepsChosen, this, [edit](qint64 steps) { edit([&](Recipe &r) { r.steps = steps; }); });
    m_stepsRow = new RecipeRow(QStringLiteral("Schritte"), false, m_steps);
    picture->addContent(m_stepsRow);
    m_seed = new SeedMenu(recipe.newSeed, base.seed);
    m_seed->setAccessibleName(QStringLiteral("Startwert"));
    connect(m_seed, &SeedMenu::newSeedChanged, this, [edit](bool on) { edit([&](Recipe &r) { r.newSeed = on; }); });
    m_seedRow = new RecipeRow(QStringLiteral("Startwert"), false, m_seed);
    picture->addContent(m_seedRow);
    m_reference = new QCheckBox(QStringLiteral("Version ") + number);
    m_reference->setFont(ViewStyle::system(12));
    m_reference->setAccessibleName(QStringLiteral("Vorlage: Version ") + number);
    m_reference->setChecked(recipe.previousAsReference);
    connect(m_reference, &QCheckBox::toggled, this, [edit](bool on) { edit([&](Recipe &r) { r.previousAsReference = on; }); });
    picture->addContent(new RecipeRow(QStringLiteral("Vorlage"), false, m_reference));
    m_options->addContent(picture);

    auto *after = new RecipeSection(QStringLiteral("Danach"));
    m_replace = new RecipeCheck(QStringLiteral("Version ") + number + QStringLiteral(" ersetzen"), recipe.replace,
                                QStringLiteral("Das Ergebnis ersetzt Version ") + number
                                    + QStringLiteral(" – erst wenn es fertig ist; scheitert es, bleibt die alte."));
    m_replace->setAccessibleName(m_replace->text());
    connect(m_replace, &QCheckBox::toggled, this, [edit](bool on) { edit([&](Recipe &r) { r.replace = on; }); });
    after->addContent(m_replace);
    m_options->addContent(after);
    panel->addContent(m_options);

    RecipeFooter::Inputs inputs;
    inputs.base = base.version.value_or(1);
    ImageOrderModel *model = m_model;
    inputs.primary = [model] { [[maybe_unused]] auto task = model->makeNextVersion(model->selectedVersion()); };
    inputs.regenerate = [model] { model->regenerate(model->selectedVersion()); };
    inputs.regenerateHelp = QStringLiteral("Derselbe Prompt wie Version ") + number
        + QStringLiteral(", neuer Startwert – mit Engine, Format und Schritten aus den Parametern.");
    m_footer = new RecipeFooter(inputs, panel);
    panel->setFooter(m_footer);
    m_recipe = panel;
    m_screen->setRecipe(panel);
    OccasionReady::propagate(this, OccasionReady::of(parentWidget() ? parentWidget() : this));
    refreshRecipe();
}

void ImageOrderView::refreshRecipe()
{
    if (!m_footer)
        return;
    const Job base = m_model->selectedVersion();
    const Recipe &recipe = m_model->recipe();
    const QString number = QString::number(base.version.value_or(1));
    m_wish->setChanged(!recipe.wish.trimmed().isEmpty());
    const bool promptChanged = ImageOrderModel::promptChanged(recipe, base);
    m_prompt->setChanged(promptChanged);
    m_promptGroup->setChanged(promptChanged);
    m_options->setSummary(ImageOrderModel::optionsSummary(recipe, base));
    m_options->setChanged(ImageOrderModel::optionsChanged(recipe, base));
    m_chipRow->setChanged(recipe.engine.has_value());
    const bool style = ImageOrderModel::styleChanged(recipe, base);
    m_style->setChanged(style);
    m_styleRow->setChanged(style);
    const bool format = ImageOrderModel::formatChanged(recipe, base);
    m_format->setChanged(format);
    m_formatRow->setChanged(format);
    m_steps->setChanged(recipe.steps != base.steps);
    m_stepsRow->setChanged(recipe.steps != base.steps);
    m_seedRow->setChanged(recipe.newSeed);

    const std::optional<ModelChoice> entry = ImageOrderModel::modelEntry(recipe, base);
    const bool accepts = entry && entry->acceptsImages;
    m_reference->setEnabled(accepts && base.fileURL.has_value());
    m_reference->setToolTip(accepts ? QStringLiteral("Das Bild dieser Version geht mit – das Modell ändert dann dieses "
                                                     "Bild, statt ein neues zu malen.")
                                    : QStringLiteral("Das gewählte Modell nimmt keine Bilder an. Unter „Engine · Modell“ "
                                                     "eines mit „nimmt Vorlagen“ wählen."));
    m_replace->setEnabled(ImageOrderModel::canFollowUp(base));

    const bool writing = m_model->isWriting();
    RecipeFooter::Inputs inputs = m_footer->inputs();
    inputs.changes = ImageOrderModel::changes(recipe, base);
    inputs.base = base.version.value_or(1);
    inputs.status = writing ? std::optional<QString>(QStringLiteral("Der Prompt wird angepasst …")) : std::nullopt;
    inputs.busy = writing;
    inputs.primaryTitle = m_model->primaryTitle(base);
    inputs.primaryEnabled = m_model->primaryEnabled(base);
    inputs.regenerateEnabled = m_model->regenerateEnabled(base);
    m_footer->setInputs(inputs);
    (void)number;
}
