#pragma once

// Internals shared by the JobStore sources: suspended callers.

#include "core/service/JobStore.h"
#include "core/service/StoreWait.h"
