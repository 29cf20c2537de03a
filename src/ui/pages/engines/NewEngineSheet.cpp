/*
 * Dialog that collects a new engine's name and address, a key for cloud and tessro kinds, and a
 * provider switch for cloud. Every edit writes into the m_engine copy and calls refresh, which
 * enables "Prüfen" only for a valid address and "Hinzufügen" only while canAdd holds. runCheck
 * awaits the static check: discovery asks whether the engine answers and lists its models, then
 * the controller probes it, and a QPointer notices if the dialog was destroyed during the wait.
 * Adding emits saved with the typed engine, and cancelling emits cancelled before the dialog
 * rejects.
 */
#include "ui/pages/engines/NewEngineSheet.h"

#include "core/engines/control/EngineDiscovery.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/NaturalOrder.h"
#include "ui/pages/engines/KeyField.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/ViewStyle.h"
#include "ui/widgets/DialogFit.h"
#include "ui/widgets/Quote.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

NewEngineSheet::NewEngineSheet(EngineControl *control, const Engine &draft, QWidget *parent)
    : QDialog(parent), m_control(control), m_engine(draft)
{
    setObjectName(QStringLiteral("newEngineSheet"));
    setWindowTitle(QStringLiteral("Neue Engine: ") + EngineKinds::title(draft.kind));
    setFixedWidth(560);
    DialogFit::keep(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *title = ViewStyle::label(QStringLiteral("Neue Engine: ") + EngineKinds::title(draft.kind), ViewStyle::system(17, QFont::Bold));
    title->setContentsMargins(20, 20, 20, 0);
    column->addWidget(title);

    auto *form = new QFormLayout;
    form->setContentsMargins(20, 16, 20, 0);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(10);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The cloud kind changes the placeholders and adds the provider switch, and it also gives the
    // footer its own text.
    const bool cloud = draft.kind == EngineKind::cloud;
    m_name = new QLineEdit(draft.name, this);
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setFocus();  // where the user types first, not the default button
    if (cloud)
        m_name->setPlaceholderText(QStringLiteral("etwa OpenAI oder Rechner von Alex"));
    form->addRow(QStringLiteral("Name"), m_name);
    m_address = new QLineEdit(draft.baseURL, this);
    m_address->setAccessibleName(QStringLiteral("Adresse"));
    m_address->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_address->setPlaceholderText(cloud ? QStringLiteral("etwa https://api.openai.com/v1") : QStringLiteral("http://rechner:port"));
    form->addRow(QStringLiteral("Adresse"), m_address);
    // textChanged also fires on programmatic changes, so the button states follow the engine
    // however a field is filled.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_engine.name = text;
        refresh();
    });
    connect(m_address, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_engine.baseURL = text;
        refresh();
    });
    // For every other kind m_key stays null, and keyField() then returns null.
    if (cloud || draft.kind == EngineKind::tessro) {
        m_key = new KeyField(draft.key.value_or(QString()),
                             cloud ? QStringLiteral("API-Schlüssel des Dienstes") : QStringLiteral("dort unter „Anwendungen“ anlegen"),
                             this);
        // An emptied field leaves an empty key, not an absent one.
        connect(m_key, &KeyField::edited, this, [this](const QString &key) { m_engine.key = key; });
        form->addRow(QStringLiteral("Schlüssel"), m_key);
    }
    if (cloud) {
        m_provider = new QCheckBox(QStringLiteral("Externer Anbieter"), this);
        // An unset provider shows as checked, but m_engine.provider stays unset until the box is
        // actually toggled.
        m_provider->setChecked(draft.provider.value_or(true));
        connect(m_provider, &QCheckBox::toggled, this, [this](bool on) { m_engine.provider = on; });
        form->addRow(QString(), m_provider);
    }
    column->addLayout(form);
    m_footer = ViewStyle::label(footer(), ViewStyle::caption(), ViewStyle::Tint::secondary);
    m_footer->setWordWrap(true);
    m_footer->setContentsMargins(20, 6, 20, 0);
    column->addWidget(m_footer);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 20, 20, 20);
    buttons->setSpacing(10);
    // Return presses the button that shows the focus ring; from a field it adds.
    m_check = new QPushButton(QStringLiteral("Prüfen"), this);
    // The check's outcome has a place of its own that always takes the free
    // width, so the buttons keep their size and place whatever it shows.
    auto *status = new QWidget(this);
    status->setObjectName(QStringLiteral("checkStatus"));
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    m_spinner = new Spinner(14, status);
    m_resultLabel = new SymbolLabel(status);
    m_resultLabel->setTextFont(ViewStyle::caption());
    m_resultLabel->setWordWrap(true);
    statusRow->addWidget(m_spinner);
    statusRow->addWidget(m_resultLabel, 1);
    statusRow->addStretch(0);
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    m_add = new QPushButton(QStringLiteral("Hinzufügen"), this);
    m_add->setDefault(true);
    buttons->addWidget(m_check);
    buttons->addWidget(status, 1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_add);
    column->addLayout(buttons);
    connect(m_check, &QPushButton::clicked, this, [this] { runCheck(); });
    connect(cancel, &QPushButton::clicked, this, &NewEngineSheet::reject);
    // canAdd is checked again at the click, so a click that arrives before refresh has run cannot
    // emit an incomplete engine.
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (canAdd(m_engine))
            emit saved(m_engine);
    });
    // This first refresh sets both button states and hides the spinner and the result label before
    // the dialog is shown.
    refresh();
}

QString NewEngineSheet::footer() const
{
    // The cloud footer explains what the provider switch means; every other kind shows the summary
    // of its kind.
    if (m_engine.kind == EngineKind::cloud)
        return QStringLiteral("Externer Anbieter an: ein kommerzieller Dienst (Abacus, OpenAI …) – kostet, Daten gehen an Dritte. "
                              "Aus: ein anderer Rechner, etwa der eines Freundes.");
    return EngineKinds::summary(m_engine.kind);
}

void NewEngineSheet::reject()
{
    // QDialog routes Escape and the window's close through reject, so cancelled is emitted on
    // every way out except adding.
    emit cancelled();
    QDialog::reject();
}

bool NewEngineSheet::addressIsValid(const Engine &engine)
{
    const QUrl url(Settings::trimBlanks(engine.baseURL), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

bool NewEngineSheet::canAdd(const Engine &engine)
{
    // A name made of blanks alone counts as empty.
    return !Settings::trimBlanks(engine.name).isEmpty() && addressIsValid(engine);
}

QCoro::Task<NewEngineSheet::Result> NewEngineSheet::check(EngineControl *control, Engine engine)
{
    // The engine is a copy, so trimming here changes only what is checked, in the same way
    // addressIsValid reads the address.
    engine.baseURL = Settings::trimBlanks(engine.baseURL);
    // An engine that does not answer ends the check before any model list is requested.
    if (!co_await EngineDiscovery::isAvailable(engine))
        co_return Result{QStringLiteral("antwortet nicht – Adresse und Schlüssel prüfen"), false};
    QStringList names = co_await EngineDiscovery::availableModels(engine, std::nullopt);
    const QCollator collator = naturalCollator();
    // The natural collator sorts numbered names by their numbers, so "model2" comes before
    // "model10".
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    const QString count = QString::number(names.size());
    // The unit appears only in the text for the case where the probe returns nothing; for a tessro
    // engine with 12 names that text reads "antwortet, 12 Anlässe".
    const QString unit = engine.kind == EngineKind::tessro ? QStringLiteral(" Anlässe") : QStringLiteral(" Modelle");
    const std::optional<QStringList> listed = names;  // named: no temporary in the awaited call
    // The probe's optional pair decides the outcome: absent keeps the plain answer, a false first
    // field fails with the second field as the message, and a true one appends the second field to
    // the count.
    const auto probe = co_await control->probe(engine, listed);
    if (!probe)
        co_return Result{QStringLiteral("antwortet, ") + count + unit, true};
    if (!probe->first)
        co_return Result{probe->second, false};
    co_return Result{QStringLiteral("antwortet, ") + count + QStringLiteral(" Modelle, ") + probe->second, true};
}

QCoro::Task<void> NewEngineSheet::runCheck()
{
    // A second start during a check and an invalid address are ignored, whatever triggered the
    // call.
    if (m_checking || !addressIsValid(m_engine))
        co_return;
    // After the await, self is checked before any member is touched, because the dialog may have
    // been closed and deleted in the meantime.
    QPointer<NewEngineSheet> self(this);
    // "Prüfen" goes grey while it checks: its focus goes on to "Hinzufügen",
    // the step after a check and what Return then presses, not to "Abbrechen".
    if (m_check->hasFocus() && m_add->isEnabled())
        m_add->setFocus(Qt::TabFocusReason);
    m_checking = true;
    // Resetting the old result and refreshing shows the spinner, hides the previous outcome and
    // greys "Prüfen" for the whole check.
    m_result.reset();
    refresh();
    const Result outcome = co_await check(m_control, m_engine);
    if (!self)
        co_return;
    m_result = outcome;
    m_checking = false;
    refresh();
}

void NewEngineSheet::refresh()
{
    m_check->setEnabled(addressIsValid(m_engine) && !m_checking);
    m_add->setEnabled(canAdd(m_engine));
    m_spinner->setVisible(m_checking);
    // The result label stays hidden while a check runs and before the first check has finished.
    m_resultLabel->setVisible(!m_checking && m_result);
    if (m_result) {
        // The check may carry the service's own words: quoted, a few lines at most.
        const QString shown = Quote::block(m_result->text, 3, 240);
        // The symbol and colour follow ok alone; the text is the quoted outcome.
        m_resultLabel->set(m_result->ok ? QStringLiteral("check-circle-fill") : QStringLiteral("exclamation-triangle-fill"),
                           shown, m_result->ok ? QColor(52, 199, 89) : QColor(255, 149, 0));
        // The accessible name carries the same shortened text that is shown.
        m_resultLabel->setAccessibleName(shown);
    }
}
