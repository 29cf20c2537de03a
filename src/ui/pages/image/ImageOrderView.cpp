#include "ui/pages/image/ImageOrderView.h"

#include "core/config/ModelCatalog.h"
#include "core/service/store/OrderTexts.h"
#include "ui/pages/image/ImageOrderModel.h"
#include "ui/pages/image/ImageViewerWindow.h"
#include "ui/widgets/ImageCache.h"
#include "ui/widgets/ImageFormatMenu.h"
#include "ui/widgets/ImageSettings.h"
#include "ui/widgets/ImageStyleMenu.h"
#include "ui/widgets/RecipeDisclosure.h"
#include "ui/widgets/RecipeHistory.h"
#include "ui/widgets/RecipeOptions.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/ResultActions.h"
#include "ui/widgets/ResultFiles.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/Stage.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/SymbolView.h"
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
    : MediaOrderView(Page::image, store, new ImageSettings(store), parent),
      m_model(new ImageOrderModel(store, order, this))
{
    setObjectName(QStringLiteral("imageOrderView"));
    connect(m_model, &ImageOrderModel::recipePreset, this, &ImageOrderView::buildRecipe);
    connect(m_model, &ImageOrderModel::changed, this, &ImageOrderView::refresh);
    connect(&ModelChoices::image(), &ModelChoices::changed, this, &ImageOrderView::refreshRecipe);
    buildRecipe();
    refresh();
}

QUuid ImageOrderView::orderID() const { return m_model->order().id; }

void ImageOrderView::setOrder(const Order &order) { m_model->setOrder(order); }

const Order &ImageOrderView::order() const { return m_model->order(); }

Job ImageOrderView::shownVersion() const { return m_model->selectedVersion(); }

void ImageOrderView::selectVersion(const QUuid &version) { m_model->select(version); }

std::optional<QString> ImageOrderView::problem() const { return m_model->problem(); }

void ImageOrderView::showStage(const Job &shown)
{
    const QString file = shown.fileURL ? shown.fileURL->toString() : QString();
    const QString stageKey = shown.id.toString() + u'|' + file + u'|' + QString::number(int(shown.state.kind)) + u'|'
        + (shown.startedAt ? shown.startedAt->toString(Qt::ISODate) : QString());
    if (stageKey == m_stageKey && m_stage)
        return;
    m_stageKey = stageKey;
    if (!m_stage) {
        m_stage = new Stage(400, stageContent(shown, m_store), center());
        placeStage(m_stage);
    } else {
        m_stage->setContent(stageContent(shown, m_store));
    }
}

QString ImageOrderView::metaText(const Job &version, const QDateTime &now) const
{
    return ImageOrderModel::metaText(version, now);
}

QString ImageOrderView::metaSymbol(const Job &version) const { return ImageOrderModel::metaSymbol(version); }

QWidget *ImageOrderView::barActions(const Job &shown)
{
    if (shown.state.kind != Job::State::Case::finished || !shown.fileURL)
        return nullptr;
    const QUrl url = *shown.fileURL;
    const QString name = exportName(shown);
    QPointer<QWidget> self(this);
    return new ResultActions(
        QStringLiteral("Bild"), [url] { return ResultFiles::copyImageToPasteboard(url); },
        [url, name, self, store = m_store] { ResultFiles::saveFileCopy(url, name, store, self); }, url);
}

QString ImageOrderView::detailsText(const Job &version) const { return ImageOrderModel::detailsText(version); }

VersionRow ImageOrderView::versionRow(const Job &version, const QDateTime &now) const
{
    return ImageOrderModel::row(version, m_model->order(), now);
}

void ImageOrderView::buildRecipe()
{
    const Job base = m_model->selectedVersion();
    const Recipe &recipe = m_model->recipe();
    const QString number = QString::number(base.version.value_or(1));
    auto *panel = nextVersionPanel(base.version.value_or(1));
    const auto edit = recipeEditor(m_model);

    m_wish = boundText(m_model,
                       new RecipeTextBox(QStringLiteral("Was soll anders werden?"),
                                         QStringLiteral("Etwa: abends statt morgens, ohne Möwen …"), 6, 18, false, false,
                                         false, panel),
                       &Recipe::wish);
    panel->addContent(m_wish);
    panel->addContent(new RecipeHistory(m_model->order().wishHistory(base)));

    m_prompt = boundText(m_model, new RecipeTextBox(QStringLiteral("Prompt"), QString(), 3, 14, false, true, false),
                         &Recipe::prompt);
    m_promptGroup = new RecipeDisclosure(QStringLiteral("Prompt an das Bildmodell (Englisch)"), false, m_prompt);
    panel->addContent(m_promptGroup);

    m_options = new RecipeOptions(QStringLiteral("Optionen"), {}, false);
    const Role role = ImageOrderModel::role(base);
    m_options->addContent(whoSection(base, role, Occasion::image, base.engine.value_or(role.resolvedEngine().id),
                                     recipe.engine, recipe.model,
                                     [edit](const std::optional<QString> &engine, const std::optional<QString> &model) {
                                         edit([&](Recipe &r) {
                                             r.engine = engine;
                                             r.model = model;
                                         });
                                     }));
    m_options->addContent(pictureSection(base));
    m_options->addContent(afterSection(base, recipe.replace, [edit](bool on) { edit([&](Recipe &r) { r.replace = on; }); }));
    panel->addContent(m_options);

    ImageOrderModel *model = m_model;
    setRecipe(
        panel, [model] { [[maybe_unused]] auto task = model->makeNextVersion(model->selectedVersion()); },
        [model] { model->regenerate(model->selectedVersion()); },
        QStringLiteral("Derselbe Prompt wie Version ") + number
            + QStringLiteral(", neuer Startwert – mit Engine, Format und Schritten aus den Parametern."),
        base.version.value_or(1));
    refreshRecipe();
}

RecipeSection *ImageOrderView::pictureSection(const Job &base)
{
    const Recipe &recipe = m_model->recipe();
    const QString number = QString::number(base.version.value_or(1));
    const auto edit = recipeEditor(m_model);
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
    addStepsAndSeed(picture, recipe.steps, stepOptions, recipe.newSeed, base,
                    [edit](qint64 steps) { edit([&](Recipe &r) { r.steps = steps; }); },
                    [edit](bool on) { edit([&](Recipe &r) { r.newSeed = on; }); });
    m_reference = new QCheckBox(QStringLiteral("Version ") + number);
    m_reference->setFont(ViewStyle::system(12));
    m_reference->setAccessibleName(QStringLiteral("Vorlage: Version ") + number);
    m_reference->setChecked(recipe.previousAsReference);
    connect(m_reference, &QCheckBox::toggled, this, [edit](bool on) { edit([&](Recipe &r) { r.previousAsReference = on; }); });
    picture->addContent(new RecipeRow(QStringLiteral("Vorlage"), false, m_reference));
    return picture;
}

void ImageOrderView::refreshRecipe()
{
    if (!footer())
        return;
    const Drawing drawing(this);
    const Job base = m_model->selectedVersion();
    const Recipe &recipe = m_model->recipe();
    m_wish->setChanged(!recipe.wish.trimmed().isEmpty());
    const bool promptChanged = ImageOrderModel::promptChanged(recipe, base);
    m_prompt->setChanged(promptChanged);
    m_promptGroup->setChanged(promptChanged);
    m_options->setSummary(ImageOrderModel::optionsSummary(recipe, base));
    m_options->setChanged(ImageOrderModel::optionsChanged(recipe, base));
    refreshShared(base, recipe.engine, recipe.model, recipe.replace);
    const bool style = ImageOrderModel::styleChanged(recipe, base);
    m_style->setChanged(style);
    m_styleRow->setChanged(style);
    const bool format = ImageOrderModel::formatChanged(recipe, base);
    m_format->setChanged(format);
    m_formatRow->setChanged(format);
    refreshStepsAndSeed(recipe.steps, recipe.steps != base.steps, recipe.newSeed);

    const std::optional<ModelChoice> entry = ImageOrderModel::modelEntry(recipe, base);
    const bool accepts = entry && entry->acceptsImages;
    m_reference->setEnabled(accepts && base.fileURL.has_value());
    m_reference->setToolTip(accepts ? QStringLiteral("Das Bild dieser Version geht mit – das Modell ändert dann dieses "
                                                     "Bild, statt ein neues zu malen.")
                                    : QStringLiteral("Das gewählte Modell nimmt keine Bilder an. Unter „Engine · Modell“ "
                                                     "eines mit „nimmt Vorlagen“ wählen."));

    refreshFooter({ImageOrderModel::changes(recipe, base), base.version.value_or(1),
                   m_model->isWriting() ? std::optional<QString>(QStringLiteral("Der Prompt wird angepasst …"))
                                        : std::nullopt,
                   m_model->primaryTitle(base), m_model->primaryEnabled(base), m_model->regenerateEnabled(base)});
}
