/*
 * Derives German status texts, help texts and version navigation from plain values and keeps no
 * state. The version functions all find the shown version through currentIndex, which falls back
 * to the first entry for an unknown id, so previous and next then count from the first version.
 */
#include "ui/widgets/StageRules.h"

namespace StageRules {

bool inputHasMore(const QString &input, const std::optional<QString> &sent, const std::optional<QString> &details)
{
    // Example: sent "a" with input "b" gives true; no sent text and no details give false.
    return (sent && *sent != input) || details.has_value();
}

QString queueText(const Job &job, const JobList &jobs, bool anyRunning)
{
    // Only queued jobs received strictly earlier count; the job itself and ties on receivedAt are
    // left out.
    qint64 ahead = 0;
    for (const Job &other : jobs)
        if (other.state.kind == Job::State::Case::queued && other.receivedAt < job.receivedAt)
            ++ahead;
    // Example: two earlier queued jobs and one running give "Wartet – 3 vor dieser Version".
    if (anyRunning)
        ++ahead;
    if (ahead == 0)
        return QStringLiteral("Wartet …");
    return QStringLiteral("Wartet – ") + QString::number(ahead) + QStringLiteral(" vor dieser Version");
}

QString runningText(const Job &job)
{
    // Both values must be non-zero: step 4 of 20 gives "Schritt 4 von 20", while step 0 falls back
    // to the version label.
    if (job.state.step != 0 && job.state.of != 0)
        return QStringLiteral("Schritt ") + QString::number(job.state.step) + QStringLiteral(" von ")
            + QString::number(job.state.of);
    return job.versionLabel() + QStringLiteral(" wird erzeugt …");
}

// A total of 0 or a negative total counts as indeterminate.
bool progressDeterminate(const Job &job) { return job.state.of > 0; }

QString failedText(const Job &job) { return QStringLiteral("Gescheitert: ") + job.state.message; }

int currentIndex(const QList<StageVersion> &versions, const QUuid &current)
{
    for (int i = 0; i < versions.size(); ++i)
        if (versions.at(i).id == current)
            return i;
    return 0;
}

QString positionText(const QList<StageVersion> &versions, const QUuid &current)
{
    // The shown number is the entry's own field, not its index plus one: with numbers 3 and 5 and
    // the second shown, the text is "Version 5 von 2". An empty list gives "Version 1 von 0".
    const qint64 number = versions.isEmpty() ? 1 : versions.at(currentIndex(versions, current)).number;
    return QStringLiteral("Version ") + QString::number(number) + QStringLiteral(" von ") + QString::number(versions.size());
}

std::optional<QUuid> previousVersion(const QList<StageVersion> &versions, const QUuid &current)
{
    const int index = currentIndex(versions, current);
    // The empty check is needed because currentIndex also returns 0 for an empty list.
    if (versions.isEmpty() || index == 0)
        return std::nullopt;
    return versions.at(index - 1).id;
}

std::optional<QUuid> nextVersion(const QList<StageVersion> &versions, const QUuid &current)
{
    const int index = currentIndex(versions, current);
    // An empty list ends here too: 0 + 1 >= 0.
    if (index + 1 >= versions.size())
        return std::nullopt;
    return versions.at(index + 1).id;
}

QString copyHelp(const QString &noun, bool copied)
{
    return copied ? QStringLiteral("In die Zwischenablage kopiert") : noun + QStringLiteral(" kopieren");
}

QString saveHelp(const QString &noun) { return noun + QStringLiteral(" speichern …"); }

QString revealHelp() { return QStringLiteral("Im Dateimanager zeigen"); }

} // namespace StageRules
