#pragma once

#include <QString>
#include <optional>

// The worker of the Python audio service (speech, transcription, music).
class AudioWorker {
public:
    // The first snapshot folder of a Hugging Face repository in the audio
    // service's model cache (Models/hf/hub/models--org--name/snapshots/<rev>)
    // that holds a config.json; nullopt when there is none.
    static std::optional<QString> modelIsDownloaded(const QString &repository);
};
