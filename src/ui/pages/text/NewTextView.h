#pragma once

#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/WindowPieces.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class AttachmentList;
class EngineControl;
class ClipboardPasteButton;
class GeneratorScreen;
class QCheckBox;
class QHBoxLayout;
class QPushButton;
class RecipeFooter;
class RecipeOptions;
class RecipeTextBox;
class RoleMenu;
class TextSlots;
class TextTester;
class WindowState;
class Workspace;

// The composer of a new text order: a hint on the stage, and the recipe
// "Neuer Auftrag" with the prompt, the attachments, the options (occasion,
// engine and model, thinking, instruction) and "Erstellen". Every field is
// the application's tester's, so a half-written prompt survives other pages and
// orders for as long as the application runs.
class NewTextView : public QWidget {
    Q_OBJECT
public:
    // The chip offers the pieces' text models; their tester sends.
    NewTextView(const WindowPieces &pieces, QWidget *parent = nullptr);

    GeneratorScreen *screen() const { return m_screen; }
    RecipeTextBox *promptBox() const { return m_prompt; }
    AttachmentList *attachmentList() const { return m_attachments; }
    QPushButton *attachButton() const { return m_attach; }
    ClipboardPasteButton *pasteButton() const { return m_paste; }
    RecipeOptions *options() const { return m_options; }
    RoleMenu *roleMenu() const { return m_roleMenu; }
    EngineModelChip *chip() const { return m_chip; }
    QCheckBox *thinkingBox() const { return m_thinking; }
    RecipeTextBox *systemBox() const { return m_system; }
    RecipeFooter *footer() const { return m_footer; }
    QPushButton *discardButton() const { return m_discard; }

    QStringList optionsSummary() const;
    // "Erstellen": sends the new order and shows it.
    void create();
    // "Verwerfen": empties prompt and attachments and leaves compose mode.
    void discard();
    // "Anhängen …": the open dialog, then the chosen files.
    void attach();
    // The paste button's files.
    void addFiles(const QList<QUrl> &files);

protected:
    // The occasions may have changed while the page was hidden (the setup
    // wizard writes them): the options show the role as it is now.
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void rebuildChip();

    TextTester *m_tester;
    GeneratorScreen *m_screen;
    RecipeTextBox *m_prompt = nullptr;
    AttachmentList *m_attachments = nullptr;
    QPushButton *m_attach = nullptr;
    ClipboardPasteButton *m_paste = nullptr;
    RecipeOptions *m_options = nullptr;
    RoleMenu *m_roleMenu = nullptr;
    QHBoxLayout *m_chipHolder = nullptr;
    QPointer<EngineModelChip> m_chip;
    Workspace &m_workspace;
    ModelChoiceLists &m_choices;
    QString m_chipRole;
    QCheckBox *m_thinking = nullptr;
    RecipeTextBox *m_system = nullptr;
    RecipeFooter *m_footer = nullptr;
    QPushButton *m_discard = nullptr;
};
