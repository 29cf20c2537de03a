#pragma once

#include "core/config/Engine.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// Has a chat model write the texts the media engines read: an English image
// prompt from a German description, a revised text to be read aloud, and an
// English music caption. One "chat/completions" request per task, with a fixed
// system prompt, temperature, at most 400 answer tokens and reasoning off; the
// answer is cleaned of reasoning blocks, "Prompt:" prefixes and enclosing quotes.
struct PromptWriter {
    // Starts the built-in text engine and returns once it answers (the
    // application's engine control does it).
    using TextEngineStart = std::function<QCoro::Task<void>()>;

    QString baseURL;               // the engine's API base, ending in "/"
    QString model;
    std::optional<Engine> engine;  // decides headers, reasoning switch and the built-in engine's start
    // Run before a request to the built-in text engine; without it the request goes as it is.
    TextEngineStart startTextEngine;

    // A failure of the writer itself; transport failures, unreadable JSON, an
    // answer above 1 MiB and the built-in engine's start failure come as the
    // worker and setup errors they are.
    class WriterError : public std::exception {
    public:
        enum class Case { badURL, server, empty };
        static WriterError badURL(const QString &baseURL) { return WriterError(Case::badURL, baseURL); }
        static WriterError server(const QString &message) { return WriterError(Case::server, message); }
        static WriterError empty() { return WriterError(Case::empty, {}); }

        Case kind() const { return m_case; }
        const QString &payload() const { return m_payload; }
        QString description() const;
        const char *what() const noexcept override { return m_utf8.constData(); }

    private:
        WriterError(Case kind, QString payload);
        Case m_case;
        QString m_payload;
        QByteArray m_utf8;
    };

    static constexpr int maxTokens = 400;
    static constexpr qint64 maxAnswerBytes = 1024 * 1024;
    static constexpr int timeoutSeconds = 120;

    // The style menu of the Image page: (name, English phrase), in menu order.
    static const QList<QPair<QString, QString>> &styles();
    static QString imageSystemPrompt();
    static QString speechSystemPrompt();
    static QString musicSystemPrompt();

    // The cleaned answer (never empty) to one request.
    QCoro::Task<QString> complete(QString user, QString system, double temperature) const;
    QCoro::Task<QString> writeImagePrompt(QString description, QString style) const;
    QCoro::Task<QString> reviseSpeechText(QString current, QString wish) const;
    QCoro::Task<QString> writeMusicCaption(QString description, bool instrumental) const;

    // The writer of the fast text role ("text-generate-fast", else the default
    // text role), when its engine is a chat engine (not another Tessro or a media engine).
    static std::optional<PromptWriter> make(TextEngineStart start);
    // The writer of the default text role.
    static PromptWriter forDefaultTextRole(TextEngineStart start);
    // The request a caption is written for: the marks it carried
    // (`X-Tessro-Via`) and its id, which the text engine gets behind this
    // Tessro's mark (none for the window's own captions).
    struct Asking {
        QString via;
        QString requestID;
    };
    // The caption a music job is sent with; never fails (the description, with
    // the instrumental tag when it applies, when nothing better comes back).
    static QCoro::Task<QString> musicCaption(QString description, QString lyrics, bool enhance, TextEngineStart start,
                                             Asking asking = {});
    static QCoro::Task<QString> reviseMusicCaption(QString current, QString wish, QString lyrics, QStringList earlier,
                                                   TextEngineStart start);

    // The German description of the exception being handled (call inside a
    // catch block): the writer's text, else the exception's what().
    static QString currentErrorText();

    // "first: wish\nlater: wish\n…\n\n"; empty for no wishes.
    static QString requestHistory(const QStringList &wishes, const QString &first, const QString &later);
    static QString cleanAnswer(QString text);
    // Appends "instrumental, no vocals, no singing" to an instrumental caption that does not say "no vocals".
    static QString withInstrumentalTag(const QString &caption, bool instrumental);
    // The request body of one task, reasoning switch applied.
    QByteArray requestBody(const QString &user, const QString &system, double temperature) const;
};
