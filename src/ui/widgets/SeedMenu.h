#pragma once

#include "ui/widgets/RecipeMenu.h"

#include <optional>

// The start value menu: "neu" (marked changed) or "beibehalten"; items
// "Beibehalten (seed)" and "Neu würfeln".
class SeedMenu : public RecipeMenu {
    Q_OBJECT
public:
    SeedMenu(bool newSeed, const std::optional<quint64> &seed, QWidget *parent = nullptr);
    bool newSeed() const { return m_newSeed; }
    void setNewSeed(bool newSeed);

signals:
    void newSeedChanged(bool newSeed);

private:
    bool m_newSeed;
};
