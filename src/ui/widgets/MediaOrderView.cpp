/*
 * Draws the centre of a store-backed order and builds the recipe sections that the media kinds
 * share. refresh() runs refreshCenter() and then the kind's refreshRecipe() under m_refreshing.
 * The chip and replace check box handlers also read that flag, so values set while drawing are not
 * passed on as the user's edits. The state view is rebuilt only when its key text changes. A
 * one-second timer rewrites the stage bar's fact text while the shown version is open.
 */
#include "ui/widgets/MediaOrderView.h"

#include "core/service/JobActions.h"
#include "core/service/store/OrderTexts.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/GeneratorScreen.h"
#include "ui/widgets/ProblemLine.h"
#include "ui/widgets/RecipeCheck.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/SeedMenu.h"
#include "ui/widgets/StageBar.h"
#include "ui/widgets/StepsMenu.h"
#include "ui/widgets/VersionStateView.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/ViewStyle.h"
#include "ui/widgets/WindowFormat.h"

#include <QLabel>
#include <QTimer>

MediaOrderView::MediaOrderView(Page page, const WindowPieces &pieces, QWidget *settings, QWidget *parent)
    : OrderFrame(page, pieces, settings, parent), m_choices(*pieces.modelChoices)
{
    // The bar's running time ticks with the stage's while the shown version is open.
    m_clock = new QTimer(this);
    // tick() only rewrites the bar's fact text, so the shown running time moves in one-second
    // steps.
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &MediaOrderView::tick);
}

void MediaOrderView::refresh()
{
    // Drawing can emit signals that lead back here, and the flag keeps a nested call from drawing
    // again halfway through.
    if (m_refreshing)
        return;
    m_refreshing = true;
    refreshCenter();
    refreshRecipe();
    m_refreshing = false;
}

QString MediaOrderView::exportName(const Job &shown) const
{
    return m_store ? OrderTexts::exportFileName(shown, m_store->familyJobs(shown.orderID())) : QString();
}

void MediaOrderView::refreshCenter()
{
    const Order &shownOrder = order();
    const Job shown = shownVersion();
    const QUuid orderID = shownOrder.id;
    const QDateTime now = ViewClock::shared().now();
    const Job::Kind kind = shown.effectiveKind();
    // The deletion callbacks hold a guarded pointer and copies of the id and kind, not this view,
    // so once the store is gone they do nothing.
    QPointer<JobActions> store = m_store;
    screen()->setOrder(shownOrder.title(), shownOrder.numberText(), [store, orderID, kind] {
        if (store)
            store->deleteOrder(orderID, kind);
    });
    showStage(shown);

    // The stage bar: versions, the fact chip and the result actions. A running
    // time is not part of the key: the clock moves it on in place.
    const bool open = shown.state.isOpen();
    QList<StageRules::StageVersion> versions;
    const QString file = shown.fileURL ? shown.fileURL->toString() : QString();
    // A closed version puts its fact text in the key, and an open one leaves it out so its ticking
    // time does not change the key. For example, shown id A with no file and versions A (1) and B
    // (no number) gives A||<kind>|<meta>|A:1|B:1.
    QString barKey = shown.id.toString() + u'|' + file + u'|' + QString::number(int(shown.state.kind)) + u'|'
        + (open ? QString() : metaText(shown, now));
    for (const Job &job : shownOrder.versions) {
        // A version without a number counts as 1, here and in the key.
        versions.append({job.id, job.version.value_or(1)});
        barKey += u'|' + job.id.toString() + u':' + QString::number(job.version.value_or(1));
    }
    showBar(barKey, [&] {
        return new StageBar(versions, shown.id, [this](QUuid id) { selectVersion(id); }, metaText(shown, now),
                            metaSymbol(shown), barActions(shown), center());
    });
    // The clock runs only while the shown version is open. The tick right after sets the fact text
    // at once, not a second later.
    if (open)
        m_clock->start();
    else
        m_clock->stop();
    tick();

    // The state, the request.
    const QString stateKey = shown.id.toString() + u'|' + QString::number(int(shown.state.kind)) + u'|'
        + QString::number(shown.state.step) + u'/' + QString::number(shown.state.of) + u'|' + shown.state.message;
    // A new state view is built only when the id, state kind, step/of or message changes, or when
    // none exists yet. So progress from 3/10 to 4/10 builds a new view. Without a store the key
    // stays unchanged.
    if ((stateKey != m_stateKey || !m_state) && m_store) {
        m_stateKey = stateKey;
        placeBlock(m_state, new VersionStateView(shown, *m_store, center()));
    }
    showInput(shown.id.toString(), shownOrder.requestLabel(shown, defaultHeading()), shownOrder.requestText(shown),
              detailsText(shown));
    problemLabel()->setProblem(problem());

    QList<VersionRow> rows;
    for (const Job &job : shownOrder.versions)
        rows.append(versionRow(job, now));
    showVersions(rows, shown.id, [this](QUuid id) { selectVersion(id); }, [store](QUuid id) {
        if (store)
            store->deleteVersion(id);
    });
}

VersionRow MediaOrderView::jobRow(const Order &order, const Job &job, bool regenerating, const QDateTime &now)
{
    VersionRow row;
    row.id = job.id;
    row.number = job.version.value_or(1);
    row.text = order.requestSummary(job);
    switch (job.state.kind) {
    // Finished rows show the received date as meta and "fertig" as state. The other states use the
    // same word for both.
    case Job::State::Case::running: row.meta = row.state = QStringLiteral("läuft"); break;
    case Job::State::Case::failed: row.meta = row.state = QStringLiteral("gescheitert"); break;
    case Job::State::Case::finished:
        row.meta = WindowFormat::orderDate(job.receivedAt, now);
        row.state = QStringLiteral("fertig");
        break;
    case Job::State::Case::queued: row.meta = row.state = QStringLiteral("wartet"); break;
    }
    row.metaIsError = job.state.kind == Job::State::Case::failed;
    // Regenerating marks the row running and overrides only the state text. A failed job being
    // regenerated keeps the meta "gescheitert" with metaIsError set.
    row.isRunning = regenerating || job.state.isOpen();
    // A job that never started shows its received time as start, and only ended jobs get a
    // duration.
    row.started = job.startedAt.value_or(job.receivedAt);
    if (job.state.isEnded())
        row.duration = job.duration(now);
    if (regenerating)
        row.state = QStringLiteral("wird neu generiert");
    return row;
}

void MediaOrderView::tick()
{
    if (stageBar())
        stageBar()->setMeta(metaText(shownVersion(), ViewClock::shared().now()));
}

RecipeSection *MediaOrderView::whoSection(const Job &base, const Role &role, Occasion occasion, const QString &baseEngine,
                                          const std::optional<QString> &engine, const std::optional<QString> &model,
                                          ChipChoice chosen)
{
    auto *who = new RecipeSection(QStringLiteral("Wer rechnet"));
    QLabel *roleName = RecipeRow::valueLabel(role.name);
    roleName->setAccessibleName(QStringLiteral("Anlass"));
    who->addContent(new RecipeRow(QStringLiteral("Anlass"), false, roleName));
    // The fallback uses the base engine and the base version's model, or the role's model if it
    // has none. Base version 3 reads "wie Version 3".
    EngineModelChip::Fallback fallback{QStringLiteral("wie Version ") + QString::number(base.version.value_or(1)),
                                       baseEngine, base.model.value_or(role.model)};
    m_chip = new EngineModelChip(m_choices, role, occasion, fallback);
    m_chip->setAccessibleName(QStringLiteral("Engine · Modell"));
    // The choice is set before the connection below, so the initial choice reaches no handler.
    m_chip->setChoice(engine, model);
    connect(m_chip, &EngineModelChip::choiceChanged, this,
            [this, chosen](const std::optional<QString> &e, const std::optional<QString> &m) {
                // Choices that refreshShared sets while drawing are dropped, so only the user's
                // reach the kind.
                if (!m_refreshing)
                    chosen(e, m);
            });
    m_chipRow = new RecipeRow(QStringLiteral("Engine · Modell"), false, m_chip);
    who->addContent(m_chipRow);
    return who;
}

void MediaOrderView::addStepsAndSeed(RecipeSection *section, qint64 steps, const QList<qint64> &stepOptions,
                                     bool newSeed, const Job &base, std::function<void(qint64)> stepsChosen,
                                     std::function<void(bool)> seedChanged)
{
    // Kept in members that refreshStepsAndSeed updates. These two handlers are connected directly,
    // with no drawing check.
    m_steps = new StepsMenu(steps, stepOptions, false);
    m_steps->setAccessibleName(QStringLiteral("Schritte"));
    connect(m_steps, &StepsMenu::stepsChosen, this, std::move(stepsChosen));
    m_stepsRow = new RecipeRow(QStringLiteral("Schritte"), false, m_steps);
    section->addContent(m_stepsRow);
    m_seed = new SeedMenu(newSeed, base.seed);
    m_seed->setAccessibleName(QStringLiteral("Startwert"));
    connect(m_seed, &SeedMenu::newSeedChanged, this, std::move(seedChanged));
    m_seedRow = new RecipeRow(QStringLiteral("Startwert"), false, m_seed);
    section->addContent(m_seedRow);
}

void MediaOrderView::refreshStepsAndSeed(qint64 steps, bool changed, bool newSeed)
{
    // Needs addStepsAndSeed to have run. The steps row's mark follows `changed`, and the start
    // value row's mark follows `newSeed`.
    m_steps->setSteps(steps);
    m_steps->setChanged(changed);
    m_stepsRow->setChanged(changed);
    m_seed->setNewSeed(newSeed);
    m_seedRow->setChanged(newSeed);
}

RecipeSection *MediaOrderView::afterSection(const Job &base, bool replace, std::function<void(bool)> toggled)
{
    const QString number = QString::number(base.version.value_or(1));
    auto *after = new RecipeSection(QStringLiteral("Danach"));
    // For base version 3 the label reads "Version 3 ersetzen", and the same text becomes the
    // accessible name.
    m_replace = new RecipeCheck(QStringLiteral("Version ") + number + QStringLiteral(" ersetzen"), replace,
                                QStringLiteral("Das Ergebnis ersetzt Version ") + number
                                    + QStringLiteral(" – erst wenn es fertig ist; scheitert es, bleibt die alte."));
    m_replace->setAccessibleName(m_replace->text());
    connect(m_replace, &QCheckBox::toggled, this, [this, toggled](bool on) {
        if (!m_refreshing)
            toggled(on);
    });
    after->addContent(m_replace);
    return after;
}

void MediaOrderView::refreshShared(const Job &base, const std::optional<QString> &engine,
                                   const std::optional<QString> &model, bool replace)
{
    // Needs whoSection and afterSection to have run. The chip row is marked only while an engine
    // is chosen, and replacing can be switched only once the base version has ended.
    m_chipRow->setChanged(engine.has_value());
    m_chip->setChoice(engine, model);
    m_replace->setChecked(replace);
    m_replace->setEnabled(base.state.isEnded());
}
