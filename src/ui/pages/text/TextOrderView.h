#pragma once

#include "core/api/text/TextOrder.h"
#include "ui/pages/text/TextPageModel.h"
#include "ui/widgets/OrderFrame.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class AttachmentList;
class JobStore;
class ClipboardPasteButton;
class EngineModelChip;
class GeneratorScreen;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class RecipeDisclosure;
class RecipeFooter;
class RecipeOptions;
class RecipeRow;
class RecipeTextBox;
class Spinner;
class Stage;
class TextTester;
class VersionList;

// One text order, one version at a time: its answer (live while it is being
// generated), the version switcher with the meta line and the answer's
// actions, the prompt, and the version table; beside it the recipe of the
// next version, filled from the shown version. Made afresh for every order.
class TextOrderView : public OrderFrame {
    Q_OBJECT
public:
    explicit TextOrderView(const QUuid &orderID, JobStore *store, QWidget *parent = nullptr);

    const QUuid &orderID() const { return m_orderID; }
    // The order as the history holds it now (none once it is deleted).
    const std::optional<TextOrder> &order() const { return m_order; }
    // The version shown: the recorded one, else the last.
    std::optional<TextRequest> shown() const;
    bool isLive(const TextRequest &version) const;

    QScrollArea *answerScroll() const { return m_scroll; }
    QLabel *answerLabel() const { return m_answer; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *statusLabel() const { return m_status; }
    QToolButton *reasoningToggle() const { return m_reasoningToggle; }
    QLabel *reasoningLabel() const { return m_reasoning; }
    QPushButton *cancelButton() const { return m_cancel; }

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Sets the answer card's height for the answer shown and the card's width.
    void fitAnswerHeight();
    bool m_shortAnswer = true;

    QWidget *buildAnswerCard();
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
    QUuid m_orderID;
    std::optional<TextOrder> m_order;
    std::optional<QUuid> m_shownID;
    TextPageModel::Form m_form;

    Stage *m_stage = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_progressRow = nullptr;
    Spinner *m_spinner = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_error = nullptr;
    QToolButton *m_reasoningToggle = nullptr;
    QLabel *m_reasoning = nullptr;
    QLabel *m_answer = nullptr;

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
