/*
 * Supplies the update kit's product settings. The default server and signing key come from
 * build-time macros when the build defines them, and from fallbacks otherwise. The constructor
 * upper-cases the product code once. updateServerHostName uses the placeholder host whenever the
 * default server URL has no host.
 */
#include "core/kit/ProductConfiguration.h"

#ifndef TESSRO_UPDATE_SERVER
#define TESSRO_UPDATE_SERVER "https://updates.invalid"
#endif
#ifndef TESSRO_UPDATE_PUBLIC_KEY
#define TESSRO_UPDATE_PUBLIC_KEY ""
#endif

ProductConfiguration::ProductConfiguration(VelmApp app, const QString &productCode, const QUrl &server,
                                           const QString &publicKey)
    : app(app), productCode(productCode.toUpper()), server(server), publicKey(publicKey)
{
}

QUrl ProductConfiguration::defaultServer()
{
    // Parsed once and then kept, so every call returns the same URL.
    static const QUrl server(QStringLiteral(TESSRO_UPDATE_SERVER));
    return server;
}

QString ProductConfiguration::defaultPublicKey()
{
    return QStringLiteral(TESSRO_UPDATE_PUBLIC_KEY);
}

QString updateServerHostName()
{
    const QString host = ProductConfiguration::defaultServer().host();
    return host.isEmpty() ? QStringLiteral("updates.invalid") : host;
}
