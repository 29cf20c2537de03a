/*
 * Builds the setup wizard's welcome page from top to bottom in one vertical layout: the logo, a
 * two-part heading, an introduction chosen by what runs on this system, four capsules for the
 * kinds of work, and three buttons above a footer. Matching stretches at the top and bottom centre
 * the whole column vertically. The start and skip callbacks are moved into the button handlers and
 * only called when set, and the restore button hands `control` and the top-level window to
 * `SettingsPanels::importSettings`. `keyPressEvent` turns Return and Enter into a click on the
 * ringed button, or on the start button when no ring shows.
 */
#include "ui/setup/WelcomeView.h"

#include "core/config/EnginePlatform.h"

#include "ui/widgets/BrandColors.h"
#include "ui/widgets/ButtonGaps.h"
#include "ui/setup/SettingsPanels.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/TessroLogo.h"
#include "ui/widgets/VelmMarks.h"
#include "ui/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *largeButton(const QString &text, QWidget *parent)
{
    // The accessible name repeats the visible text, so screen readers announce each of the three
    // buttons by its label.
    auto *button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setMinimumHeight(32);
    // Off so that taking the focus never makes one of these buttons the default; only the start
    // button is marked default below.
    button->setAutoDefault(false);
    return button;
}

} // namespace

WelcomeView::WelcomeView(EngineControl *control, std::function<void()> start, std::function<void()> skip, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("welcome"));
    setAccessibleName(QStringLiteral("Willkommen"));
    // The view itself can hold the focus, so `keyPressEvent` still sees Return when none of the
    // buttons has it.
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(22);
    layout->addStretch(1);

    auto *logo = new TessroLogo(112, this);
    logo->setAccessibleName(QStringLiteral("Tessro"));
    layout->addWidget(logo, 0, Qt::AlignHCenter);

    auto *heading = new QVBoxLayout;
    heading->setSpacing(6);
    auto *firstLine = new QHBoxLayout;
    firstLine->setSpacing(0);
    QLabel *greeting =
        ViewStyle::label(QStringLiteral("Willkommen bei "), ViewStyle::system(34, QFont::Black), ViewStyle::Tint::primary, this);
    greeting->setObjectName(QStringLiteral("greeting"));
    auto *wordmark = new VelmWordmark(34, this);
    // The wordmark is drawn rather than written as text, so it gets its readable name here.
    wordmark->setAccessibleName(VelmProduct::shortName() + QStringLiteral("Velm"));
    firstLine->addStretch(1);
    firstLine->addWidget(greeting, 0, Qt::AlignBottom);
    firstLine->addWidget(wordmark, 0, Qt::AlignBottom);
    firstLine->addStretch(1);
    heading->addLayout(firstLine);
    QLabel *motto = ViewStyle::label(QStringLiteral("Deine KI. Deine Daten."), ViewStyle::system(17, QFont::Medium),
                                     ViewStyle::Tint::secondary, this);
    motto->setObjectName(QStringLiteral("motto"));
    heading->addWidget(motto, 0, Qt::AlignHCenter);
    layout->addLayout(heading);

    QLabel *intro = ViewStyle::label(introduction(), font(), ViewStyle::Tint::secondary, this);
    intro->setObjectName(QStringLiteral("introduction"));
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignHCenter);
    // A fixed width makes the text wrap at the same places however wide the window is.
    intro->setFixedWidth(560);
    // Centred by stretches, not by an alignment: the wrapped text needs the height for its width.
    auto *introRow = new QHBoxLayout;
    introRow->addStretch(1);
    introRow->addWidget(intro);
    introRow->addStretch(1);
    layout->addLayout(introRow);

    auto *kinds = new QHBoxLayout;
    kinds->setSpacing(10);
    kinds->addStretch(1);
    // Each pair is the capsule's shown text and its symbol name, laid out left to right in this
    // order between two stretches.
    const QList<std::pair<QString, QString>> occasions{{QStringLiteral("Text"), QStringLiteral("chat-text")},
                                                       {QStringLiteral("Bild"), QStringLiteral("image")},
                                                       {QStringLiteral("Sprache"), QStringLiteral("soundwave")},
                                                       {QStringLiteral("Musik"), QStringLiteral("music-note")}};
    for (const auto &[text, symbol] : occasions) {
        auto *kind = new SymbolLabel(this);
        QFont callout = ViewStyle::callout();
        callout.setWeight(QFont::Medium);
        kind->setTextFont(callout);
        kind->set(symbol, text, ViewStyle::color(this, ViewStyle::Tint::primary));
        kind->setCapsule(true);
        kind->setAccessibleName(text);
        kinds->addWidget(kind);
    }
    kinds->addStretch(1);
    layout->addLayout(kinds);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_restore = largeButton(QStringLiteral("Sicherung laden …"), this);
    m_restore->setObjectName(QStringLiteral("restore"));
    m_restore->setToolTip(QStringLiteral("Einstellungen aus einer früheren Sicherung übernehmen."));
    m_restore->setAccessibleDescription(m_restore->toolTip());
    // The dialog is parented to the top-level window rather than to this view.
    connect(m_restore, &QPushButton::clicked, this, [this, control] { SettingsPanels::importSettings(control, window()); });
    m_skip = largeButton(QStringLiteral("Selbst einrichten"), this);
    m_skip->setObjectName(QStringLiteral("skip"));
    // The callback is moved into the handler, and an empty one makes the click do nothing.
    connect(m_skip, &QPushButton::clicked, this, [skip = std::move(skip)] {
        if (skip)
            skip();
    });
    m_start = largeButton(QStringLiteral("Einrichtung starten"), this);
    m_start->setObjectName(QStringLiteral("start"));
    m_start->setDefault(true);
    {
        // The brand colour fills the start button, with white demi-bold text to mark it as the
        // main way on.
        QPalette p = m_start->palette();
        p.setColor(QPalette::Button, BrandColors::brand(p));
        p.setColor(QPalette::ButtonText, Qt::white);
        m_start->setPalette(p);
        QFont bold = m_start->font();
        bold.setWeight(QFont::DemiBold);
        m_start->setFont(bold);
    }
    connect(m_start, &QPushButton::clicked, this, [start = std::move(start)] {
        if (start)
            start();
    });
    buttons->addWidget(m_restore);
    buttons->addWidget(m_skip);
    buttons->addWidget(m_start);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // Balances the stretch added before the logo, so the content sits centred above the footer.
    layout->addStretch(1);
    layout->addSpacing(14);
    layout->addWidget(new VelmFooter(this), 0, Qt::AlignHCenter);
    layout->addSpacing(8);
}

// Passes whether the `tessroText` engine kind runs here as `localMedia`; for example, `runsHere`
// returning false picks the text that says images and speech come from the network or another
// computer.
QString WelcomeView::introduction() { return introduction(EngineKinds::runsHere(EngineKind::tessroText)); }

QString WelcomeView::introduction(bool localMedia)
{
    // Where only text and music engines run locally, images and speech come from elsewhere.
    if (!localMedia)
        return QStringLiteral(
            "Nutze KI direkt auf diesem Rechner. Texte und Musik entstehen mit lokalen Modellen, die Tessro für dich "
            "einrichtet; Bilder und Sprache holt Tessro von einem Dienst im Netz oder einem anderen Rechner mit Tessro. "
            "Du kannst alles sofort nutzen oder mit deinen eigenen Programmen verbinden. Was lokal läuft, bleibt bei "
            "dir.");
    return QStringLiteral(
        "Nutze KI direkt auf diesem Computer. Lokale Modelle für Texte, Bilder, Sprache und Musik werden automatisch "
        "eingerichtet und aktuell gehalten. Du kannst sie sofort nutzen oder mit deinen eigenen Programmen verbinden. "
        "Deine Daten bleiben bei dir.");
}

void WelcomeView::keyPressEvent(QKeyEvent *event)
{
    // Return presses the button whose focus ring shows, else it starts the guided setup.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // `m_start` is clicked only when no button shows its focus ring, so a ringed skip or
        // restore button wins over the default.
        if (QAbstractButton *ringed = ButtonGaps::ringedButton(this))
            ringed->click();
        else
            m_start->click();
        // Return and Enter are consumed here and never reach the base handler.
        return;
    }
    // All other keys go to the base handler unchanged.
    QWidget::keyPressEvent(event);
}
