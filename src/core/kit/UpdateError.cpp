/*
 * Turns an update-kit failure into the text shown to the user. For each kind it picks the German
 * or English wording through kitText, and names the update server's host where the server or the
 * signature is at fault. A tool failure is not translated: it shows the tool's name and its
 * trimmed output as they are.
 */
#include "core/kit/UpdateError.h"

#include "core/kit/KitLanguage.h"
#include "core/kit/ProductConfiguration.h"

QString UpdateError::errorDescription() const
{
    const QString host = updateServerHostName();
    switch (kind) {
    case Kind::server:
        return kitText(host + QStringLiteral(" antwortet nicht wie erwartet (") + detail + QStringLiteral(")."),
                       host + QStringLiteral(" returned an unexpected answer (") + detail + QStringLiteral(")."));
    case Kind::tool:
        return toolName + QStringLiteral(": ") + toolOutput.trimmed();
    case Kind::invalidSignature:
        return kitText(QStringLiteral("Die Update-Information ist nicht von ") + host + QStringLiteral(" signiert."),
                       QStringLiteral("The update information is not signed by ") + host + QStringLiteral("."));
    case Kind::wrongApp:
        return kitText(QStringLiteral("Das Paket gehört zu einer anderen App."),
                       QStringLiteral("The package belongs to a different app."));
    case Kind::damaged:
        return kitText(QStringLiteral("Das Paket ist beschädigt. Bitte später noch einmal versuchen."),
                       QStringLiteral("The package is damaged. Please try again later."));
    case Kind::notAnApp:
        return kitText(QStringLiteral("Das Paket enthält keine App."),
                       QStringLiteral("The package does not contain an app."));
    }
    // Reached only when kind holds a value outside the enum's cases; the description is then
    // empty.
    return {};
}
