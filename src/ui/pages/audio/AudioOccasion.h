#pragma once

#include "core/service/Job.h"
#include "ui/pages/audio/AudioOrderView.h"
#include "ui/widgets/OccasionPage.h"
#include "ui/widgets/Page.h"

class EngineControl;

#include <memory>

class AudioTextService;
struct ModelChoiceLists;

// The Speech or Music page: the form for a new order while the page composes
// or no order of its kind exists, otherwise the selected order (else the
// first one), one view per order. The form and views offer `choices`' models
// and have their texts revised and their languages told by `text`.
class AudioOccasion : public OccasionPage {
    Q_OBJECT
public:
    AudioOrderView *orderView() const { return static_cast<AudioOrderView *>(OccasionPage::orderView()); }

protected:
    AudioOccasion(const WindowPieces &pieces, Page page, QWidget *parent);
    std::optional<Order> currentOrder() const override;

private:
    Page m_page;
    Job::Kind m_kind;
};
