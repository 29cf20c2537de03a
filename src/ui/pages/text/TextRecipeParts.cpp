/*
 * Builds the widgets that the composer and the next-version form share, fills them with the given
 * values and returns bare pointers for the caller to wire up. textSection puts the thinking row
 * and the instruction box into one RecipeSection parented to the caller's widget.
 */
#include "ui/pages/text/TextRecipeParts.h"

#include "ui/widgets/Symbols.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/ViewStyle.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace TextRecipeParts {

TextSection textSection(QWidget *parent, bool thinking, const QString &system)
{
    TextSection parts;
    parts.section = new RecipeSection(QStringLiteral("Text"), parent);
    // Created without a parent; it is handed to the RecipeRow below.
    parts.thinking = new QCheckBox;
    parts.thinking->setObjectName(QStringLiteral("thinking"));
    parts.thinking->setAccessibleName(QStringLiteral("Denken lassen"));
    parts.thinking->setToolTip(QStringLiteral("Aus: schnelle Antwort ohne Gedankengang"));
    parts.thinking->setChecked(thinking);
    parts.thinkingRow = new RecipeRow(QStringLiteral("Denken lassen"), false, parts.thinking, parts.section);
    parts.section->addContent(parts.thinkingRow);
    // The holder wraps the instruction box so that a 6-pixel top margin separates it from the
    // thinking row.
    auto *holder = new QWidget(parts.section);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 6, 0, 0);
    parts.system = new RecipeTextBox(QStringLiteral("System-Anweisung"),
                                     QStringLiteral("optional – etwa: Antworte kurz und auf Deutsch."), 2, 6, false,
                                     false, false, holder);
    parts.system->setObjectName(QStringLiteral("systemBox"));
    parts.system->setText(system);
    layout->addWidget(parts.system);
    parts.section->addContent(holder);
    return parts;
}

QPushButton *attachButton(QWidget *parent)
{
    auto *button = new QPushButton(QStringLiteral("Anhängen …"), parent);
    button->setObjectName(QStringLiteral("attach"));
    // The paperclip is tinted with the primary colour as looked up from the parent.
    button->setIcon(Symbols::icon(QStringLiteral("paperclip"), ViewStyle::color(parent, ViewStyle::Tint::primary)));
    button->setFont(ViewStyle::system(11));
    return button;
}

} // namespace TextRecipeParts
