#pragma once

#include <QStringList>

// The names under which this computer is reached in the local network: first
// the host name followed by ".local" (left out when there is none), then the
// IPv4 address of every interface that is up and not a loopback, in the
// order the system lists them, each once. Computed anew at every call.
QStringList localNetworkNames();
