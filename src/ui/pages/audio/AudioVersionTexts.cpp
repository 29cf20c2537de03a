/*
 * Builds the display texts for one audio job from its fields, joining the parts with " · ".
 * audioVersionRow starts from the shared MediaOrderView row and replaces its audio-specific
 * columns with these texts.
 */
#include "ui/pages/audio/AudioVersionTexts.h"
#include "ui/widgets/WindowFormat.h"

#include "core/config/AudioTexts.h"
#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"
#include "core/config/SpeechLanguages.h"
#include "core/platform/LocaleTexts.h"
#include "core/service/store/OrderTexts.h"
#include "ui/pages/audio/AudioMenus.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/MediaOrderView.h"

#include <QStringList>

namespace AudioVersionTexts {

namespace {

// The requested length wins over the measured one, and 0 is used when neither is known; for
// example, requested 90 with measured 92 shows the text for 90.
QString musicLength(const Job &job)
{
    return AudioTexts::lengthText(job.requestedSeconds.value_or(job.audioSeconds.value_or(0)));
}

} // namespace

QString audioModelLabel(const Job &job)
{
    // A job of an engine that cannot exist here names neither it nor its model.
    if (EngineModelChip::isNotHere(job.engine))
        return {};
    // A job without a model gives an empty label.
    const QString label = job.model ? EngineModelChip::modelName(*job.model) : QString();
    // As on the Image page: every engine but the built-in audio engines is named.
    const std::optional<Engine> engine = Engine::find(job.engine);
    // An unknown engine gives the model label alone. A known engine of any other kind is named
    // first, as in "engine · model", or "engine · " when the job has no model.
    if (engine && engine->kind != EngineKind::mlxAudio && engine->kind != EngineKind::aceStep
        && engine->kind != EngineKind::stableAudio)
        return engine->name + QStringLiteral(" · ") + label;
    return label;
}

QString audioSettingsText(const Job &job)
{
    if (job.kind == Job::Kind::speech) {
        // Each missing speech field is left out, so a job with none of them gives an empty text.
        QStringList parts;
        if (job.language)
            parts << languageName(*job.language);
        if (job.voice)
            parts << AudioMenus::voiceFace(*job.voice);
        if (job.speed)
            parts << tempoText(*job.speed);
        return parts.join(QStringLiteral(" · "));
    }
    // For example, steps 30 add " · 30 Schritte" after the length text.
    return musicLength(job) + QStringLiteral(" · ") + QString::number(job.steps) + QStringLiteral(" Schritte");
}

QString musicDetailsText(const Job &job)
{
    QStringList parts{musicLength(job), QString::number(job.steps) + QStringLiteral(" Schritte")};
    if (job.seed)
        parts << QStringLiteral("Startwert ") + QString::number(*job.seed);
    // Lyrics that are missing or only whitespace count as instrumental.
    parts << (job.lyrics.value_or(QString()).trimmed().isEmpty() ? QStringLiteral("instrumental")
                                                                  : QStringLiteral("mit Liedtext"));
    return parts.join(QStringLiteral(" · "));
}

QString metaText(const Job &job, const QDateTime &now)
{
    QStringList parts{audioModelLabel(job)};
    if (job.duration(now))
        parts << OrderTexts::elapsedText(job, now);
    // Dropping the empty model label avoids a leading separator; with no label and no duration the
    // result is empty.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

VersionRow audioVersionRow(const Order &order, const Job &job, bool regenerating, const QDateTime &now)
{
    VersionRow row = MediaOrderView::jobRow(order, job, regenerating, now);
    // For a finished job of known length, the clock time goes in front of the meta. While it is
    // being made anew, the state column keeps the text jobRow gave it.
    if (job.state.kind == Job::State::Case::finished && job.audioSeconds) {
        row.meta = AudioTexts::clockText(*job.audioSeconds) + QStringLiteral(" · ") + row.meta;
        if (!regenerating)
            row.state = AudioTexts::clockText(*job.audioSeconds);
    }
    row.isImage = false;
    row.symbol = QStringLiteral("play-circle-fill");
    // The model column is only replaced when there is a model and its engine can exist here.
    if (job.model && !EngineModelChip::isNotHere(job.engine))
        row.model = EngineModelChip::modelName(*job.model);
    row.settings = audioSettingsText(job);
    return row;
}

} // namespace AudioVersionTexts
