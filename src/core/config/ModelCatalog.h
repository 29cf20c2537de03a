#pragma once

#include "core/config/EngineKind.h"
#include "core/config/Occasion.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One model of the built-in catalogue that the application's own engines run.
struct CatalogModel {
    QString id;
    QString label;
    EngineKind engine = EngineKind::flux;
    Occasion occasion = Occasion::image;
    double sizeGB = 0;
    QString license;
    bool commercial = false;
    QString note;
    bool available = false;
    std::optional<QStringList> voices;

    bool operator==(const CatalogModel &) const = default;

    static const QList<CatalogModel> &all();
    static std::optional<CatalogModel> find(const QString &id);
    // The folders a FLUX model needs: its weights, and with `withSupport`
    // the image decoder and the text encoder too.
    static QStringList fluxFolders(const QString &id, bool withSupport);
    // Whether the row's files are on this computer.
    static bool isDownloaded(const CatalogModel &model);
    // Ids of the rows of the occasion whose files are present, in catalogue order.
    static QStringList downloaded(Occasion occasion);
    // The models a setup plan recommends besides its text model, in this order:
    // the FLUX 4B image model (with image work), the OmniVoice speech and Whisper
    // transcription models, the 4-bit MiniMax music model (with music work).
    static QList<CatalogModel> recommendedExtras(bool image, bool music);
};

// A folder holding "config.json" or "model_index.json" and a ".safetensors"
// file, directly or in one of its direct subfolders.
bool isModelFolderComplete(const QString &folder);

// Moves the FLUX text encoder from the older folder layout into the model
// folder once, and tidies the folders and the download cache it leaves.
void migrateDefaultTextModel();

// Where the FLUX program's executable lies inside its installation.
QString fluxExecutablePath();
