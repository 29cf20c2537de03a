#pragma once

// What the text gateway needs to know of a client's chat body, read in one
// pass of events over its bytes without building the tree: the model and the
// stream flag the decision reads, the keys the presets and engine details
// look at, and where the model's value stands in the bytes, so the engine
// body can be the client's own bytes with that value replaced.
//
// The pass is sure only of plain bodies: it gives nothing for bytes the tree
// parse would refuse, for anything but an object, for duplicate keys at any
// level (the tree keeps one value of them), for a model key spelt with
// escapes, and for file parts (they are converted). The gateway then takes
// the tree path.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <string>

struct ChatBodyScan {
    std::optional<std::string> model;  // the top-level "model" when it is a string
    std::optional<std::string> engine;       // the top-level "engine" when it is a string
    std::optional<std::string> engineModel;  // the top-level "engine_model" when it is a string
    bool stream = false;               // the top-level "stream" is true
    bool hasMessages = false;          // top-level keys present, of any type
    bool hasInput = false;
    bool hasReasoningEffort = false;
    bool hasTemperature = false;
    bool hasResponseFormat = false;
    bool messagesAreObjects = false;   // "messages" is an array of objects only
    bool hasSystemMessage = false;     // one of them has the role "system"
    bool hasImage = false;             // an image part in a content list of objects only
    qsizetype modelFrom = 0;           // the bytes of the model's value (any type)
    qsizetype modelTo = 0;
    // Where the document ends, after the white space behind it: the parse
    // stops at a NUL there and ignores what follows, so the engine gets the
    // bytes before it only.
    qsizetype documentEnd = 0;

    // Nothing when the pass is not sure of the body (see above).
    static std::optional<ChatBodyScan> read(QByteArrayView body);

    // The document of the body (without what follows it).
    QByteArray document(const QByteArray &body) const;
    // The document with the model's value replaced by this text.
    QByteArray withModel(QByteArrayView body, QByteArrayView modelUtf8) const;
};
