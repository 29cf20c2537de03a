/*
 * Holds the order page frame's layout and text rules as a QObject that re-emits changed whenever
 * the workspace, the window's side panel, the screen width or the stored recipe width moves, so
 * the screen can re-read every derived value at once. The recipe width lives in Settings, so every
 * page's model reads the same one; only the screen width and a drag's start width belong to one
 * instance. The screen feeds its width through setWidth, and a drag is a run of drag calls closed
 * by endDrag.
 */
#include "ui/widgets/GeneratorScreenModel.h"

#include "core/config/Settings.h"
#include "ui/widgets/Quote.h"
#include "ui/widgets/WindowState.h"
#include "ui/widgets/Workspace.h"

#include <algorithm>
#include <cmath>

GeneratorScreenModel::GeneratorScreenModel(Page page, const WindowPieces &pieces, QObject *parent)
    : QObject(parent), m_page(page), m_workspace(*pieces.workspace), m_windowState(*pieces.windowState)
{
    // Workspace changes move inOverview and composing, and with them the kicker, headline and
    // showsRecipe.
    connect(&m_workspace, &Workspace::changed, this, &GeneratorScreenModel::changed);
    connect(&m_windowState, &WindowState::panelChanged, this, &GeneratorScreenModel::changed);
}

void GeneratorScreenModel::setWidth(double width)
{
    // An exact repeat of the same width emits nothing.
    if (width == m_width)
        return;
    m_width = width;
    emit changed();
}

double GeneratorScreenModel::recipeWidth()
{
    return Settings::recipeWidth().value_or(defaultRecipeWidth);
}

// Emits nothing itself; drag and resetWidth emit after storing.
void GeneratorScreenModel::setRecipeWidth(double width) { Settings::setRecipeWidth(width); }

// W = 1000 gives 640; W = 500 gives 140, raised to 300.
double GeneratorScreenModel::maxRecipeWidth() const { return std::max(m_width - 360, minRecipeWidth); }

double GeneratorScreenModel::shownRecipeWidth() const
{
    // With nothing stored the fallback is W − 460 held within 300…400: W = 1000 gives 400, W = 820
    // gives 360, W = 600 gives 300.
    const double wanted = Settings::recipeWidth().value_or(
        std::clamp(m_width - roomyMainWidth, minRecipeWidth, defaultRecipeWidth));
    // The maximum is never below 300, so the result always lies in 300…max; a stored 900 at W =
    // 1000 shows as 640.
    return std::min(maxRecipeWidth(), std::max(minRecipeWidth, wanted));
}

void GeneratorScreenModel::drag(double translation)
{
    // A NaN or infinite move is dropped before anything reaches Settings.
    if (!std::isfinite(translation))
        return;
    // The first call of a drag anchors on the shown width and later calls reuse it, so the
    // translation counts from the drag's start: anchor 400, move −50 gives 450, a later move −80
    // gives 480, not 530.
    const double start = m_dragStart.value_or(shownRecipeWidth());
    m_dragStart = start;
    setRecipeWidth(std::min(maxRecipeWidth(), std::max(minRecipeWidth, start - translation)));
    emit changed();
}

// Without this the next drag would start from the old anchor.
void GeneratorScreenModel::endDrag() { m_dragStart.reset(); }

void GeneratorScreenModel::resetWidth()
{
    // Clearing rather than storing 400 brings back the width-dependent default of
    // shownRecipeWidth.
    Settings::clearRecipeWidth();
    emit changed();
}

bool GeneratorScreenModel::inOverview() const { return m_workspace.overview().contains(m_page); }

bool GeneratorScreenModel::composing() const { return m_workspace.composing().contains(m_page); }

bool GeneratorScreenModel::showsRecipe() const
{
    if (inOverview())
        return false;
    return m_windowState.panel() == SidePanel::orders || composing();
}

QString GeneratorScreenModel::kicker(const std::optional<QString> &label) const
{
    // In the overview the label is ignored.
    if (inOverview())
        return Pages::title(m_page) + QStringLiteral(" · alle Aufträge");
    return label ? Pages::title(m_page) + QStringLiteral(" · ") + *label : Pages::title(m_page);
}

QString GeneratorScreenModel::headline(const std::optional<QString> &title) const
{
    if (inOverview())
        return QStringLiteral("Übersicht");
    return title ? *title : QStringLiteral("Neuer Auftrag");
}

QString GeneratorScreenModel::settingsHelp() const { return settingsName() + QStringLiteral(" (Strg+;)"); }

QString GeneratorScreenModel::settingsName() const { return QStringLiteral("Einstellungen für ") + Pages::title(m_page); }

QString GeneratorScreenModel::deleteHelp() { return QStringLiteral("Auftrag löschen – mit allen Versionen"); }

QString GeneratorScreenModel::deleteTitle(const std::optional<QString> &title)
{
    return QStringLiteral("Auftrag „") + Quote::inLine(title.value_or(QString())) + QStringLiteral("“ löschen?");
}

QString GeneratorScreenModel::handleHelp()
{
    return QStringLiteral("Ziehen: Breite der Parameter ändern · Doppelklick: zurücksetzen");
}
