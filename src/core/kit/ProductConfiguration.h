#pragma once

#include "core/kit/VelmApp.h"

#include <QString>
#include <QUrl>

// What a host hands to the update kit: which product it is, which update
// server to ask and which P-256 key (base64 DER SubjectPublicKeyInfo) signs
// the release descriptions. A plain value; only the constructor upper-cases
// the product code.
struct ProductConfiguration {
    VelmApp app = VelmApp::tessro;
    QString productCode;
    QUrl server;
    QString publicKey;

    ProductConfiguration(VelmApp app, const QString &productCode, const QUrl &server = defaultServer(),
                         const QString &publicKey = defaultPublicKey());

    // The deployment's server and key, fixed when the program is built.
    static QUrl defaultServer();
    static QString defaultPublicKey();
};

// The update server's host name that the kit's texts name (from the
// deployment's default server, never from a configuration).
QString updateServerHostName();
