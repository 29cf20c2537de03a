#pragma once

#include "core/config/Role.h"
#include "core/engines/control/ModelChoices.h"
#include "core/service/Job.h"
#include "core/service/VersionOrigin.h"
#include "core/service/store/Order.h"
#include "ui/widgets/VersionListModel.h"
#include "ui/widgets/WindowPieces.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>


class ImageTextService;

class JobActions;
class Workspace;

// The rules of one image order on the Image page: which version is shown,
// the texts and table row of a version, and the recipe of the next version
// (preset from the shown one) with its change list, references, the
// follow-up through the text model and the new start value.
class ImageOrderModel : public QObject {
    Q_OBJECT
public:
    // The next version's settings.
    struct Recipe {
        QString prompt;
        QString wish;
        QString style = QStringLiteral("Frei");
        qint64 width = 1024;
        qint64 height = 1024;
        qint64 steps = 4;
        bool newSeed = false;
        std::optional<QString> engine;
        std::optional<QString> model;
        bool previousAsReference = true;
        bool replace = false;
        bool operator==(const Recipe &) const = default;
    };

    // The shown version is the pieces' workspace's choice; their image model
    // lists are offered; their image text service revises the prompt after a wish.
    ImageOrderModel(const WindowPieces &pieces, const Order &order, QObject *parent = nullptr);

    const Order &order() const { return m_order; }
    // A new state of the same order (its versions changed); presets the recipe
    // when the shown version's id changed.
    void setOrder(const Order &order);
    const Recipe &recipe() const { return m_recipe; }
    void setRecipe(const Recipe &recipe);
    bool isWriting() const { return m_writing; }
    const std::optional<QString> &problem() const { return m_problem; }

    // The version the workspace holds for the order, else the last one.
    Job selectedVersion() const;
    void select(const QUuid &version);
    void presetRecipe(const Job &version);

    // ---- Texts of a version ----
    static QString modelLabel(const Job &version);
    static QString detailsText(const Job &version);
    static VersionRow row(const Job &version, const Order &order, const QDateTime &now);
    // "cloud" for a version of an outside provider, else "cpu".
    static QString metaSymbol(const Job &version);
    // The stage bar's meta: model label, and the running time once known.
    static QString metaText(const Job &version, const QDateTime &now);

    // ---- The next version, from a base ----
    static Role role(const Job &base);
    static QString effectiveEngine(const Recipe &recipe, const Job &base);
    static QString effectiveModel(const Recipe &recipe, const Job &base);
    static bool promptChanged(const Recipe &recipe, const Job &base);
    static bool formatChanged(const Recipe &recipe, const Job &base);
    static bool styleChanged(const Recipe &recipe, const Job &base);
    static QStringList changes(const Recipe &recipe, const Job &base);
    static QStringList optionsSummary(const Recipe &recipe, const Job &base);
    static bool optionsChanged(const Recipe &recipe, const Job &base);
    // The entry of the model the next version runs with, among the image model lists.
    static std::optional<ModelChoice> modelEntry(const Recipe &recipe, const Job &base, const ModelChoices &choices);
    static QList<QUrl> references(const Recipe &recipe, const Job &base, const std::optional<ModelChoice> &entry);
    static qint64 nextVersionNumber(const Order &order);
    // The origin's wish: the trimmed wish followed by the other changes, else the changes.
    static QString originWish(const Recipe &recipe, const QStringList &changes);
    // The message that asks the text model to revise the prompt.
    static QString rewriteMessage(const QStringList &history, const QString &basePrompt, const QString &wish,
                                  const QString &style);
    // The wish text a rewrite runs with, or none when the prompt goes as typed.
    static std::optional<QString> rewriteWish(const Recipe &recipe, const Job &base);
    // The job of the next version (prompt given), not yet queued.
    static Job nextJob(const Recipe &recipe, const Job &base, const QString &prompt, const std::optional<ModelChoice> &entry,
                       qint64 number, const QDateTime &now);
    // The footer's state.
    static bool canFollowUp(const Job &base) { return base.state.isEnded(); }
    QString primaryTitle(const Job &base) const;
    bool primaryEnabled(const Job &base) const;
    bool regenerateEnabled(const Job &base) const;

    // The primary action: the next version from the base as the recipe
    // stands now; base and recipe are taken at the call.
    QCoro::Task<void> makeNextVersion(Job base);
    // "Neu generieren": the base's prompt again with a new start value.
    void regenerate(const Job &base);

    // A random start value of 32 bits.
    static quint64 randomSeed();

signals:
    void changed();
    // The recipe was preset (the view shows the new values).
    void recipePreset();

private:
    void setWriting(bool writing);
    void setProblem(const std::optional<QString> &problem);
    bool queueFull();

    QPointer<JobActions> m_store;
    Workspace &m_workspace;
    const ModelChoices &m_choices;
    std::shared_ptr<ImageTextService> m_text;
    Order m_order;
    Recipe m_recipe;
    QUuid m_presetFrom;
    bool m_writing = false;
    std::optional<QString> m_problem;
};
