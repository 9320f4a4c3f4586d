// Export by ordinal: the one place where the two targets differ at the module
// boundary. Windows takes ordinals from pomrel.def; Linux defines the ordinal
// symbol of the platform layer (see ordinal.h) as an alias of the entry.
#pragma once

#ifdef _WIN32
#define POMREL_MODULE_ORDINAL(n, function) \
    static_assert(n > 0, "ordinal " #n " of " #function " is in pomrel.def")
#else
#include <ordinal.h>
#define POMREL_MODULE_ORDINAL(n, function) POMREL_EXPORT_ORDINAL(n, function)
#endif
