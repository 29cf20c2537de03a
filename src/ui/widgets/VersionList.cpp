/*
 * Builds the version table from widgets. A toolbar holds the confirm-on-delete switch and the
 * delete-checked button, followed by a header row, a rule and one clickable line per sorted model
 * row. rebuild throws away and recreates all rows whenever the model changes, a header is clicked
 * for sorting or the palette changes, and it also updates the toolbar. Lines pass clicks, arrow
 * moves, check toggles and delete requests to the model. Every delete goes through
 * showConfirmation, which opens a dialog only when the model is confirming. The shown header and
 * line texts are recorded for the lookup accessors.
 */
#include "ui/widgets/VersionList.h"

#include "ui/widgets/Symbols.h"
#include "ui/widgets/HeaderCell.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/ClickableLine.h"
#include "ui/widgets/HoverHighlight.h"
#include "ui/widgets/Layouts.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/TextPreview.h"
#include "ui/widgets/SymbolView.h"
#include "ui/widgets/ThumbnailCache.h"
#include "ui/widgets/ViewStyle.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

using ViewStyle::Tint;

// An image version's thumbnail: the image filling a 36 square, clipped to
// radius 6, over the secondary colour at 10 %; a placeholder symbol without one.
class VersionThumbnail : public QWidget {
public:
    // The image is kept by value. A null image leaves only the tinted square behind a placeholder.
    VersionThumbnail(const QImage &image, QWidget *parent) : QWidget(parent), m_image(image)
    {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        p.setClipPath(clip);
        // The tinted background shows through transparent images and behind placeholders.
        p.fillRect(rect(), ViewStyle::withAlpha(ViewStyle::color(this, Tint::secondary), 0.1));
        if (!m_image.isNull()) {
            // Expanding keeps the aspect and fills the square, and the rounded clip crops the
            // overflow. An 80×40 image becomes 72×36 at x = −18, so its middle shows.
            const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                               scaled.height());
            p.drawImage(target, m_image);
        }
    }

private:
    QImage m_image;
};

// Builds one text cell: elided to a fixed width when both a width and an elide mode are given,
// aligned left or right and centred vertically.
QLabel *cell(const QString &text, const QFont &font, Tint tint, QWidget *parent, int width, bool right,
             Qt::TextElideMode elide)
{
    QString shown = text;
    if (width > 0 && elide != Qt::ElideNone)
        shown = QFontMetrics(font).elidedText(text, elide, width);
    QLabel *label = ViewStyle::label(shown, font, tint, parent);
    // The accessible name comes from the full text, not the elided one, shortened by
    // TextPreview::name.
    label->setAccessibleName(TextPreview::name(text));
    if (width > 0)
        label->setFixedWidth(width);
    label->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    // Mouse events pass through the label, so clicks and hover reach the line under it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}


} // namespace

VersionList::VersionList(QWidget *parent) : QWidget(parent), m_model(new VersionListModel(this))
{
    setObjectName(QStringLiteral("versionList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto *toolbar = new QHBoxLayout;
    // The toolbar layout is kept so resizeEvent can change its direction.
    m_toolbar = toolbar;
    toolbar->setContentsMargins(8, 0, 8, 0);
    toolbar->setSpacing(12);
    m_confirmSwitch = new QCheckBox(QStringLiteral("Beim Löschen nachfragen"), this);
    m_confirmSwitch->setFont(ViewStyle::caption());
    m_confirmSwitch->setToolTip(
        QStringLiteral("Aus: Versionen werden ohne Rückfrage gelöscht – einzeln (Papierkorb) oder angehakt"));
    toolbar->addWidget(m_confirmSwitch);
    toolbar->addStretch(1);
    m_deleteChecked = new QPushButton(this);
    m_deleteChecked->setObjectName(QStringLiteral("deleteChecked"));
    m_deleteChecked->setIcon(QIcon());
    toolbar->addWidget(m_deleteChecked, 0, Qt::AlignLeft);
    layout->addLayout(toolbar);
    // The columns follow the width (resizeEvent): the lines laid out for a
    // wider table must not hold the list, and the page with it, that wide.
    setMinimumWidth(200);

    m_table = new QWidget(this);
    m_lines = new QVBoxLayout(m_table);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(2);
    layout->addWidget(m_table);

    // The switch writes a setting through a static model function, and rebuild reads it back with
    // confirmDelete.
    connect(m_confirmSwitch, &QCheckBox::toggled, this, [](bool on) { VersionListModel::setConfirmDelete(on); });
    connect(m_deleteChecked, &QPushButton::clicked, this, [this] {
        // The request comes first, and showConfirmation then asks the model whether it is waiting
        // for confirmation.
        m_model->requestDeleteChecked();
        showConfirmation();
    });
    // Every model change rebuilds the whole table from scratch.
    connect(m_model, &VersionListModel::changed, this, &VersionList::rebuild);
    rebuild();
}

QWidget *VersionList::makeHeader(const QList<VersionColumn> &columns, int leading)
{
    auto *header = new QWidget(m_table);
    header->setObjectName(QStringLiteral("versionHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(12);
    // The header is recreated on each rebuild, so m_checkAll always points to the current header's
    // box.
    m_checkAll = new QCheckBox(header);
    m_checkAll->setToolTip(QStringLiteral("Alle anhaken"));
    m_checkAll->setAccessibleName(QStringLiteral("Alle anhaken"));
    m_checkAll->setChecked(m_model->allChecked());
    // Reacting to clicked rather than toggled keeps the setChecked above from writing back into
    // the model.
    connect(m_checkAll, &QCheckBox::clicked, this, [this](bool on) { m_model->setAllChecked(on); });
    row->addWidget(m_checkAll);
    // Empty widgets, not spacers: the layout's gaps stand beside them as beside the lines' cells.
    auto *lead = new QWidget(header);
    // The lead placeholder has the same width as each line's leading cell, so header cells line up
    // with line cells.
    lead->setFixedSize(leading, 1);
    row->addWidget(lead);
    // The sort column and direction are static settings, not state of this model instance.
    const VersionColumn current = VersionListModel::sortColumn();
    const bool ascending = VersionListModel::ascending();
    m_shownHeaders.clear();
    for (VersionColumn column : columns) {
        const bool isCurrent = column == current;
        auto *cell = new HeaderCell(VersionListModel::header(column), VersionListModel::headerHelp(column), isCurrent,
                                    ascending, VersionListModel::alignsRight(column), header);
        cell->setObjectName(QStringLiteral("header-") + VersionListModel::rawValue(column));
        // A width of zero or less leaves the header cell free to size itself.
        if (const int w = VersionListModel::width(column); w > 0)
            cell->setFixedWidth(w);
        cell->onClick = [this, column](Qt::KeyboardModifiers) {
            VersionListModel::sortBy(column);
            rebuild();  // the sort setting is no model state: draw again
        };
        // Only the change column stretches, in the header as in the lines, so it takes all the
        // extra width.
        row->addWidget(cell, column == VersionColumn::change ? 1 : 0);
        // shownHeaders records each cell's shown text in column order.
        m_shownHeaders.append(cell->shownText());
    }
    auto *trail = new QWidget(header);
    // The 16-wide trail matches the trash button's fixed width at the end of each line.
    trail->setFixedSize(16, 1);
    row->addWidget(trail);
    return header;
}

QWidget *VersionList::makeLine(const VersionRow &row, const QList<VersionColumn> &columns, int leading)
{
    const bool selected = m_model->selection() == row.id;
    auto *line = new ClickableLine(m_table);
    line->setObjectName(QStringLiteral("versionLine"));
    line->setProperty("versionID", row.id.toString());
    // The accessible name reads like "Version 3: first words of the text".
    line->setAccessibleName(QStringLiteral("Version ") + QString::number(row.number) + QStringLiteral(": ")
                            + TextPreview::name(row.text));
    if (selected)
        line->setBackground(Tint::brand, 0.12);
    HoverHighlight::attach(line, !selected);
    const QUuid id = row.id;
    line->onClick = [this, id](Qt::KeyboardModifiers) { m_model->select(id); };
    // onMove looks up the line's position in the current sorted order and selects the row delta
    // places away. If that position is outside the list, nothing happens: the first row with delta
    // −1 selects nothing.
    line->onMove = [this, id](int delta) {
        const QList<VersionRow> sorted = m_model->sortedRows();
        for (int i = 0; i < sorted.size(); ++i)
            if (sorted.at(i).id == id && i + delta >= 0 && i + delta < sorted.size())
                m_model->select(sorted.at(i + delta).id);
    };
    line->onDelete = [this, id] {
        // A single delete goes through the same confirmation path as deleting the checked
        // versions.
        m_model->requestDelete({id});
        showConfirmation();
    };

    auto *cells = new QHBoxLayout(line);
    cells->setContentsMargins(8, 6, 8, 6);
    cells->setSpacing(12);
    auto *check = new QCheckBox(line);
    check->setObjectName(QStringLiteral("versionCheck"));
    check->setAccessibleName(QStringLiteral("Version ") + QString::number(row.number) + QStringLiteral(" anhaken"));
    check->setChecked(m_model->checked().contains(id));
    // clicked, not toggled, so the initial setChecked does not call the model.
    connect(check, &QCheckBox::clicked, this, [this, id](bool on) { m_model->setChecked(id, on); });
    cells->addWidget(check);

    // Leading cell: spinner, symbol or thumbnail.
    const int high = row.isImage ? 36 : 22;
    auto *lead = new QWidget(line);
    // Image rows are 36 high to fit the thumbnail, and other rows are 22.
    lead->setFixedSize(leading, high);
    lead->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *leadLayout = new QHBoxLayout(lead);
    leadLayout->setContentsMargins(0, 0, 0, 0);
    leadLayout->setAlignment(Qt::AlignCenter);
    // A running version shows the spinner, whether or not it is an image.
    if (row.isRunning) {
        leadLayout->addWidget(new Spinner(14, lead));
    } else if (!row.isImage) {
        // An error turns the symbol into a red exclamation circle. Otherwise the symbol is
        // brand-tinted when the line is selected and secondary when it is not.
        const Tint tint = row.metaIsError ? Tint::red : (selected ? Tint::brand : Tint::secondary);
        leadLayout->addWidget(new SymbolView(row.metaIsError ? QStringLiteral("exclamation-circle") : row.symbol, 20, tint, lead));
    } else {
        // Without a thumbnail URL, or when the cache cannot read the file, the image is null and
        // the placeholder below is used.
        const QImage image = row.thumbnail ? ThumbnailCache::image(row.thumbnail->toLocalFile()) : QImage();
        if (!image.isNull()) {
            leadLayout->addWidget(new VersionThumbnail(image, lead));
        } else {
            auto *box = new VersionThumbnail({}, lead);
            auto *boxLayout = new QHBoxLayout(box);
            boxLayout->setContentsMargins(0, 0, 0, 0);
            boxLayout->setAlignment(Qt::AlignCenter);
            // The placeholder shows a triangle for an error row and an image symbol otherwise,
            // centred on the empty tinted box.
            auto *placeholder = new SymbolView(row.metaIsError ? QStringLiteral("exclamation-triangle") : QStringLiteral("image"),
                                               16, Tint::secondary, box);
            placeholder->setObjectName(QStringLiteral("thumbnailPlaceholder"));
            boxLayout->addWidget(placeholder);
            leadLayout->addWidget(box);
        }
    }
    cells->addWidget(lead);

    QStringList texts;
    for (VersionColumn column : columns) {
        const int w = VersionListModel::width(column);
        const bool right = VersionListModel::alignsRight(column);
        QLabel *label = nullptr;
        switch (column) {
        case VersionColumn::version:
            label = cell(QString::number(row.number), ViewStyle::monospacedDigits(ViewStyle::system(13, QFont::DemiBold)),
                         Tint::primary, line, w, right, Qt::ElideNone);
            break;
        case VersionColumn::change: {
            auto *clamped = new ClampedLabel(row.text, 1, line);
            ViewStyle::styleLabel(clamped, ViewStyle::system(13), Tint::primary);
            clamped->setAttribute(Qt::WA_TransparentForMouseEvents);
            clamped->setMinimumWidth(0);
            // An ignored width policy and a zero minimum keep a long text from widening the line.
            // The stretch alone decides the width.
            clamped->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            label = clamped;
            break;
        }
        case VersionColumn::model:
            label = cell(VersionListModel::modelText(row), ViewStyle::caption(), Tint::primary, line, w, right, Qt::ElideMiddle);
            // The tooltip holds the full model value and stays empty when the row has none.
            label->setToolTip(row.model.value_or(QString()));
            break;
        case VersionColumn::settings:
            label = cell(VersionListModel::settingsText(row), ViewStyle::caption(), Tint::primary, line, w, right, Qt::ElideMiddle);
            label->setToolTip(row.settings.value_or(QString()));
            break;
        case VersionColumn::started:
            label = cell(VersionListModel::startedText(row), ViewStyle::monospacedDigits(ViewStyle::caption()), Tint::primary,
                         line, w, right, Qt::ElideNone);
            label->setToolTip(VersionListModel::startedHelp(row));
            break;
        case VersionColumn::duration:
            label = cell(VersionListModel::durationText(row), ViewStyle::monospacedDigits(ViewStyle::caption()),
                         Tint::primary, line, w, right, Qt::ElideNone);
            break;
        case VersionColumn::state:
            label = cell(VersionListModel::stateText(row), ViewStyle::caption(),
                         row.metaIsError ? Tint::red : Tint::secondary, line, w, right, Qt::ElideRight);
            break;
        }
        // Cells are named "cell-" plus the column's raw value, the same scheme as the "header-"
        // names.
        label->setObjectName(QStringLiteral("cell-") + VersionListModel::rawValue(column));
        cells->addWidget(label, column == VersionColumn::change ? 1 : 0);
        // Each line's cell names are joined with " | " into one entry of shownLines.
        texts.append(label->accessibleName());
    }
    auto *trash = new SymbolButton(QStringLiteral("trash"), VersionListModel::rowDeleteHelp(row), 12, Tint::secondary, line);
    trash->setObjectName(QStringLiteral("versionDelete"));
    trash->setFixedWidth(16);
    // The trash button calls the line's own onDelete, so it shares the confirmation path. Using
    // the line as context ties the connection to the line's lifetime.
    connect(trash, &QToolButton::clicked, line, [line] { line->onDelete(); });
    cells->addWidget(trash);
    m_shownLines.append(texts.join(QStringLiteral(" | ")));
    return line;
}

void VersionList::rebuild()
{
    // This guard drops any rebuild triggered while a rebuild is running, such as a change signal
    // raised by the toolbar updates.
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    // The switch is brought in line with the stored setting on each rebuild.
    m_confirmSwitch->setChecked(VersionListModel::confirmDelete());
    m_deleteChecked->setText(m_model->deleteButtonTitle());
    m_deleteChecked->setIcon(Symbols::icon(QStringLiteral("trash"), ViewStyle::color(this, Tint::red)));
    // The delete-checked button is enabled only while at least one version is checked.
    m_deleteChecked->setEnabled(!m_model->checked().isEmpty());

    // The old header, rule and lines go to Layouts::disposeLater before any replacement is added.
    Layouts::disposeLater(m_lines);
    m_shownLines.clear();
    // Columns and leading width are read once and shared by the header and every line, so the
    // columns line up.
    const QList<VersionColumn> columns = m_model->visibleColumns();
    const int leading = m_model->leadingWidth();
    m_lines->addWidget(makeHeader(columns, leading));
    auto *rule = new QFrame(m_table);
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    m_lines->addWidget(rule);
    for (const VersionRow &row : m_model->sortedRows())
        m_lines->addWidget(makeLine(row, columns, leading));
    m_rebuilding = false;
}

void VersionList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The switch and the delete button stand one above the other where they do not fit side by side.
    const QMargins m = m_toolbar->contentsMargins();
    // The width the toolbar needs side by side: margins 8 + 8, switch 180, spacing 12 and button
    // 120 give 328. A narrower list stacks the two.
    const int beside = m.left() + m_confirmSwitch->sizeHint().width() + m_toolbar->spacing()
                       + m_deleteChecked->sizeHint().width() + m.right();
    m_toolbar->setDirection(width() >= beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Before the first layout the table can be 0 wide, and then the width of the resize event is
    // used instead.
    m_model->setTableWidth(m_table->width() > 0 ? m_table->width() : event->size().width());
}

QWidget *VersionList::headerCell(VersionColumn column) const
{
    // Only the header row holds HeaderCell children, so the first match by name is the wanted
    // cell.
    for (int i = 0; i < m_lines->count(); ++i)
        if (QWidget *w = m_lines->itemAt(i)->widget())
            if (auto *cell = w->findChild<HeaderCell *>(QStringLiteral("header-") + VersionListModel::rawValue(column)))
                return cell;
    return nullptr;
}

void VersionList::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are resolved while widgets are built, so a palette change needs a rebuild. Testing
    // m_lines skips palette changes that arrive before the table exists.
    if (event->type() == QEvent::PaletteChange && m_lines)
        rebuild();
}

QWidget *VersionList::line(const QUuid &id) const
{
    for (int i = 0; i < m_lines->count(); ++i) {
        QWidget *w = m_lines->itemAt(i)->widget();
        // The object name and the versionID property single out version lines and skip the header
        // and the rule.
        if (w && w->objectName() == QLatin1String("versionLine") && QUuid(w->property("versionID").toString()) == id)
            return w;
    }
    return nullptr;
}

QCheckBox *VersionList::lineCheck(const QUuid &id) const
{
    QWidget *w = line(id);
    // The check box is found by its object name inside the line.
    return w ? w->findChild<QCheckBox *>(QStringLiteral("versionCheck")) : nullptr;
}

QWidget *VersionList::lineDelete(const QUuid &id) const
{
    QWidget *w = line(id);
    return w ? w->findChild<QWidget *>(QStringLiteral("versionDelete")) : nullptr;
}

QStringList VersionList::shownHeaders() const { return m_shownHeaders; }

QStringList VersionList::shownLines() const { return m_shownLines; }

void VersionList::showConfirmation()
{
    // No dialog opens unless the model is waiting for a confirmation.
    if (!m_model->confirming())
        return;
    // An earlier dialog is scheduled for deletion before a new one takes its place.
    if (m_confirmation)
        m_confirmation->deleteLater();
    // Confirming calls deletePending and cancelling calls cancelPending, so the model settles the
    // pending request either way.
    m_confirmation = ConfirmDialog::open(
        this, QStringLiteral("versionDeleteConfirmation"), m_model->confirmTitle(), VersionListModel::confirmMessage(),
        QStringLiteral("Löschen"), [this] { m_model->deletePending(); }, [this] { m_model->cancelPending(); });
}
