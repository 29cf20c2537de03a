#pragma once

#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class EngineControl;

// The text model the Image page has its English prompts written with: the
// default text role's service. Tests put their own in place. A failure comes
// as an exception; errorText gives the text the page shows for it.
class ImageTextService {
public:
    virtual ~ImageTextService() = default;
    // A prompt from a description and a style name ("Frei" adds nothing).
    virtual QCoro::Task<QString> writeImagePrompt(QString description, QString style) = 0;
    // One request with the image prompt's system prompt at the given temperature.
    virtual QCoro::Task<QString> complete(QString user, double temperature) = 0;

    // The service in use: the default text role's (its built-in text engine
    // started through `control`, when given), unless a test set another.
    static std::shared_ptr<ImageTextService> current(EngineControl *control);
    static void install(std::shared_ptr<ImageTextService> service);

    // The description of the exception being handled (inside a catch block).
    static QString errorText();
};
