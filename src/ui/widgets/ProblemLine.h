#pragma once

#include "ui/widgets/SymbolLabel.h"

#include <optional>

// A page's last failure notice: the text in orange beside a warning sign,
// in the callout size; hidden while there is none.
class ProblemLine : public SymbolLabel {
    Q_OBJECT
public:
    explicit ProblemLine(QWidget *parent = nullptr);
    void setProblem(const std::optional<QString> &problem);
};
