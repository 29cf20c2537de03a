#pragma once

#include <QtGlobal>

// The port named by an environment variable (tests run engine programs on
// free ports), else `fallback`; a value outside 1 to 65535 counts as none.
inline int portFromEnvironment(const char *variable, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(variable, &ok);
    return ok && value > 0 && value < 65536 ? value : fallback;
}
