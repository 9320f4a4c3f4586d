// A stand-in quonda.dll whose ordinal 106 answers with what it received, so
// that a test sees the module's ordinal 301 hand on the host's arguments
// unchanged.
#include <ordinal.h>
#include <stdint.h>

extern "C" int32_t RecordingFreeDescription(void* pDescription, int32_t nFirst, int32_t nSecond) {
    return pDescription == nullptr ? nFirst * 1000 + nSecond : -2;
}
POMREL_EXPORT_ORDINAL(106, RecordingFreeDescription);
