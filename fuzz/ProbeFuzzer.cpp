// The media description probe on mutated media: both decoders opened one
// after the other, the description given back.
#include "ModuleHarness.h"

using namespace pomrel_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ModuleEntries& module = Module();
    MediaFile file(data, size);
    if (!file.IsWritten()) return 0;
    LiveObjectCheck live;
    QuondaDescription* pDescription = module.pfnGetDescription(file.Path(), 0);
    if (pDescription) module.pfnFreeDescription(pDescription);
    return 0;
}
