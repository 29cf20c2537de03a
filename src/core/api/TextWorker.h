#pragma once

#include <QString>
#include <QStringList>

// The worker of the built-in text engine. These members answer questions
// about the engine's files; they need no running engine.
class TextWorker {
public:
    // The engine's access key from Engines/Text/key; made ("tessro-" and 32
    // lower-case hex digits) and stored when missing or blank. Always a key.
    static QString apiKey();
    // Whether Engines/Text/.venv/bin/omlx is an executable file.
    static bool isInstalled();
    // The folders of the installed models under Models/Text: each entry not
    // beginning with "." that holds a config.json, else each of its
    // subfolders that holds one.
    static QStringList installedModelFolders();
    // The last path component of each installed model folder, same order.
    static QStringList installedModelNames();
};
