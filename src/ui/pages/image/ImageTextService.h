#pragma once

#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class EngineControl;

// The text model the Image page has its English prompts written with: the
// default text role's service. Whoever makes the Image page hands one in
// (tests a fake of their own). A failure comes as an exception; errorText
// gives the text the page shows for it.
class ImageTextService {
public:
    virtual ~ImageTextService() = default;
    // A prompt from a description and a style name ("Frei" adds nothing).
    virtual QCoro::Task<QString> writeImagePrompt(QString description, QString style) = 0;
    // One request with the image prompt's system prompt at the given temperature.
    virtual QCoro::Task<QString> complete(QString user, double temperature) = 0;

    // A service of the default text role, looked up anew for every request, its built-in text engine
    // started through `control` (none: not started).
    static std::shared_ptr<ImageTextService> roleService(EngineControl *control);

    // The description of the exception being handled (inside a catch block).
    static QString errorText();
};
