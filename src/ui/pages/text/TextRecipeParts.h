#pragma once

#include <QString>

class QCheckBox;
class QPushButton;
class QWidget;
class RecipeRow;
class RecipeSection;
class RecipeTextBox;

// The recipe pieces the composer and the next-version form share: the
// "Text" section (thinking and the instruction) and the attach button.
namespace TextRecipeParts {

struct TextSection {
    RecipeSection *section = nullptr;
    RecipeRow *thinkingRow = nullptr;
    QCheckBox *thinking = nullptr;
    RecipeTextBox *system = nullptr;
};

// "Denken lassen" (a checkbox) and the "System-Anweisung" box, filled with the values given.
TextSection textSection(QWidget *parent, bool thinking, const QString &system);
// A small "Anhängen …" button with the paperclip.
QPushButton *attachButton(QWidget *parent);

} // namespace TextRecipeParts
