/*
 * Builds a two-column screen: a scrolling centre column with a header (kicker, clamped headline,
 * settings and delete buttons) above either a caller-supplied centre widget or an orders overview,
 * and a recipe column on the right behind a one-pixel divider with a draggable handle floating
 * over it. GeneratorScreenModel holds the page state and widths; its changed signal drives
 * refresh, which rewrites the texts, swaps between overview and centre widget and sizes the recipe
 * column. Resize events and event filters on the divider and the scroll area keep the handle over
 * the divider and the header fitted to the width. Settings open in a popup frame sized to their
 * own height. Callers hand widgets in through setOrder, setSettings, setCenter and setRecipe, and
 * a replaced widget is deleted later.
 */
#include "ui/widgets/GeneratorScreen.h"

#include "core/api/text/TextTester.h"
#include "ui/widgets/PopoverPlace.h"

#include "core/service/JobActions.h"

#include "ui/widgets/Symbols.h"
#include "ui/widgets/OrdersOverview.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/TextPreview.h"
#include "ui/widgets/ViewStyle.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using ViewStyle::Tint;

// The strip over the divider: dragging changes the recipe column's width,
// a double click resets it.
class RecipeHandle : public QWidget {
public:
    // Holds the model without owning it and reports to it each drag's total offset from the press
    // point.
    explicit RecipeHandle(GeneratorScreenModel *model, QWidget *parent) : QWidget(parent), m_model(model)
    {
        setObjectName(QStringLiteral("recipeHandle"));
        setCursor(Qt::SplitHCursor);
        setToolTip(GeneratorScreenModel::handleHelp());
        setAccessibleName(GeneratorScreenModel::handleHelp());
        // It lies over the divider without painting a background, so the one-pixel line beneath
        // stays visible.
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            // The global position is used because layoutColumns moves the handle along with the
            // divider during a drag, which would shift local coordinates under the pointer.
            m_pressX = event->globalPosition().x();
            m_moving = false;
        }
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        const double translation = event->globalPosition().x() - m_pressX;
        // A move of less than one pixel from the press is not yet a drag, so a plain click or
        // double click leaves the width alone; once moving, every move counts, even one back to
        // zero.
        if (!m_moving && std::abs(translation) < 1)
            return;
        m_moving = true;
        // The translation is measured from the press, not from the last move: pressing at 500 and
        // moving to 530 passes 30, then moving to 520 passes 20.
        m_model->drag(translation);
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        // A release after a mere click does not end a drag that never began.
        if (m_moving)
            m_model->endDrag();
        m_moving = false;
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_model->resetWidth();
    }

private:
    GeneratorScreenModel *m_model;
    double m_pressX = 0;
    bool m_moving = false;
};

// How many lines the text takes at a width in a font, wrapped at word breaks
// (counting stops past two: only whether a title needs more matters here).
int linesNeeded(const QString &text, const QFont &font, int width)
{
    // Width is clamped to at least 1 so a zero or negative width still lays out; only the head
    // returned for 3 × (width + 1), e.g. 603 at width 200, is measured.
    const QString start = TextPreview::head(text, 3 * (std::max(width, 1) + 1)).toString();
    QTextLayout layout(start, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    // The check runs before each new line, so at most three lines are counted; the caller only
    // asks whether the result exceeds two.
    for (QTextLine line = layout.createLine(); line.isValid() && lines <= 2; line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        ++lines;
    }
    layout.endLayout();
    return lines;
}

} // namespace

// The widgets are built before the first refresh, which fills in the texts and visibility from the
// model.
GeneratorScreen::GeneratorScreen(Page page, const WindowPieces &pieces, QWidget *parent)
    : QWidget(parent), m_pieces(pieces), m_model(new GeneratorScreenModel(page, pieces, this)), m_store(pieces.store),
      m_tester(pieces.tester)
{
    setObjectName(QStringLiteral("generatorScreen"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("mainColumn"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setMinimumWidth(int(GeneratorScreenModel::minMainWidth));
    m_scroll->setBackgroundRole(QPalette::Base);
    m_scroll->viewport()->setBackgroundRole(QPalette::Base);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget(m_scroll);
    holder->setBackgroundRole(QPalette::Base);
    auto *centring = new QHBoxLayout(holder);
    centring->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(holder);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(24, 20, 24, 24);
    m_columnLayout->setSpacing(14);
    // The column follows the scrolling area down to its least width; what
    // its blocks laid out at a wider size never holds it wider than that.
    m_column->setMinimumWidth(int(GeneratorScreenModel::minMainWidth) - 2 * 24);
    // With the column's maximum width set in refresh, space beyond it goes to the two empty
    // stretches, centring the column.
    centring->addStretch(0);
    centring->addWidget(m_column, 1);
    centring->addStretch(0);
    m_scroll->setWidget(holder);
    row->addWidget(m_scroll, 1);

    // Header: kicker and headline, settings, delete.
    m_header = new QGridLayout;
    m_header->setHorizontalSpacing(22);
    m_header->setVerticalSpacing(3);
    m_header->setColumnStretch(0, 1);
    m_kicker = ViewStyle::label(QString(), ViewStyle::caption(true), Tint::secondary, m_column);
    m_kicker->setObjectName(QStringLiteral("kicker"));
    m_headline = new ClampedLabel(QString(), 2, m_column);
    ViewStyle::styleLabel(m_headline, ViewStyle::system(headlinePoints, QFont::Bold), Tint::primary);
    m_headline->setObjectName(QStringLiteral("headline"));
    m_headline->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_buttons = new QWidget(m_column);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    m_settingsButton = new QToolButton(m_buttons);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setText(QStringLiteral("Einstellungen"));
    // Named for its page: the toolbar's settings menu is "Einstellungen" too.
    m_settingsButton->setAccessibleName(m_model->settingsName());
    m_settingsButton->setIcon(Symbols::icon(QStringLiteral("sliders"), ViewStyle::color(this, Tint::primary)));
    m_settingsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_settingsButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+;")));
    m_settingsButton->setToolTip(m_model->settingsHelp());
    connect(m_settingsButton, &QToolButton::clicked, this, &GeneratorScreen::toggleSettings);
    buttons->addWidget(m_settingsButton);
    m_deleteButton = new SymbolButton(QStringLiteral("trash"), GeneratorScreenModel::deleteHelp(), 14, Tint::red, m_buttons);
    m_deleteButton->setObjectName(QStringLiteral("deleteOrder"));
    connect(m_deleteButton, &QToolButton::clicked, this, &GeneratorScreen::showConfirmation);
    buttons->addWidget(m_deleteButton);
    m_header->addWidget(m_kicker, 0, 0);
    // The first placement of headline and buttons; placeHeader runs it because the headline is not
    // yet in the grid.
    placeHeader(false);
    m_columnLayout->addLayout(m_header);
    // The trailing stretch keeps content at the top; centre and overview widgets are inserted at
    // index 1, between header and stretch.
    m_columnLayout->addStretch(1);

    // As a Qt::Popup the frame closes on a click outside, which settingsShown then reports.
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("settingsPopover"));
    m_popover->setAccessibleName(QStringLiteral("Einstellungsbereich"));
    m_popover->setFrameShape(QFrame::StyledPanel);
    m_popover->setFixedSize(popoverSize);
    auto *popoverLayout = new QVBoxLayout(m_popover);
    popoverLayout->setContentsMargins(0, 0, 0, 0);
    // Settings taller than the frame scroll inside it rather than squeeze
    // their lines onto each other.
    m_popoverScroll = new QScrollArea(m_popover);
    m_popoverScroll->setObjectName(QStringLiteral("settingsScroll"));
    m_popoverScroll->setWidgetResizable(true);
    m_popoverScroll->setFrameShape(QFrame::NoFrame);
    m_popoverScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    popoverLayout->addWidget(m_popoverScroll);
    m_popover->hide();

    m_divider = new QFrame(this);
    static_cast<QFrame *>(m_divider)->setFrameShape(QFrame::VLine);
    m_divider->setFixedWidth(1);
    row->addWidget(m_divider);
    m_recipeColumn = new QWidget(this);
    m_recipeColumn->setObjectName(QStringLiteral("recipeColumn"));
    auto *recipeLayout = new QVBoxLayout(m_recipeColumn);
    recipeLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_recipeColumn);
    // The handle is a child of the screen, not of the row layout, so it floats over the divider
    // where layoutColumns places it.
    m_handle = new RecipeHandle(m_model, this);
    m_divider->installEventFilter(this);
    m_scroll->installEventFilter(this);

    connect(m_model, &GeneratorScreenModel::changed, this, &GeneratorScreen::refresh);
    refresh();
}

// A missing title or label is passed on to the model for the kicker and headline; an empty
// onDelete hides the delete button.
void GeneratorScreen::setOrder(const std::optional<QString> &title, const std::optional<QString> &label,
                               std::function<void()> onDelete)
{
    m_title = title;
    m_label = label;
    m_onDelete = std::move(onDelete);
    refresh();
}

// Setting the same widget again does nothing; null removes the old one and leaves the popover
// empty.
void GeneratorScreen::setSettings(QWidget *settings)
{
    if (m_settings == settings)
        return;
    if (m_settings)
        m_popoverScroll->takeWidget()->deleteLater();
    m_settings = settings;
    if (settings)
        m_popoverScroll->setWidget(settings);
}

void GeneratorScreen::setCenter(QWidget *center)
{
    // The new centre goes under the header at index 1; refresh then hides it while the overview is
    // shown.
    if (m_center == center)
        return;
    if (m_center) {
        // Hidden at once, deleted on a later pass of the event loop so pending events for it do
        // not reach a freed widget.
        m_center->hide();
        m_center->deleteLater();
    }
    m_center = center;
    if (center)
        m_columnLayout->insertWidget(1, center);
    refresh();
}

void GeneratorScreen::setRecipe(QWidget *recipe)
{
    if (m_recipe == recipe)
        return;
    if (m_recipe) {
        m_recipe->hide();
        m_recipe->deleteLater();
    }
    m_recipe = recipe;
    if (recipe)
        m_recipeColumn->layout()->addWidget(recipe);
}

bool GeneratorScreen::settingsShown() const { return m_popover->isVisible(); }

void GeneratorScreen::toggleSettings()
{
    if (m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    // 440 wide and as high as its settings, at most 520, wherever the window has room for it.
    m_popover->setFixedSize(popoverSize.width(), popoverHeight());
    PopoverPlace::show(m_popover, m_settingsButton, true);
}

int GeneratorScreen::popoverHeight() const
{
    QWidget *content = m_popoverScroll->widget();
    if (!content)
        return popoverSize.height();
    // The content's width is the popover's width less the frames on both sides of both the popover
    // and the scroll area.
    const int frame = m_popover->frameWidth() + m_popoverScroll->frameWidth();
    const int width = popoverSize.width() - 2 * frame;
    // Activating the layout first makes the size hints reflect the content as it is now.
    if (QLayout *layout = content->layout())
        layout->activate();
    // Height for width is preferred because wrapping content grows taller at a fixed width; with a
    // total frame of 2, content needing 300 gives 304, and content taller than popoverSize is
    // clamped to it and scrolls.
    const int needed = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    return std::clamp(needed + 2 * frame, 1, popoverSize.height());
}

void GeneratorScreen::refresh()
{
    const bool overview = m_model->inOverview();
    m_kicker->setText(m_model->kicker(m_label));
    m_headline->setFullText(m_model->headline(m_title));
    fitHeader();
    // Delete is offered only with a handler and never in the overview table.
    m_deleteButton->setVisible(m_onDelete && !overview);
    m_column->setMaximumWidth(overview ? 1100 : 900);

    if (overview && !m_overview) {
        WindowPieces listed = m_pieces;  // the store and the tester while they live
        listed.store = m_store;
        listed.tester = m_tester;
        m_overview = new OrdersOverview(page(), listed, m_column);
        // Inserted at index 1, above any centre widget, which is hidden below while the overview
        // shows.
        m_columnLayout->insertWidget(1, m_overview);
    } else if (!overview && m_overview) {
        // Leaving the table forgets its checks and anchor.
        m_overview->hide();
        m_overview->deleteLater();
        m_overview = nullptr;
    }
    if (m_center)
        m_center->setVisible(!overview);

    const bool recipe = m_model->showsRecipe();
    m_divider->setVisible(recipe);
    m_recipeColumn->setVisible(recipe);
    m_handle->setVisible(recipe);
    // The recipe width is applied even when the column is hidden, rounded to whole pixels: 312.6
    // becomes 313.
    m_recipeColumn->setFixedWidth(int(std::round(m_model->shownRecipeWidth())));
    layoutColumns();
}

void GeneratorScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The model learns the new width before the header and handle are fitted to it.
    m_model->setWidth(width());
    fitHeader();
    layoutColumns();
}

void GeneratorScreen::placeHeader(bool compact)
{
    // Re-placing is skipped only when the mode is unchanged and the headline is already in the
    // grid.
    if (m_compactHeader == compact && m_header->indexOf(m_headline) >= 0)
        return;
    m_compactHeader = compact;
    m_header->removeWidget(m_headline);
    m_header->removeWidget(m_buttons);
    if (compact) {
        // The buttons beside the kicker, the headline under both with the whole width.
        m_header->addWidget(m_buttons, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
        m_header->addWidget(m_headline, 1, 0, 1, 2);
    } else {
        m_header->addWidget(m_headline, 1, 0);
        // Wide: the buttons span both rows beside the kicker and headline, sitting at the bottom
        // next to the headline.
        m_header->addWidget(m_buttons, 0, 1, 2, 1, Qt::AlignBottom);
    }
}

void GeneratorScreen::fitHeader()
{
    // The settings button shows its symbol alone where its text does not fit.
    const bool narrow = m_scroll->width() < 520;
    m_settingsButton->setToolButtonStyle(narrow ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    // A narrow centre column (a small window with a side panel) or a title
    // longer than two lines of the large headline keeps the order's title
    // readable: a smaller headline with up to four lines.
    // Measured at the width the headline has beside the buttons, whichever place they have now.
    const int column = std::min(m_scroll->viewport()->width(), m_column->maximumWidth());
    const QMargins margins = m_columnLayout->contentsMargins();
    const int besideButtons = column - margins.left() - margins.right() - m_header->horizontalSpacing()
                            - m_buttons->sizeHint().width();
    // Only a non-narrow header with positive room is measured; a narrow one is already compact.
    const bool longTitle = !narrow && besideButtons > 0
                        && linesNeeded(m_headline->fullText(), ViewStyle::system(headlinePoints, QFont::Bold), besideButtons) > 2;
    const int points = narrow || longTitle ? narrowHeadlinePoints : headlinePoints;
    // The label is restyled only when the point size changes.
    if (m_headline->font().pointSizeF() != points)
        ViewStyle::styleLabel(m_headline, ViewStyle::system(points, QFont::Bold), Tint::primary);
    m_headline->setMaxLines(narrow || longTitle ? smallHeadlineLines : 2);
    placeHeader(narrow || longTitle);
}

void GeneratorScreen::layoutColumns()
{
    const QRect divider = m_divider->geometry();
    // A 9-pixel strip from four pixels left to four right of the divider's centre, over the full
    // height; raised so it stays above both columns.
    m_handle->setGeometry(divider.center().x() - 4, 0, 9, height());
    m_handle->raise();
}

bool GeneratorScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Any move or resize of the divider brings the handle back over it.
    if (watched == m_divider && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        layoutColumns();
    // The centre column also narrows when the recipe column beside it opens or widens.
    if (watched == m_scroll && event->type() == QEvent::Resize)
        fitHeader();
    return QWidget::eventFilter(watched, event);
}

void GeneratorScreen::showConfirmation()
{
    // Without a handler there is nothing to confirm.
    if (!m_onDelete)
        return;
    // A confirmation still around from an earlier click is deleted before a new one opens.
    if (m_confirmation)
        m_confirmation->deleteLater();
    m_confirmation = ConfirmDialog::open(
        this, QStringLiteral("screenDeleteConfirmation"), GeneratorScreenModel::deleteTitle(m_title),
        QStringLiteral("Alle Versionen und ihre Dateien werden gelöscht. Das lässt sich nicht rückgängig machen."),
        QStringLiteral("Auftrag und alle Versionen löschen"), [this] {
            // The handler is looked up when the dialog is confirmed, so a handler replaced or
            // cleared by setOrder meanwhile is honoured.
            if (m_onDelete)
                m_onDelete();
        });
}
