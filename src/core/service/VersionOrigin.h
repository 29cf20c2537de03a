#pragma once

#include <QString>
#include <QUuid>
#include <optional>

// How a new job version came about; handed to the queue with every job.
// A first version comes with every field absent and `regenerated` false.
struct VersionOrigin {
    std::optional<QUuid> family;    // the order the new version joins
    std::optional<QUuid> basedOn;   // the version it derives from
    std::optional<QString> wish;    // the user's change wish
    bool regenerated = false;       // made again with the same settings
    std::optional<QUuid> replaces;  // the version it takes the place of when it finishes

    bool operator==(const VersionOrigin &) const = default;
};
