/*
 * Builds the model chooser dialog. It has a header with the title, an optional collecting hint, a
 * hardware line and a tab bar; a stacked widget holding the curated and hub tabs; and a footer
 * with the fit rule and a done button. The dialog takes ownership of its ModelChooserModel by
 * reparenting it. Each time the model emits changed, refreshTexts re-reads the hardware line, the
 * footer and the selected segment. A tab click goes through showTab, which updates the model first
 * and then the stack. The static open helpers create the sheet in either mode and make it delete
 * itself on close.
 */
#include "ui/pages/models/ModelChooser.h"

#include "core/setup/Recommendations.h"
#include "ui/widgets/SegmentBar.h"
#include "ui/pages/models/ChooserPieces.h"
#include "ui/pages/models/CuratedTab.h"
#include "ui/pages/models/HubTab.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

using namespace ChooserPieces;

namespace {

// Segment keys for the two tabs. openFromEnvironment also compares the part after the slash
// against hubKey.
const QString curatedKey = QStringLiteral("curated");
const QString hubKey = QStringLiteral("hub");

} // namespace

ModelChooser *ModelChooser::initCollecting(bool collecting, ModelChooserModel::Sources sources, QWidget *parent)
{
    // Each call builds a fresh model, so no filter, query or hub result carries over from an
    // earlier opening of the sheet.
    return new ModelChooser(new ModelChooserModel(collecting, sources), parent);
}

ModelChooser::ModelChooser(ModelChooserModel *model, QWidget *parent) : QDialog(parent), m_model(model)
{
    // Reparenting makes the dialog own the model, so the model is destroyed with the dialog,
    // including when open has set delete-on-close.
    model->setParent(this);
    setObjectName(QStringLiteral("modelChooser"));
    setWindowTitle(ModelChooserModel::title());
    setWindowModality(Qt::WindowModal);
    setFixedSize(820, 640);
    // build runs last, after the window properties are set; it already reads m_model for the
    // collecting hint and for whether the hub segment is offered.
    build();
}

ModelChooser *ModelChooser::open(bool collecting, QWidget *window, ModelChooserModel::Sources sources)
{
    ModelChooser *sheet = initCollecting(collecting, sources, window);
    // Closing the sheet frees it and, through parenting, its model, so the returned pointer must
    // not be used after the sheet closes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    return sheet;
}

void ModelChooser::openFromEnvironment(QWidget *window, ModelChooserModel::Sources sources)
{
    const QString wish = qEnvironmentVariable("TESSRO_OPEN_MODEL_CHOOSER");
    // The first slash-separated section picks the mode, and any other value returns without
    // opening anything. Example: "collecting/hub" gives mode "collecting" and second section
    // "hub", so the sheet opens in collecting mode on the hub tab.
    const QString mode = wish.section(QLatin1Char('/'), 0, 0);
    if (mode != QLatin1String("direct") && mode != QLatin1String("collecting"))
        return;
    ModelChooser *sheet = open(mode == QLatin1String("collecting"), window, sources);
    // Only an exact second section "hub" switches the tab; otherwise the sheet stays on the
    // curated tab that build selects.
    if (wish.section(QLatin1Char('/'), 1, 1) == hubKey)
        sheet->showTab(ModelChooserModel::Tab::hub);
}

void ModelChooser::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(10);
    QLabel *title = label(ModelChooserModel::title(), TextStyle::title2, QColor(), this);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title);
    if (m_model->collecting()) {
        QLabel *hint = label(ModelChooserModel::collectingHint(), TextStyle::callout, QColor(), this);
        hint->setObjectName(QStringLiteral("hint"));
        hint->setWordWrap(true);
        header->addWidget(hint);
    }
    m_hardware = label(QString(), TextStyle::callout, secondary(palette()), this);
    m_hardware->setObjectName(QStringLiteral("hardware"));
    header->addWidget(m_hardware);
    m_tabs = new SegmentBar(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setAccessibleName(QStringLiteral("Ansicht"));
    m_tabs->setMaximumWidth(420);
    QList<SegmentBar::Segment> segments{{curatedKey, {}, ModelChooserModel::tabLabel(ModelChooserModel::Tab::curated), {}, {}, {}, 13}};
    // The curated segment is always present; the hub segment is added only when the model offers
    // the hub, and the bar is hidden when it would hold a single segment.
    if (m_model->offersHub())
        segments.append({hubKey, {}, ModelChooserModel::tabLabel(ModelChooserModel::Tab::hub), {}, {}, {}, 13});
    m_tabs->setSegments(segments);
    m_tabs->setVisible(segments.size() > 1);  // one tab needs no switch
    m_tabs->setSelection(curatedKey);
    // A click goes through showTab, so the model's tab and the stacked page change together. Any
    // key other than hubKey means the curated tab.
    connect(m_tabs, &SegmentBar::selected, this, [this](const QString &key) {
        showTab(key == hubKey ? ModelChooserModel::Tab::hub : ModelChooserModel::Tab::curated);
    });
    header->addWidget(m_tabs, 0, Qt::AlignLeft);
    layout->addLayout(header);
    layout->addWidget(divider(this));

    m_stack = new QStackedWidget(this);
    // Both tabs are built up front. The stack shows its first page, the curated tab, at start,
    // which matches the initial selection.
    m_curated = new CuratedTab(m_model, m_stack);
    m_hub = new HubTab(m_model, m_stack);
    m_stack->addWidget(m_curated);
    m_stack->addWidget(m_hub);
    layout->addWidget(m_stack, 1);
    layout->addWidget(divider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 12);
    footer->setSpacing(16);
    m_rule = label(QString(), TextStyle::caption, secondary(palette()), this);
    m_rule->setObjectName(QStringLiteral("rule"));
    m_rule->setWordWrap(true);
    footer->addWidget(m_rule, 1, Qt::AlignTop);
    auto *done = new QPushButton(QStringLiteral("Fertig"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setAccessibleName(done->text());
    done->setDefault(true);
    done->setMinimumHeight(30);
    // Fertig only accepts the dialog. Picks and loads already went to the model's sources when
    // their rows were used, so nothing is handed back.
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(done, 0, Qt::AlignTop);
    layout->addLayout(footer);

    // Connected before the first refreshTexts, so the labels show the current model state now and
    // after every change.
    connect(m_model, &ModelChooserModel::changed, this, &ModelChooser::refreshTexts);
    refreshTexts();
}

void ModelChooser::refreshTexts()
{
    m_hardware->setText(m_model->hardwareLine());
    m_hardware->setAccessibleName(m_hardware->text());
    m_rule->setText(m_model->footerText());
    m_rule->setAccessibleName(m_rule->text());
    // Keeps the segment bar in step when the tab is changed from code rather than by a click, such
    // as through openFromEnvironment.
    m_tabs->setSelection(m_model->tab() == ModelChooserModel::Tab::hub ? hubKey : curatedKey);
}

void ModelChooser::showTab(ModelChooserModel::Tab tab)
{
    // The model is told first: setTab may drop a purpose the hub does not offer, and its changed
    // signal re-selects the segment through refreshTexts. The static_cast gives both branches of
    // the conditional one pointer type.
    m_model->setTab(tab);
    m_stack->setCurrentWidget(tab == ModelChooserModel::Tab::hub ? static_cast<QWidget *>(m_hub) : m_curated);
}

void ModelChooser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The holder's one refresh of the run; closing the sheet stops nothing of it.
    m_model->recommendations().refreshOnce();
}
