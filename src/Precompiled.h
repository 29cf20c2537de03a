#pragma once

// The heavy headers most sources include, compiled once per library: Qt's
// core containers and objects, nlohmann::json and the coroutine task type.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
