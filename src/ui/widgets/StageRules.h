#pragma once

#include "core/service/Job.h"
#include "core/service/JobList.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>
#include <optional>

// The rules of the blocks around a version on its stage: the input block's
// disclosure, the state view's texts, the stage bar's position and steps,
// and the result actions' help texts.
namespace StageRules {

// ---- Input block ----
// The disclosure shows when a sent text differs from the input, or when
// details are given (an empty details text counts).
bool inputHasMore(const QString &input, const std::optional<QString> &sent, const std::optional<QString> &details);

// ---- Version state ----
// "Wartet …" or "Wartet – N vor dieser Version": queued jobs received
// strictly earlier (any kind), plus one while some job runs.
QString queueText(const Job &job, const JobList &jobs, bool anyRunning);
// "Schritt 4 von 20", or "Version 2 wird erzeugt …" without known steps.
QString runningText(const Job &job);
// Determinate progress needs a total above 0.
bool progressDeterminate(const Job &job);
QString failedText(const Job &job);

// ---- Stage bar ----
struct StageVersion {
    QUuid id;
    qint64 number = 1;
};
// Position of the shown version; 0 when it is not among the versions.
int currentIndex(const QList<StageVersion> &versions, const QUuid &current);
// "Version 5 von 3": the entry's own number and the count (1 when empty).
QString positionText(const QList<StageVersion> &versions, const QUuid &current);
std::optional<QUuid> previousVersion(const QList<StageVersion> &versions, const QUuid &current);
std::optional<QUuid> nextVersion(const QList<StageVersion> &versions, const QUuid &current);

// ---- Result actions ----
QString copyHelp(const QString &noun, bool copied);
QString saveHelp(const QString &noun);
QString revealHelp();

} // namespace StageRules
