/*
 * Shows the setup's final step: a header, an optional cancel-all button and one row per item, all
 * taken from a DoneStepModel view. The step passes the setup runner, engine control and setup
 * manager to LiveStep's watch, and it calls refresh at construction, when a new source is set and
 * when showing stores occasions. build lays out the widgets from m_model.view(). Each button
 * reaches the model through a pointer to the m_model member and is connected with this step as
 * context. StateBadge paints the header's round symbol.
 */
#include "ui/setup/DoneStep.h"

#include "core/engines/control/EngineControl.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"
#include "ui/widgets/Symbols.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/SymbolView.h"
#include "ui/widgets/WizardBlocks.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A white symbol (20 pt) centred in a 44 × 44 circle of a tint.
class StateBadge : public QWidget {
public:
    StateBadge(const QString &symbol, ViewStyle::Tint tint, QWidget *parent = nullptr)
        : QWidget(parent), m_symbol(symbol), m_tint(tint)
    {
        // Fixed at 44 × 44, the width header() counts on when it indents the notes by 44 + 14.
        setFixedSize(44, 44);
        setObjectName(QStringLiteral("badge"));
    }
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewStyle::color(this, m_tint));
        painter.drawEllipse(rect());
        // The pixmap is made for the widget's pixel ratio and placed at (44 − 20) / 2 = 12 on each
        // axis, which centres it.
        const QPixmap pm = Symbols::pixmap(m_symbol, 20, Qt::white, devicePixelRatioF());
        painter.drawPixmap((width() - 20) / 2, (height() - 20) / 2, pm);
    }

private:
    QString m_symbol;
    ViewStyle::Tint m_tint;
};

} // namespace

DoneStep::DoneStep(std::function<void(Page)>, const WindowPieces &pieces, QWidget *parent)
    : LiveStep(parent), m_model(pieces)
{
    SetupRunner *runner = pieces.runner;
    EngineControl *control = pieces.control;
    SetupManager *manager = pieces.setup;
    setObjectName(QStringLiteral("doneStep"));
    // All three pieces are watched before the first refresh.
    watch(runner);
    watch(control);
    watch(manager);
    refresh();
}

void DoneStep::setSource(DoneStepModel::Source source)
{
    // The new source replaces the old one and the view is rebuilt at once.
    m_model.setSource(std::move(source));
    refresh();
}

void DoneStep::showEvent(QShowEvent *event)
{
    LiveStep::showEvent(event);
    // The header reads the occasions: once stored, it is drawn again.
    if (m_model.storeRolesIfNone())
        refresh();
}

void DoneStep::build(QVBoxLayout *layout)
{
    const DoneStepModel::View shown = m_model.view();
    layout->addWidget(header(shown.header));
    if (shown.showsCancelAll) {
        auto *line = new QHBoxLayout;
        line->addStretch(1);
        auto *cancelAll = new QPushButton(DoneStepModel::cancelAllLabel());
        cancelAll->setObjectName(QStringLiteral("cancelAll"));
        // A destructive action: its label in red.
        QPalette p = cancelAll->palette();
        p.setColor(QPalette::ButtonText, ViewStyle::color(this, ViewStyle::Tint::red));
        cancelAll->setPalette(p);
        // The lambda keeps a pointer to the member model; the connection ends together with this
        // step, which owns that member.
        const DoneStepModel *model = &m_model;
        connect(cancelAll, &QPushButton::clicked, this, [model] { model->cancelAll(); });
        line->addWidget(cancelAll);
        layout->addLayout(line);
    }
    if (shown.showsRows) {
        auto *box = new Wizard::Box;
        box->setObjectName(QStringLiteral("rows"));
        for (const DoneStepModel::Row &r : shown.rows)
            box->add(row(r));
        layout->addWidget(box);
    }
}

QWidget *DoneStep::header(const DoneStepModel::Header &h)
{
    auto *stepHeader = new Wizard::StepHeader(h.title, h.text);
    stepHeader->setObjectName(QStringLiteral("header"));
    // With neither badge nor notes, the plain StepHeader is returned without the wrapping box.
    if (h.symbol.isEmpty() && h.notes.isEmpty())
        return stepHeader;
    // The badge beside the title and text, centred with them; the further
    // paragraphs under the text, lined up with it. (Boxes, not a grid: a grid
    // would ask for the height its texts take at their narrowest.)
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(14);
    if (!h.symbol.isEmpty())
        line->addWidget(new StateBadge(h.symbol, h.circle, box), 0, Qt::AlignVCenter);
    // Moved into the box so that it is owned along with the badge and notes.
    stepHeader->setParent(box);
    // Without an alignment, so that the header's wrapped text gets the height its width needs.
    line->addWidget(stepHeader, 1);
    column->addLayout(line);
    if (!h.notes.isEmpty()) {
        QWidget *paragraphs = notes(h.notes);
        // The indent is the badge width 44 plus the line spacing 14, i.e. 58, so the notes start
        // under the header text; without a badge there is no indent.
        paragraphs->layout()->setContentsMargins(h.symbol.isEmpty() ? 0 : 44 + 14, 0, 0, 0);
        column->addWidget(paragraphs);
    }
    return box;
}

QWidget *DoneStep::notes(const QStringList &paragraphs)
{
    // One short paragraph per matter, in the header text's font and colour.
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("notes"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QSizePolicy wraps(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets each wrapped label claim the height that its current width needs.
    wraps.setHeightForWidth(true);
    for (const QString &paragraph : paragraphs) {
        QLabel *note = ViewStyle::label(paragraph, QApplication::font(), ViewStyle::Tint::secondary, box);
        note->setObjectName(QStringLiteral("note"));
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        note->setSizePolicy(wraps);
        column->addWidget(note);
    }
    // Expands sideways but keeps only its minimum height.
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    return box;
}

QWidget *DoneStep::row(const DoneStepModel::Row &r)
{
    auto *row = new QWidget;
    // Named "row:" plus the item id, like the cancel and retry buttons below, so each can be found
    // by item.
    row->setObjectName(QStringLiteral("row:") + r.item.id);
    auto *outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *line = new QHBoxLayout;
    line->setContentsMargins(14, 9, 14, 9);
    line->setSpacing(12);
    switch (r.mark) {
    // A row without a mark gets nothing here, so its title starts right at the margin.
    case DoneStepModel::Mark::none: break;
    case DoneStepModel::Mark::space: {
        // An empty 20 × 20 place, so that the titles line up (a spacer would
        // swallow the spacing beside it).
        auto *space = new QWidget(row);
        space->setFixedSize(20, 20);
        line->addWidget(space);
        break;
    }
    case DoneStepModel::Mark::spinner: {
        // A 16-point spinner in the same 20-pixel width as a mark, so the titles stay aligned.
        auto *spinner = new Spinner(16, row);
        spinner->setFixedWidth(20);
        spinner->setObjectName(QStringLiteral("mark"));
        line->addWidget(spinner);
        break;
    }
    case DoneStepModel::Mark::done:
    case DoneStepModel::Mark::failed: {
        const bool done = r.mark == DoneStepModel::Mark::done;
        auto *mark = new SymbolView(done ? QStringLiteral("check-circle-fill") : QStringLiteral("exclamation-triangle-fill"),
                                    20, done ? ViewStyle::Tint::green : ViewStyle::Tint::red, row);
        mark->setObjectName(QStringLiteral("mark"));
        line->addWidget(mark);
        break;
    }
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont semibold = QApplication::font();
    semibold.setWeight(QFont::DemiBold);
    QLabel *title = ViewStyle::label(r.item.title, semibold, ViewStyle::Tint::primary, row);
    title->setObjectName(QStringLiteral("title"));
    QLabel *detail = ViewStyle::label(r.item.detail, ViewStyle::caption(), ViewStyle::Tint::secondary, row);
    detail->setObjectName(QStringLiteral("detail"));
    texts->addWidget(title);
    texts->addWidget(detail);
    line->addLayout(texts, 1);
    line->addSpacing(8);
    if (!r.stateText.isEmpty()) {
        // Status texts use monospaced digits so that changing numbers do not shift the line; other
        // state texts use the callout font.
        const QFont font = r.stateIsStatus ? ViewStyle::monospacedDigits(ViewStyle::caption()) : ViewStyle::callout();
        QLabel *state = ViewStyle::label(r.stateText, font, ViewStyle::Tint::secondary, row);
        state->setObjectName(QStringLiteral("state"));
        line->addWidget(state);
    }
    // A cancel button appears only when the model gives help text, which is passed to the button.
    if (r.cancelHelp) {
        auto *cancel = new SymbolButton(QStringLiteral("x-circle-fill"), *r.cancelHelp, 16, ViewStyle::Tint::secondary, row);
        cancel->setObjectName(QStringLiteral("cancel:") + r.item.id);
        const DoneStepModel *model = &m_model;
        const QString id = r.item.id;
        // The id is copied into the lambda, so the click cancels that item even after r is gone.
        connect(cancel, &QToolButton::clicked, this, [model, id] { model->cancel(id); });
        line->addWidget(cancel);
    }
    outer->addLayout(line);

    if (r.progress) {
        auto *bar = new QProgressBar(row);
        bar->setObjectName(QStringLiteral("progress"));
        bar->setTextVisible(false);
        bar->setMaximumHeight(6);
        bar->setAccessibleName(QStringLiteral("Fortschritt"));
        bar->setRange(0, 1000);
        // Progress is a fraction from 0 to 1, scaled to 0–1000 and rounded: 0.4567 becomes 457.
        bar->setValue(int(std::lround(*r.progress * 1000)));
        auto *inset = new QHBoxLayout;
        inset->setContentsMargins(14, 0, 14, 8);
        inset->addWidget(bar);
        outer->addLayout(inset);
    }
    if (r.failure) {
        auto *failure = new QHBoxLayout;
        // Beside a mark the row's triangle says it already: the text starts under the title.
        const bool marked = r.mark != DoneStepModel::Mark::none;
        // Beside a mark the inset is 14 + 20 + 12 = 46, the margin plus the mark width plus the
        // line spacing, so the text lines up with the title.
        failure->setContentsMargins(marked ? 14 + 20 + 12 : 14, 0, 14, 6);
        QWidget *text = nullptr;
        if (marked) {
            QLabel *line = ViewStyle::label(*r.failure, ViewStyle::caption(), ViewStyle::Tint::red, row);
            line->setWordWrap(true);
            text = line;
        } else {
            // Without a mark, the failure text carries its own warning triangle instead.
            auto *line = new SymbolLabel(row);
            line->setTextFont(ViewStyle::caption());
            line->setWordWrap(true);
            line->set(QStringLiteral("exclamation-triangle"), *r.failure, ViewStyle::color(this, ViewStyle::Tint::red));
            text = line;
        }
        text->setObjectName(QStringLiteral("failure"));
        text->setAccessibleName(*r.failure);
        failure->addWidget(text, 1);
        // Each failure gets a retry button that sends the same item id to the model.
        auto *retry = new QPushButton(DoneStepModel::retryLabel(), row);
        retry->setObjectName(QStringLiteral("retry:") + r.item.id);
        retry->setFont(ViewStyle::caption());
        const DoneStepModel *model = &m_model;
        const QString id = r.item.id;
        connect(retry, &QPushButton::clicked, this, [model, id] { model->retry(id); });
        failure->addWidget(retry);
        outer->addLayout(failure);
    }
    // The divider comes after the row's extra lines, indented 14 on both sides.
    if (r.divider) {
        auto *indent = new QHBoxLayout;
        indent->setContentsMargins(14, 0, 14, 0);
        indent->addWidget(new Wizard::Divider(row));
        outer->addLayout(indent);
    }
    return row;
}
