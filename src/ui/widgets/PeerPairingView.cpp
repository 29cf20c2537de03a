/*
 * Builds the pairing page over a PeerPairingModel it owns and redraws it from that model: the
 * model's `changed` signal runs refresh, which sets the search button, spinner, found status,
 * address field, and waiting and result lines, and rebuilds the found rows only when what they
 * show differs. `pairedReloaded` rebuilds the paired name rows. Presses and edits go straight to
 * the model (search, pair, pairTypedAddress, setAddress, rename), which then signals back. An
 * event filter keeps Return in the address field from reaching the window, and a hide by the
 * program stops the search.
 */
#include "ui/widgets/PeerPairingView.h"

#include "ui/widgets/Layouts.h"
#include "ui/widgets/PeerPairingModel.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/SymbolView.h"
#include "ui/widgets/ViewStyle.h"
#include "ui/widgets/WizardBlocks.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHideEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *heading(const QString &text, QWidget *parent)
{
    return ViewStyle::label(text, ViewStyle::system(13, QFont::DemiBold), ViewStyle::Tint::primary, parent);
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = ViewStyle::label(text, ViewStyle::caption(), ViewStyle::Tint::secondary, parent);
    label->setWordWrap(true);
    return label;
}

// The text with a command quoted in „…“ (it has an option: " -") kept on one
// line: its spaces do not break and neither do its hyphens ("--now").
QString commandsWhole(const QString &text)
{
    // Only a „ with a later “ counts as a quote; an unclosed „ ends the loop and the rest is
    // appended unchanged. Example: "a „x -y“ b" finds open 2 and close 7, so out becomes "a " plus
    // "„x", a no-break space, "-", a word joiner and "y“", and the rest " b" is added after the
    // loop.
    QString out;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(u'„', from);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'“', open);
        if (close < 0)
            break;
        out += text.mid(from, open - from);
        QString quoted = text.mid(open, close + 1 - open);
        // A quotation without " -" is kept as it is, so ordinary quoted words still wrap.
        if (quoted.contains(QStringLiteral(" -"))) {
            quoted.replace(u' ', QChar(QChar::Nbsp));
            quoted.replace(QStringLiteral("-"), QStringLiteral("-") + QChar(0x2060));  // a word joiner after each hyphen
        }
        out += quoted;
        from = close + 1;
    }
    return out + text.mid(from);
}

// Each section is its own sub-column with 8 px between its parts, while the outer column puts 16
// px between sections.
QVBoxLayout *section(QVBoxLayout *column)
{
    auto *layout = new QVBoxLayout;
    layout->setSpacing(8);
    column->addLayout(layout);
    return layout;
}

} // namespace

PeerPairingView::PeerPairingView(EngineControl *control, std::function<void()> onChange, QWidget *parent)
    : QWidget(parent), m_model(new PeerPairingModel(control, std::move(onChange), this))
{
    setObjectName(QStringLiteral("peerPairingView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Found in the network.
    auto *found = section(column);
    auto *top = new QHBoxLayout;
    top->addWidget(heading(QStringLiteral("Im Netz gefunden"), this));
    m_spinner = new Spinner(12, this);
    top->addWidget(m_spinner);
    top->addStretch(1);
    m_search = new QPushButton(this);
    connect(m_search, &QPushButton::clicked, m_model, &PeerPairingModel::search);
    top->addWidget(m_search);
    found->addLayout(top);
    m_foundBox = new Wizard::Box(this);
    // The status label is the box's first item; found rows are added after it and removed without
    // touching it.
    m_foundStatus = ViewStyle::label(QString(), ViewStyle::callout(), ViewStyle::Tint::secondary, m_foundBox);
    m_foundStatus->setWordWrap(true);
    m_foundStatus->setContentsMargins(14, 14, 14, 14);
    m_foundBox->add(m_foundStatus);
    found->addWidget(m_foundBox);

    // A typed address.
    auto *typed = section(column);
    typed->addWidget(heading(QStringLiteral("Adresse eingeben"), this));
    auto *row = new QHBoxLayout;
    m_address = new QLineEdit(this);
    m_address->setAccessibleName(QStringLiteral("Adresse"));
    m_address->setPlaceholderText(PeerPairingModel::addressPlaceholder());
    // Each keystroke updates the model's address; refresh writes the model's address back only
    // when it differs, so typing is not overwritten.
    connect(m_address, &QLineEdit::textChanged, m_model, &PeerPairingModel::setAddress);
    // Return starts an attempt whatever the button says (an empty field earns the
    // invalid-address line) and goes no further: see eventFilter.
    m_address->installEventFilter(this);
    m_pairTyped = new QPushButton(QStringLiteral("Koppeln"), this);
    // The returned task is not kept; the model as the connection's context ends the connection
    // when the model goes.
    connect(m_pairTyped, &QPushButton::clicked, m_model, [this] { m_model->pairTypedAddress(); });
    row->addWidget(m_address, 1);
    row->addWidget(m_pairTyped);
    typed->addLayout(row);
    typed->addWidget(caption(QStringLiteral("Ohne Port gilt 1235. Auch ein Name aus dem VPN, etwa der von Tailscale, geht."), this));

    // The attempt's waiting and result lines.
    m_waiting = new SymbolLabel(this);
    m_waiting->setWordWrap(true);
    column->addWidget(m_waiting);
    m_result = new SymbolLabel(this);
    m_result->setWordWrap(true);
    column->addWidget(m_result);

    // Paired computers.
    m_pairedSection = new QWidget(this);
    auto *paired = new QVBoxLayout(m_pairedSection);
    paired->setContentsMargins(0, 0, 0, 0);
    paired->setSpacing(8);
    paired->addWidget(heading(QStringLiteral("Gekoppelt"), m_pairedSection));
    m_pairedBox = new Wizard::Box(m_pairedSection);
    paired->addWidget(m_pairedBox);
    paired->addWidget(caption(QStringLiteral("Den Namen kannst du hier ändern. Unter „Anlässe“ kann nun jeder Anlass auf einen "
                                             "Anlass dieser Rechner zeigen – fest, als Ausweichen oder mit verteilter Last."),
                              m_pairedSection));
    column->addWidget(m_pairedSection);
    column->addStretch(1);

    connect(m_model, &PeerPairingModel::changed, this, &PeerPairingView::refresh);
    connect(m_model, &PeerPairingModel::pairedReloaded, this, &PeerPairingView::rebuildPaired);
    // These first calls fill the widgets from the model before any signal arrives.
    rebuildPaired();
    refresh();
}

bool PeerPairingView::eventFilter(QObject *watched, QEvent *event)
{
    // A line edit lets Return travel on to its window, where the wizard or a
    // dialog would press its default button and leave the step. Return in the
    // address field pairs the typed address and nothing else.
    if (watched == m_address && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            m_model->pairTypedAddress();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PeerPairingView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())  // not for a minimised window
        m_model->stopSearch();
}

void PeerPairingView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are read from ViewStyle::color when a line is set, so a theme change needs the lines
    // set again.
    if (event->type() == QEvent::PaletteChange && m_model)
        refresh();  // the waiting and result lines take their colours now
}

void PeerPairingView::refresh()
{
    const bool searching = m_model->searching();
    m_search->setText(PeerPairingModel::searchTitle(m_model->searched()));
    // Sixteen pixels on each side of the current title, so the button does not clip when
    // searchTitle changes its text after the first search.
    m_search->setMinimumWidth(m_search->fontMetrics().horizontalAdvance(m_search->text()) + 2 * 16);
    m_search->setEnabled(!searching);
    m_spinner->setVisible(searching);
    const std::optional<QString> status = m_model->foundStatusLine();
    m_foundStatus->setVisible(status.has_value());
    // The label shows the text with commands kept whole, while its accessible name gets the status
    // without the inserted characters.
    m_foundStatus->setText(commandsWhole(status.value_or(QString())));
    m_foundStatus->setAccessibleName(status.value_or(QString()));
    // Called on every change, but it returns early unless the rows' content changed.
    rebuildFound();

    if (m_address->text() != m_model->address())
        m_address->setText(m_model->address());
    m_pairTyped->setEnabled(m_model->canPairTyped());

    const std::optional<QString> working = m_model->working();
    m_waiting->setVisible(working.has_value());
    // A hidden line keeps its last text; it is only rewritten while the model has one.
    if (working) {
        const QString text = PeerPairingModel::waitingText(*working);
        m_waiting->set(QStringLiteral("hourglass-split"), text, ViewStyle::color(this, ViewStyle::Tint::orange));
        m_waiting->setAccessibleName(text);
    }
    const std::optional<QString> message = m_model->message();
    m_result->setVisible(message.has_value());
    if (message) {
        const bool failed = m_model->failed();
        m_result->set(failed ? QStringLiteral("exclamation-triangle") : QStringLiteral("check-circle-fill"), *message,
                      ViewStyle::color(this, failed ? ViewStyle::Tint::red : ViewStyle::Tint::green));
        m_result->setAccessibleName(*message);
    }
    // The whole paired section stays hidden while no computer is paired.
    m_pairedSection->setVisible(!m_model->paired().isEmpty());
}

void PeerPairingView::rebuildFound()
{
    // Rows are made anew only when what they show changed, so a press is never lost to a rebuild.
    const QList<PeerBrowser::Peer> &peers = m_model->browser()->peers();
    // The key starts with whether found buttons are enabled, then holds each peer's name, base,
    // version and trailing kind, separated by NUL characters. Example: one peer that can be
    // paired, while nothing is being paired, gives "1", then NUL, name, NUL, base, NUL, version,
    // NUL, "2".
    QString shown = m_model->canPairFound() ? QStringLiteral("1") : QStringLiteral("0");
    for (const PeerBrowser::Peer &peer : peers)
        shown += QChar(0) + peer.name + QChar(0) + peer.base + QChar(0) + peer.version + QChar(0)
                 + QString::number(int(m_model->trailing(peer)));
    if (shown == m_foundShown && m_foundRows.size() == peers.size())
        return;
    m_foundShown = shown;
    for (QWidget *old : std::as_const(m_foundRows)) {
        m_foundBox->contentLayout()->removeWidget(old);
        old->hide();
        // Removed from the layout and hidden at once, deleted only later: a row whose button press
        // is still being handled may be rebuilt by that very press.
        old->deleteLater();
    }
    m_foundRows.clear();
    for (qsizetype i = 0; i < peers.size(); ++i) {
        const PeerBrowser::Peer &peer = peers[i];
        QWidget *trailing = nullptr;
        switch (m_model->trailing(peer)) {
        case PeerPairingModel::Trailing::paired:
            trailing = new Wizard::Done(QStringLiteral("gekoppelt"));
            break;
        case PeerPairingModel::Trailing::spinner:
            trailing = new Spinner(12);
            break;
        case PeerPairingModel::Trailing::pairButton: {
            auto *button = new QPushButton(QStringLiteral("Koppeln"));
            // While an attempt runs, every found "Koppeln" is disabled; this state is part of the
            // key, so a change rebuilds the rows.
            button->setEnabled(m_model->canPairFound());
            // The base is copied into the slot, so a press still pairs the right address after the
            // peer list changes.
            const QString base = peer.base;
            connect(button, &QPushButton::clicked, m_model, [this, base] { m_model->pair(base); });
            trailing = button;
            break;
        }
        }
        auto *line = new Wizard::Row(QStringLiteral("display"), peer.name, PeerPairingModel::peerSubtitle(peer), trailing,
                                     i == peers.size() - 1, m_foundBox);
        m_foundBox->add(line);
        m_foundRows << line;
    }
}

void PeerPairingView::rebuildPaired()
{
    // All entries are dropped and made anew, so the name fields list is cleared to match.
    Layouts::disposeLater(m_pairedBox->contentLayout());
    m_nameFields.clear();
    const QList<Engine> &paired = m_model->paired();
    for (qsizetype i = 0; i < paired.size(); ++i) {
        const Engine &engine = paired[i];
        auto *entry = new QWidget(m_pairedBox);
        auto *stack = new QVBoxLayout(entry);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        auto *line = new QHBoxLayout;
        line->setContentsMargins(14, 10, 14, 10);
        line->setSpacing(12);
        auto *symbol = new SymbolView(QStringLiteral("display"), 20, ViewStyle::Tint::secondary, entry);
        symbol->setFixedWidth(24);
        line->addWidget(symbol, 0, Qt::AlignVCenter);
        auto *name = new QLineEdit(m_model->name(engine.id), entry);
        name->setFrame(false);
        QPalette plain = name->palette();  // a plain field: no panel of its own; the text colour still follows the theme
        plain.setColor(QPalette::Base, Qt::transparent);
        name->setPalette(plain);
        name->setPlaceholderText(QStringLiteral("Name"));
        name->setAccessibleName(QStringLiteral("Name"));
        QFont semibold = QApplication::font();
        semibold.setWeight(QFont::DemiBold);
        name->setFont(semibold);
        const QString id = engine.id;
        // textEdited, not textChanged, so the initial text set from the model does not write a
        // rename; each typed change calls rename with the id captured by value.
        connect(name, &QLineEdit::textEdited, m_model, [this, id](const QString &text) { m_model->rename(id, text); });
        line->addWidget(name, 1);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(ViewStyle::caption().pointSizeF());
        line->addWidget(ViewStyle::label(PeerPairingModel::pairedAddress(engine), mono, ViewStyle::Tint::secondary, entry));
        stack->addLayout(line);
        // A divider only between entries, indented by the row's 14 px margin.
        if (i < paired.size() - 1) {
            auto *indent = new QHBoxLayout;
            indent->setContentsMargins(14, 0, 0, 0);
            indent->addWidget(new Wizard::Divider(entry));
            stack->addLayout(indent);
        }
        m_pairedBox->add(entry);
        m_nameFields << name;
    }
}
