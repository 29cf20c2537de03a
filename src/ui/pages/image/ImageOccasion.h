#pragma once

#include "core/service/store/Order.h"
#include "ui/pages/image/ImageOrderView.h"
#include "ui/pages/image/NewImageView.h"
#include "ui/widgets/OccasionPage.h"

#include <memory>
#include <optional>

class EngineControl;
class ImageTextService;
class JobActions;
class JobSource;
struct ModelChoiceLists;
class WindowState;
class Workspace;

// The Image page: the form for a new order while the page composes or no
// image order exists; otherwise the selected order (else the first one).
class ImageOccasion : public OccasionPage {
    Q_OBJECT
public:
    // The pieces' engine control stops the image program when the settings
    // release it; the form and views offer their model lists and have their
    // image text service write the prompts.
    ImageOccasion(const WindowPieces &pieces, QWidget *parent = nullptr);

    // The order to show, none for the form.
    static std::optional<Order> currentOrder(const JobSource &store, const Workspace &workspace);

    NewImageView *form() const { return static_cast<NewImageView *>(OccasionPage::form()); }
    ImageOrderView *orderView() const { return static_cast<ImageOrderView *>(OccasionPage::orderView()); }

protected:
    std::optional<Order> currentOrder() const override;
    QWidget *makeForm() override;
    MediaOrderView *makeOrderView(const Order &order) override;

private:
};
