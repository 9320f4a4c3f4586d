#include "FreedMemory.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

namespace pomrel {

namespace {

// glibc's starting threshold, and its trim threshold.
constexpr int kMappedBlockBytes = 128 * 1024;

bool EnvironmentTunesMalloc() {
    const char* pszTunables = getenv("GLIBC_TUNABLES");
    return (pszTunables != nullptr && strstr(pszTunables, "glibc.malloc.") != nullptr) ||
           getenv("MALLOC_MMAP_THRESHOLD_") != nullptr || getenv("MALLOC_TRIM_THRESHOLD_") != nullptr;
}

// Set once as the library loads, before any graph allocates.
struct FixedMappingThreshold {
    FixedMappingThreshold() {
        if (EnvironmentTunesMalloc()) return;
        // A fixed threshold also keeps the trim threshold at its own value.
        mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
    }
};
const FixedMappingThreshold g_fixedMappingThreshold;

}  // namespace

void ReturnFreedMemory() { malloc_trim(0); }

}  // namespace pomrel
