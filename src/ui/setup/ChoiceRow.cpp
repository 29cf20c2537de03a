/*
 * Lays out one row as an outer column: the main line first, then any lines and divider added
 * later, in the order of the calls. The main line holds an empty leading box for setCheckMark or
 * setCheckBox to fill, the title line over the subtitle, 8 pixels of space and whatever
 * setTrailing adds. Pills go into the title line just before its stretch.
 */
#include "ui/setup/ChoiceRow.h"

#include "ui/widgets/SymbolView.h"
#include "ui/widgets/WizardBlocks.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ChoiceRow::ChoiceRow(const QString &key, const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), m_key(key), m_outer(new QVBoxLayout(this))
{
    // The object name "row:" plus the key lets the row be found by its key.
    setObjectName(QStringLiteral("row:") + key);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    m_line = new QHBoxLayout;
    m_line->setContentsMargins(14, 10, 14, 10);
    m_line->setSpacing(12);
    m_leading = new QHBoxLayout;
    m_leading->setContentsMargins(0, 0, 0, 0);
    m_line->addLayout(m_leading);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_titleLine = new QHBoxLayout;
    m_titleLine->setSpacing(8);
    // The application font made semibold, so the title keeps the system size.
    QFont semibold = QApplication::font();
    semibold.setWeight(QFont::DemiBold);
    m_title = ViewStyle::label(title, semibold, ViewStyle::Tint::primary, this);
    m_title->setObjectName(QStringLiteral("title"));
    m_titleLine->addWidget(m_title);
    m_titleLine->addStretch(1);
    m_subtitle = ViewStyle::label(subtitle, ViewStyle::caption(), ViewStyle::Tint::secondary, this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setWordWrap(true);
    texts->addLayout(m_titleLine);
    texts->addWidget(m_subtitle);
    m_line->addLayout(texts, 1);
    m_line->addSpacing(8);
    m_outer->addLayout(m_line);
}

void ChoiceRow::setCheckMark()
{
    // Setting m_mark here is what makes hasCheckMark report true.
    m_mark = new SymbolView(QStringLiteral("check-circle-fill"), 20, ViewStyle::Tint::green, this);
    m_mark->setAccessibleName(QStringLiteral("installiert"));
    m_leading->addWidget(m_mark);
}

QCheckBox *ChoiceRow::setCheckBox(bool checked, bool enabled, std::function<void(bool)> toggled)
{
    m_check = new QCheckBox(this);
    m_check->setObjectName(QStringLiteral("check:") + m_key);
    // The checkbox shows no text of its own; the title gives its accessible name.
    m_check->setAccessibleName(m_title->text());
    m_check->setChecked(checked);
    m_check->setEnabled(enabled);
    m_check->setFixedWidth(20);  // the check mark's width, so that the titles line up
    // Connected after setChecked, so the initial state does not call toggled; the callback is
    // moved into the lambda.
    connect(m_check, &QCheckBox::toggled, this, [toggled = std::move(toggled)](bool on) { toggled(on); });
    m_leading->addWidget(m_check);
    return m_check;
}

Wizard::Pill *ChoiceRow::addPill(const QString &text, ViewStyle::Tint tint, const QString &help)
{
    auto *pill = new Wizard::Pill(text, ViewStyle::color(this, tint), this);
    pill->setObjectName(QStringLiteral("pill"));
    pill->setAccessibleName(text);
    if (!help.isEmpty()) {
        pill->setToolTip(help);
        pill->setAccessibleDescription(help);
    }
    // count() - 1 is the index of the stretch, so each pill lands after the title and any earlier
    // pills but before the stretch.
    m_titleLine->insertWidget(m_titleLine->count() - 1, pill);
    return pill;
}

void ChoiceRow::setTrailing(QWidget *trailing)
{
    // Reparented to the row and added after the 8-pixel spacing, centred vertically.
    trailing->setParent(this);
    m_line->addWidget(trailing, 0, Qt::AlignVCenter);
}

void ChoiceRow::addLine(QWidget *line, int bottom)
{
    line->setParent(this);
    // Lines stack under the main line in the order they are added.
    auto *inset = new QHBoxLayout;
    inset->setContentsMargins(14, 0, 14, bottom);
    inset->addWidget(line);
    m_outer->addLayout(inset);
}

void ChoiceRow::addDivider()
{
    auto *indent = new QHBoxLayout;
    indent->setContentsMargins(14, 0, 14, 0);
    m_divider = new Wizard::Divider(this);
    indent->addWidget(m_divider);
    m_outer->addLayout(indent);
}
