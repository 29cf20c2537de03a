#pragma once

// The text gateway: turns a client's text request into the OpenAI-style chat
// request an engine receives, converts attachments, and relays the engine's
// answer (plain or as an event stream). The preparation and the pure steps are
// declared here; sending and the stream relay live in TextGatewaySend.h.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/api/text/TextSpeed.h"
#include "core/config/Engine.h"
#include "core/config/Occasion.h"
#include "core/config/Role.h"
#include "core/engines/text/ChatReasoning.h"
#include "core/platform/Soon.h"

#include <qcoro/qcorotask.h>

struct ChatBodyScan;
class LocalEngines;

class QPdfDocument;

namespace TextGateway {

using json = nlohmann::ordered_json;

// An error of the preparation whose text is the refusal text of the route.
class GatewayError : public std::exception {
public:
    enum Case { BadAttachment, WrongOccasion, BadJSON };
    GatewayError(Case c, QString text) : m_case(c), m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    static GatewayError badAttachment(const QString &detail)
    {
        return {BadAttachment, QStringLiteral("Anhang nicht lesbar: ") + detail};
    }
    static GatewayError wrongOccasion(const Role &role, Occasion requested);
    static GatewayError badJSON() { return {BadJSON, QStringLiteral("Der Rumpf muss ein JSON-Objekt sein.")}; }
    // A number beyond what a double or a 64-bit integer holds.
    static GatewayError numberOutOfRange(const QString &field)
    {
        return {BadJSON, field.isEmpty() ? QStringLiteral("Eine Zahl im Rumpf liegt ausserhalb des darstellbaren Bereichs.")
                                         : QStringLiteral("Die Zahl im Feld \"") + field.left(64)
                                               + QStringLiteral("\" liegt ausserhalb des darstellbaren Bereichs.")};
    }
    Case kind() const { return m_case; }
    const QString &errorDescription() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Case m_case;
    QString m_text;
    QByteArray m_utf8;
};

// --- task form and attachments (pure; safe on any thread) ------------------

// An attachment entry of the task form as a data URL: "data:" entries unchanged,
// anything else taken as bare base64 and typed by its first bytes.
QString dataURL(const QString &entry);
// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool isValidUtf8(QByteArrayView bytes);
// Strict base64 (padded, standard alphabet, no white space); nullopt when invalid.
std::optional<QByteArray> decodeStrictBase64(QByteArrayView text);
// The body with `messages` built from prompt/images/files/system and those
// task-form keys removed.
json buildMessages(json body);

// Limits of the PDF conversion, so one hostile document cannot hold the service.
struct PdfLimits {
    int renderPages = 8;        // scanned PDFs: pages rendered as images
    int textPages = 2000;       // pages whose text is read
    qint64 budgetMs = 20000;    // wall time for reading and rendering; pages after it are skipped
};

// Replacement parts for one "file"/"input_file" part; appends one note.
json convertAttachments(const json &part, QStringList &notes, const PdfLimits &limits = {});
// Replacement parts for PDF bytes; appends one note.
json convertPDF(const QByteArray &data, const QString &name, QStringList &notes, const PdfLimits &limits = {});
// A PNG of a page, its longer side 1280 points; empty on failure.
QByteArray renderPDFPage(QPdfDocument &document, int page);

// Result of converting the attachments of a body's messages.
struct AttachmentsResult {
    json body;
    bool hasImage = false;
    QStringList notes;
};
// Step 3 of the preparation: rewrites the message part lists. Throws GatewayError.
AttachmentsResult convertMessageParts(json body, const PdfLimits &limits = {});
// True when some message part needs conversion (a file part), i.e. work worth a thread.
bool hasFileParts(const json &body);

// Switches reasoning off for oMLX-type engines when reasoning_effort is "none".
using ChatReasoning::applyReasoningOMLX;

// --- answers and speed ------------------------------------------------------

void readUsage(const json &usage, TextSpeed &speed);
// The token counts of a whole answer's top-level "usage" object, read in one
// pass over its bytes without building the tree: the counts readUsage takes
// from the parsed answer, and none for bytes that do not parse.
void readAnswerUsage(QByteArrayView body, TextSpeed &speed);
// Reads one event-stream line for the first token and usage; `elapsed` is the
// seconds since the request was sent.
void parseStreamChunk(const QByteArray &line, double elapsed, TextSpeed &speed);
// The content text of one stream line (choices[0].delta.content), if any.
std::optional<QString> streamDeltaContent(const QByteArray &line);

// Splits an engine's event stream into lines as bytes arrive. A line is handed
// out as soon as its line feed is there; bytes without a line feed are handed
// out unparsed once they exceed `maxLine`, so the buffer stays bounded.
class StreamLineBuffer {
public:
    static constexpr qsizetype defaultMaxLine = 1024 * 1024;
    explicit StreamLineBuffer(qsizetype maxLine = defaultMaxLine) : m_max(maxLine) {}

    struct Piece {
        QByteArray bytes;
        bool parse = false;  // a whole line of at most 4095 bytes in valid UTF-8
    };
    // The pieces that can go out after these bytes, in order.
    QList<Piece> feed(const QByteArray &bytes);
    // What is left (a last line without line feed), never parsed.
    QByteArray takeRest();
    bool isEmpty() const { return m_buffer.isEmpty(); }

private:
    QByteArray m_buffer;
    qsizetype m_max;
    qsizetype m_scanned = 0;
    bool m_brokenLine = false;  // the buffer continues a line already flushed
};

// The error event written into a stream when the engine breaks off.
QByteArray streamErrorEvent(const QString &message);

// --- preparation with roles and engines ---------------------------------------

// The task name of an occasion ("Text generieren", "Bild erkennen", …).
QString taskName(Occasion occasion);

// An engine and model chosen by the caller instead of the role's.
struct Target {
    Engine engine;
    QString model;
};

// A text request ready for its engine.
struct Prepared {
    QByteArray body;
    QString model;
    QString role;  // the resolved role's name, or "direkt"
    std::optional<Occasion> occasion;  // the resolved role's kind of work
    Engine engine;
    bool hasImage = false;
    bool stream = false;
    QStringList notes;
};

// The engine of a text request that names no role (a model name meant for an
// engine, or a path passed through): the occasion's default engine when it
// is there (EngineKinds::existsHere, and not known to be missing from this
// computer), else the engine of the occasion's default role when that one is,
// else the first other engine serving the occasion that is (not another
// Tessro); with none there, the default engine, which answers that this kind
// of work has no engine here. `known`, when given, keeps what engine control
// found installed (LocalEngines::installedVerdict): the disk is not asked again.
Engine engineWithoutRole(Occasion occasion, LocalEngines *known = nullptr);

// A role that names no model (image reading before a model that reads images
// is chosen) is sent to no engine: the refusal, 503 with the words the
// window's hint has for it (EngineKinds::noModelYet); none otherwise.
std::optional<QString> noModelRefusal(const Prepared &prepared);

// The API a body is meant for; it decides whether the task form (prompt, system,
// images, files) is turned into `messages`.
enum class BodyForm {
    chat,         // chat completions and the task routes: a body without `messages` is the task form
    completions,  // legacy completions: the body keeps `prompt` and every other key
    responses,    // responses: a body with `input` stays as it is, any other like chat
};
// The body form of an OpenAI-style path ("chat/completions", "completions", "responses", …).
BodyForm bodyFormFor(const QString &path);

// Checks the body, resolves the role named in "model", applies its presets and
// the engine's details, and converts attachments. Throws GatewayError.
Prepared prepare(const QByteArray &body, Occasion occasion, const std::optional<Target> &target,
                 const PdfLimits &limits = {}, BodyForm form = BodyForm::chat);
// The same, with attachments converted on a worker thread when there are any;
// a large body is read (and, where more than its model changes, parsed,
// rewritten and freed) on worker threads. Any other body is prepared in this
// call and the result is ready; a refusal may then be thrown here instead of
// at the await. `scan`, when given, is the one pass already made over `body`;
// `large`, when given, is Offload::isLarge of `body`, already asked; `known`
// is handed to engineWithoutRole.
Soon<Prepared> prepareAsync(QByteArray body, Occasion occasion, std::optional<Target> target,
                            BodyForm form = BodyForm::chat, std::shared_ptr<const ChatBodyScan> scan = {},
                            std::optional<bool> large = std::nullopt, LocalEngines *known = nullptr);

// Switches reasoning off for the built-in text engine and oMLX when asked for "none".
using ChatReasoning::applyReasoning;

}  // namespace TextGateway
