#pragma once

#include "ui/widgets/MediaOrderView.h"

#include <memory>

class AudioOrderModel;
class AudioTextService;
class AudioStage;
class LoopToggle;

// What the speech and music order views share in the order frame: the
// stage that plays the shown version (with loop for music), the copy and
// save actions of its file, and "Danach abspielen" below the replace check
// box. The recipe is the subclass's.
class AudioOrderView : public MediaOrderView {
    Q_OBJECT
public:
    ~AudioOrderView() override;

    AudioOrderModel *orderModel() const { return m_model; }
    QUuid orderID() const override;
    void setOrder(const Order &order) override;

    AudioStage *stage() const { return m_stage; }
    LoopToggle *loopToggle() const { return m_loop; }

protected:
    AudioOrderView(const WindowPieces &pieces, AudioOrderModel *model, Page page, QWidget *settings, QWidget *parent);
    // Builds the recipe for the shown version (again after every preset).
    virtual void buildRecipe() = 0;
    virtual QString noun() const = 0;
    virtual bool offersLoop() const = 0;
    // "Wer rechnet" of the kind's occasion, from the version's role.
    RecipeSection *whoSection(const Job &base, Occasion occasion, const std::optional<QString> &engine,
                              const std::optional<QString> &model, ChipChoice chosen);
    // "Danach": "Version <n> ersetzen" and "Danach abspielen".
    RecipeSection *afterSection(const Job &base, bool replace, std::function<void(bool)> toggled);
    void start();

    const Order &order() const override;
    Job shownVersion() const override;
    void selectVersion(const QUuid &version) override;
    std::optional<QString> problem() const override;
    void showStage(const Job &shown) override;
    QString metaText(const Job &version, const QDateTime &now) const override;
    QString metaSymbol(const Job &) const override { return QStringLiteral("cpu"); }
    QWidget *barActions(const Job &shown) override;
    VersionRow versionRow(const Job &version, const QDateTime &now) const override;

private:
    AudioOrderModel *m_model;
    AudioStage *m_stage = nullptr;
    LoopToggle *m_loop = nullptr;
};
