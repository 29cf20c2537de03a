#include "ui/pages/audio/AudioVersionTexts.h"

#include "core/config/AudioTexts.h"
#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"
#include "core/config/SpeechLanguages.h"
#include "ui/pages/audio/AudioMenus.h"

#include <QStringList>

namespace AudioVersionTexts {

namespace {

QString musicLength(const Job &job)
{
    return AudioTexts::lengthText(job.requestedSeconds.value_or(job.audioSeconds.value_or(0)));
}

} // namespace

QString modelName(const QString &model)
{
    const std::optional<CatalogModel> entry = CatalogModel::find(model);
    return entry ? entry->label : model;
}

QString audioModelLabel(const Job &job)
{
    const QString label = job.model ? modelName(*job.model) : QString();
    const std::optional<Engine> engine = Engine::find(job.engine);
    if (engine && engine->kind == EngineKind::cloud && engine->provider.value_or(true))
        return engine->name + QStringLiteral(" · ") + label;
    return label;
}

QString audioSettingsText(const Job &job)
{
    if (job.kind == Job::Kind::speech) {
        QStringList parts;
        if (job.language)
            parts << languageName(*job.language);
        if (job.voice)
            parts << AudioMenus::voiceFace(*job.voice);
        if (job.speed)
            parts << tempoText(*job.speed);
        return parts.join(QStringLiteral(" · "));
    }
    return musicLength(job) + QStringLiteral(" · ") + QString::number(job.steps) + QStringLiteral(" Schritte");
}

QString musicDetailsText(const Job &job)
{
    QStringList parts{musicLength(job), QString::number(job.steps) + QStringLiteral(" Schritte")};
    if (job.seed)
        parts << QStringLiteral("Startwert ") + QString::number(*job.seed);
    parts << (job.lyrics.value_or(QString()).trimmed().isEmpty() ? QStringLiteral("instrumental")
                                                                  : QStringLiteral("mit Liedtext"));
    return parts.join(QStringLiteral(" · "));
}

} // namespace AudioVersionTexts
