/*
 * Finds LM Studio through UserPrograms, using its known folder and command names, then works out
 * which file to run. That is the found path itself when it is executable, else a command inside
 * it. lmsPath and isInstalled only derive from this; neither starts anything.
 */
#include "core/installs/LMStudioInstall.h"

#include "core/platform/FileChecks.h"
#include "core/platform/UserPrograms.h"

#include <QDir>
#include <QStringList>

namespace LMStudioInstall {

namespace {
const QStringList names{QStringLiteral("LM Studio"), QStringLiteral("LM-Studio"), QStringLiteral("LMStudio")};
const QStringList commands{QStringLiteral("lm-studio"), QStringLiteral("lmstudio")};
} // namespace

std::optional<QString> application() { return UserPrograms::find(names, commands); }

std::optional<QString> program()
{
    const std::optional<QString> found = application();
    if (!found)
        return std::nullopt;
    if (FileChecks::isExecutable(*found))
        return found;
    // Candidates are tried command by command, bin/ first, in this order: <found>/bin/lm-studio,
    // <found>/lm-studio, <found>/bin/lmstudio, <found>/lmstudio.
    for (const QString &command : commands)
        for (const QString &inside : {QStringLiteral("/bin/"), QStringLiteral("/")})
            if (FileChecks::isExecutable(*found + inside + command))
                return *found + inside + command;
    return std::nullopt;
}

QString lmsPath() { return QDir::homePath() + QStringLiteral("/.lmstudio/bin/lms"); }

bool isInstalled() { return application().has_value(); }

} // namespace LMStudioInstall
