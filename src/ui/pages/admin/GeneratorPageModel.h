#pragma once

#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "ui/widgets/ViewStyle.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>

class EngineControl;
class ModelQuery;

// The generator page without its widgets: an occasion composed from choices
// (the draft), its parameter string, reading an existing string back, and
// the model query of the chosen engine. It stores nothing. Engine control
// tells the chosen engine's state, as the occasion editor says it.
class GeneratorPageModel : public QObject {
    Q_OBJECT
public:
    explicit GeneratorPageModel(EngineControl *control, QObject *parent = nullptr);

    const Role &draft() const { return m_draft; }
    // The presets section's write.
    void setDraft(const Role &draft);
    // The parameter string of the draft.
    QString produced() const;
    // The address the application gives as its server.
    static QString serverAddress();

    // "Text generieren · /text/generate", for the six kinds in order.
    static QString taskLabel(Occasion occasion);
    void setTask(Occasion occasion);

    QList<Engine> engineEntries() const;
    QString engineSelection() const;
    void chooseEngine(const QString &id);

    const std::optional<QStringList> &engineModels() const { return m_engineModels; }
    QStringList modelOptions() const;
    static QString modelLabel(const QString &model);
    void chooseModel(const QString &model);
    bool loading() const { return m_loading; }
    bool keepModel() const { return m_keepModel; }
    // "Frage die Modelle ab …" while waiting, the engine's state (RoleEditorModel::silentText)
    // when it did not answer.
    struct StatusLine {
        QString text;
        ViewStyle::Tint tone = ViewStyle::Tint::secondary;
    };
    std::optional<StatusLine> statusLine() const;
    // Where the work runs; empty while the engine cannot exist here.
    QString whoComputes() const;

    const QString &pasted() const { return m_pasted; }
    void setPasted(const QString &text);
    bool canParse() const;
    const std::optional<QString> &pasteProblem() const { return m_pasteProblem; }
    void parse();

    // The query's key: the engine's id and the occasion's raw name.
    QString queryKey() const;
    // Starts the model query when its key changed (or it never ran).
    void followQuery();

Q_SIGNALS:
    void changed();

private:
    static Role startDraft(Occasion occasion);
    void answered(const std::optional<QStringList> &models);

    Role m_draft;
    QString m_pasted;
    std::optional<QString> m_pasteProblem;
    std::optional<QStringList> m_engineModels;
    bool m_loading = false;
    bool m_keepModel = false;
    ModelQuery *m_query = nullptr;
    QPointer<EngineControl> m_control;
};
