#pragma once

#include "core/api/docs/ApiDocs.h"

// Occasions and voices for the documentation tests: two text occasions (the
// default second), two image occasions, one each for vision and speech, none
// for transcription, and two music occasions whose default is not the first.
inline Role fixtureRole(const char *name, Occasion occasion)
{
    Role role = Roles::shippedRole(occasion);
    role.id = QUuid::createUuid();
    role.name = QString::fromUtf8(name);
    return role;
}

inline ApiDocs::Inputs fixtureInputs(bool withVoices = true)
{
    ApiDocs::Inputs inputs;
    inputs.roles = {
        fixtureRole("text-generate-fast", Occasion::text), fixtureRole("text-generate", Occasion::text),
        fixtureRole("bild-schnell", Occasion::image),      fixtureRole("image-generate", Occasion::image),
        fixtureRole("image-recognize", Occasion::vision),  fixtureRole("speech-generate", Occasion::speech),
        fixtureRole("musik-b", Occasion::music),           fixtureRole("music-generate", Occasion::music),
    };
    if (withVoices) {
        inputs.voices = {Voice{QUuid::createUuid(), QStringLiteral("Anna"), QStringLiteral("warm")},
                         Voice{QUuid::createUuid(), QStringLiteral("Ben"), QStringLiteral("deep")}};
    }
    return inputs;
}

inline const ApiDocs::Endpoint &endpointAt(const QList<ApiDocs::Endpoint> &list, const char *method, const char *path)
{
    for (const ApiDocs::Endpoint &e : list)
        if (e.method == QLatin1String(method) && e.path == QLatin1String(path))
            return e;
    qFatal("no endpoint %s %s", method, path);
}

inline const ApiDocs::Param *paramNamed(const ApiDocs::Endpoint &endpoint, const char *name)
{
    for (const ApiDocs::Param &p : endpoint.params)
        if (p.name == QLatin1String(name))
            return &p;
    return nullptr;
}
