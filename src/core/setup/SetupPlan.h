#pragma once

#include "core/setup/Fit.h"
#include "core/setup/Hardware.h"
#include "core/setup/RecommendationList.h"

#include <QHash>
#include <QString>
#include <optional>

// What this computer should install, derived afresh on every request from the
// measured hardware and the recommendation list; never stored.
struct SetupPlan {
    QString textModel;       // the text model's key (the tier's text when the list lacks it)
    QString textRepo;        // its repository id; empty without a model
    QString textModelLabel;  // its label; the key without a model
    double textModelGB = 0;  // its size (measured or listed); 0 without a model
    qint64 parallel = 1;
    bool image = false;
    bool music = false;
    QString note;
    double textNeedGB = 0;
    Fit textFit = Fit::fits;
    bool isChoice = false;  // the user's own model, other than the tier's

    bool operator==(const SetupPlan &) const = default;

    // The plan for `hardware`: the first tier (largest minimum first) whose
    // minimum the memory reaches and whose own text model fits the usable
    // memory, else the smallest tier; the user's chosen model replaces only the
    // model fields, the need, the note and the fit. Sizes measured on the hub
    // replace the listed ones. A list without tiers gives a plan without a
    // model (see noTiersNote).
    static SetupPlan derive(const Hardware &hardware, const RecommendationList &list,
                            const std::optional<QString> &chosenText, const QHash<QString, double> &sizes);
    // The text the note carries when text and music together are tight.
    static QString tightMusicNote();
    // The note of the plan of a list without tiers (no model, one slot, no image or music).
    static QString noTiersNote();
};
