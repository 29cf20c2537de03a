#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include <qcoro/qcorotask.h>

class EngineControl;

// What the Speech and Music pages ask of the text model and of the language
// recogniser: spoken texts revised after a wish (the default text role),
// music captions prepared and revised (the fast text role), and the language
// of a text to be read aloud. Whoever makes the pages hands one in (tests a
// fake of their own). Failures come as exceptions; errorText gives the text
// the page shows for one.
class AudioTextService {
public:
    virtual ~AudioTextService() = default;

    virtual QCoro::Task<QString> reviseSpeechText(QString text, QString wish) = 0;
    // Never fails: the description (asking for instrumental music when the
    // lyrics are empty) when nothing better comes back.
    virtual QCoro::Task<QString> prepareMusicCaption(QString description, QString lyrics, bool enhance) = 0;
    virtual QCoro::Task<QString> reviseMusicCaption(QString caption, QString wish, QString lyrics,
                                                    QStringList earlier) = 0;
    // The code of the language of a text to be spoken ("de").
    virtual QString languageCode(const QString &text) = 0;

    // A service of the roles' text models and the language recogniser, its built-in text engine
    // started through `control` (none: not started).
    static std::shared_ptr<AudioTextService> roleService(EngineControl *control);

    // The description of the exception being handled (inside a catch block).
    static QString errorText();
};
