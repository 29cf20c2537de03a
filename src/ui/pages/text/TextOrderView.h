#pragma once

#include "core/api/text/TextOrder.h"
#include "ui/pages/text/TextPageModel.h"
#include "ui/widgets/OrderFrame.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class AttachmentList;
class JobActions;
struct ModelChoiceLists;
class ClipboardPasteButton;
class EngineModelChip;
class GeneratorScreen;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class RecipeDisclosure;
class RecipeFooter;
class RecipeOptions;
class RecipeRow;
class RecipeTextBox;
class TextAnswerView;
class Stage;
class TextSlots;
class TextTester;
class VersionList;

// One text order, one version at a time: its answer (live while it is being
// generated), the version switcher with the meta line and the answer's
// actions, the prompt, and the version table; beside it the recipe of the
// next version, filled from the shown version. Made afresh for every order.
class TextOrderView : public OrderFrame {
    Q_OBJECT
public:
    // The chip offers the pieces' text models; their tester sends.
    TextOrderView(const QUuid &orderID, const WindowPieces &pieces, QWidget *parent = nullptr);

    const QUuid &orderID() const { return m_orderID; }
    // The order as the history holds it now (none once it is deleted).
    const std::optional<TextOrder> &order() const { return m_order; }
    // The version shown: the recorded one, else the last.
    std::optional<TextRequest> shown() const;
    bool isLive(const TextRequest &version) const;

    // The answer's card and texts, as high as they need at the width.
    TextAnswerView *answerView() const { return m_answerView; }
    QLabel *answerLabel() const;
    QLabel *errorLabel() const;
    QLabel *statusLabel() const;
    QToolButton *reasoningToggle() const;
    QLabel *reasoningLabel() const;
    QPushButton *cancelButton() const;

    // The next-version form and its parts.
    const TextPageModel::Form &form() const { return m_form; }
    RecipeTextBox *wishBox() const { return m_wish; }
    RecipeTextBox *promptBox() const { return m_prompt; }
    RecipeTextBox *systemBox() const { return m_system; }
    QCheckBox *thinkingBox() const { return m_thinking; }
    EngineModelChip *chip() const { return m_chip; }
    AttachmentList *attachmentList() const { return m_attachments; }
    QPushButton *attachButton() const { return m_attach; }
    ClipboardPasteButton *pasteButton() const { return m_paste; }
    RecipeOptions *options() const { return m_options; }

    // Shows the version (the stage bar and the table call it).
    void select(const QUuid &version);
    // Resets the form from a version.
    void load(const TextRequest &version);
    // "Version N erzeugen": a changed version, a follow-up or the same prompt again.
    void createVersion();
    // "Neu generieren": the shown prompt again with the options of the form.
    void regenerate();
    void attach();
    void addFiles(const QList<QUrl> &files);
    // Reads the files off the main thread and adds them to the form.
    void addPaths(const QStringList &paths);
    // Saves the shown version's answer where the dialog says.
    void saveAnswer(const TextRequest &version);

    void refresh();

signals:
    // Files read by attach, paste or addPaths are in the form.
    void attachmentsAdded();

private:
    void showAnswer(const TextRequest &version, bool live);
    void showBarAndBlocks(const TextRequest &version, bool live);
    void buildRecipe(const TextRequest &version);
    // The recipe's first block: the wish, the attachments and the prompt.
    QWidget *askBlock(const TextRequest &version);
    // "Wer rechnet" and "Text" in the options.
    void addOptions(const TextRequest &version);
    void refreshRecipe();
    void setForm(const std::function<void(TextPageModel::Form &)> &change);

    TextTester *m_tester;
    ModelChoiceLists &m_choices;
    QUuid m_orderID;
    std::optional<TextOrder> m_order;
    std::optional<QUuid> m_shownID;
    TextPageModel::Form m_form;

    Stage *m_stage = nullptr;
    TextAnswerView *m_answerView = nullptr;

    RecipeTextBox *m_wish = nullptr;
    AttachmentList *m_attachments = nullptr;
    QPushButton *m_attach = nullptr;
    ClipboardPasteButton *m_paste = nullptr;
    RecipeDisclosure *m_promptDisclosure = nullptr;
    RecipeTextBox *m_prompt = nullptr;
    RecipeOptions *m_options = nullptr;
    RecipeRow *m_chipRow = nullptr;
    RecipeRow *m_thinkingRow = nullptr;
    EngineModelChip *m_chip = nullptr;
    QCheckBox *m_thinking = nullptr;
    RecipeTextBox *m_system = nullptr;
};
