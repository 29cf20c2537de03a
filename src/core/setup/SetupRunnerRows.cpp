// The progress rows and the two summaries the main window reads, computed on every read.
#include "core/setup/SetupRunner.h"

#include "core/setup/GigabyteText.h"

#include <algorithm>
#include <cmath>

namespace {

const QString engineDetail = QStringLiteral("Engine – ein Programm, das Modelle ausführt");

} // namespace

// Engine rows come first, in their listed order, then every model row sorted by size, and each row
// then goes through settleEnded. Before the start, the current choice is listed and models already
// on disk are left out. Once started, the engines and the text choice fixed at the start are used,
// and finished models stay as done rows, so the list keeps its length while jobs finish.
QList<SetupRunner::Item> SetupRunner::items() const
{
    QList<Item> rows;
    for (const Engine &engine : m_started ? m_startedEngines : chosenEngines()) {
        const bool done = installed(engine);
        Item row;
        row.id = QStringLiteral("engine-") + engine.id;
        row.title = engine.name;
        row.detail = engineDetail;
        // A cancel mark counts only while the engine is not installed; an installed engine reads
        // through jobState as usual.
        row.state = m_cancelled.contains(row.id) && !done ? ItemState::cancelled() : jobState(engine.id, done);
        rows.append(row);
    }

    QList<Item> models;
    if (m_started ? m_startedText : textModelChosen()) {
        const SetupPlan plan = m_ops.plan();
        const bool present = textModelPresent();
        Item row;
        row.id = QStringLiteral("text");
        // The name the text engine loads it by, as every other step names it.
        row.title = textModelName();
        row.detail = Occasions::title(Occasion::text) + QStringLiteral(", ") + Occasions::title(Occasion::vision);
        row.size = gigabyteText(1, textModelGB());
        row.gb = textModelGB();
        row.occasions = {Occasion::text, Occasion::vision};
        using Case = SetupTools::ItemStatus::Case;
        const auto status = m_ops.textModelStatus();
        // Order of precedence: a working status, then a failed one, then installed or present as
        // done. With no status and nothing present, the row keeps the state an Item starts with.
        if (status && status->kind == Case::working)
            row.state = ItemState::working(status->text, status->progress);
        else if (status && status->kind == Case::failed)
            row.state = ItemState::failed(status->text);
        else if ((status && status->kind == Case::installed) || present)
            row.state = ItemState::done();
        // Applied after the status, so a cancelled text model that is not present reads cancelled
        // even while its status still says working or failed.
        if (m_cancelled.contains(row.id) && !present)
            row.state = ItemState::cancelled();
        models.append(row);
    }
    for (const CatalogModel &model : chosenModels()) {
        const bool done = m_ops.isDownloaded(model);
        if (done && !m_started)
            continue;
        Item row;
        row.id = model.id;
        row.title = model.label;
        row.detail = Occasions::title(model.occasion);
        row.size = gigabyteText(1, model.sizeGB);
        row.gb = model.sizeGB;
        row.occasions = {model.occasion};
        row.state = jobState(model.id, done);
        models.append(row);
    }
    for (const ExtraModel &extra : m_extras) {
        const bool present = extraPresent(extra.repo);
        if (present && !m_started)
            continue;
        Item row;
        row.id = extra.repo;
        row.title = extra.label;
        row.detail = Occasions::title(Occasion::text);
        row.size = gigabyteText(1, extra.gb);
        row.gb = extra.gb;
        row.occasions = {Occasion::text};
        row.state = jobState(extra.repo, present);
        // Loaded by its name into Ollama or LM Studio: the load runs as that engine's activity.
        const std::optional<Engine> engine = runsHere(EngineKind::tessroText) ? std::nullopt : textEngine();
        // Only a running extra that jobState still calls pending takes the engine's activity,
        // using its first value as the progress and its second as the text.
        if (engine && m_running.contains(extra.repo) && row.state.kind == ItemState::Case::pending)
            if (const auto activity = m_ops.activity(engine->id))
                row.state = ItemState::working(activity->second, activity->first);
        models.append(row);
    }
    // The sort is stable, so equal sizes keep their listing order: a 4 GB text model and two 2 GB
    // catalog models come out 2, 2, 4, with the first 2 still ahead. Engine rows are not in this
    // list and stay in front.
    std::stable_sort(models.begin(), models.end(), [](const Item &a, const Item &b) { return a.gb < b.gb; });
    rows += models;
    for (Item &row : rows)
        settleEnded(row);
    return rows;
}

void SetupRunner::settleEnded(Item &row) const
{
    // A job that has ended without its result never reads as waiting: the
    // failure the status check has since cleared stays on its row.
    const auto ended = m_ended.constFind(row.id);
    // Nothing changes when no end is recorded, when the row shows anything but pending, or when
    // the job runs or waits in the queue again, so a retried job reads as waiting.
    if (ended == m_ended.constEnd() || row.state.kind != ItemState::Case::pending || m_running.contains(row.id)
        || std::any_of(m_queue.begin(), m_queue.end(), [&row](const Job &job) { return job.id == row.id; }))
        return;
    row.state = ItemState::failed(ended->isEmpty() ? endedText() : *ended);
}

QString SetupRunner::endedReason(const QString &id) const
{
    // The failure the engine control recorded for the job: under its own key,
    // its engine's, or the text engine's for a text model.
    QStringList keys{id};
    if (id.startsWith(QLatin1String("engine-")))
        keys << id.mid(7);
    if (const auto model = CatalogModel::find(id))
        if (const auto engine = firstBuiltIn(model->engine))
            keys << engine->id;
    if (id == QLatin1String("text") || hasExtra(id))
        if (const std::optional<Engine> engine = textEngine())
            keys << engine->id;
    // Keys are tried in the order they were added and the first non-empty error wins; without an
    // error callback the result is empty.
    for (const QString &key : keys)
        if (const auto error = m_ops.error ? m_ops.error(key) : std::nullopt; error && !error->isEmpty())
            return *error;
    return {};
}

QString SetupRunner::endedText() { return QStringLiteral("hat nicht geklappt"); }

// Reads the row as items() shows it now: a done or cancelled job records nothing, and a failed row
// keeps its text. Otherwise, including an id with no row, the engine control's reason is looked
// up; a later end of the same id replaces the earlier entry.
void SetupRunner::noteEnd(const QString &id)
{
    QString text;
    for (const Item &row : items())
        if (row.id == id) {
            if (row.state.kind == ItemState::Case::done || row.state.kind == ItemState::Case::cancelled)
                return;
            if (row.state.kind == ItemState::Case::failed)
                text = row.state.text;
            break;
        }
    m_ended.insert(id, text.isEmpty() ? endedReason(id) : text);
}

// Each row with occasions weighs its size in GB times its state's share, and engine rows set none
// so they are skipped: 2 GB done and 6 GB at half give (2 + 3) / 8 = 0.625.
std::optional<SetupRunner::Progress> SetupRunner::overallProgress() const
{
    if (!m_started || !m_busy)
        return std::nullopt;
    const QList<Item> rows = items();
    double total = 0;
    double done = 0;
    int open = 0;
    for (const Item &row : rows) {
        if (row.occasions.isEmpty())
            continue;
        // A size that is not a finite positive number weighs nothing.
        const double gb = std::isfinite(row.gb) && row.gb > 0 ? row.gb : 0;
        total += gb;
        done += gb * row.state.share();
        if (row.state.isOpen())
            ++open;
    }
    if (total > 0)
        return Progress{open, std::clamp(done / total, 0.0, 1.0)};
    // With no weight at all, the open count is redone over every row, engines included, and the
    // share is 0.
    open = 0;
    for (const Item &row : rows)
        if (row.state.isOpen())
            ++open;
    return Progress{open, 0};
}

std::optional<SetupRunner::Item> SetupRunner::pendingItem(Occasion occasion) const
{
    if (!m_started)
        return std::nullopt;
    // Rows come in items() order, so the smallest open model for the occasion is returned first.
    for (const Item &row : items())
        if (row.occasions.contains(occasion) && row.state.isOpen())
            return row;
    return std::nullopt;
}
