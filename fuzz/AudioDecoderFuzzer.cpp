// The audio decoder on mutated media: create, then a plan of GetFrame,
// SeekTime and position queries derived from the input, then destroy. Every
// block handed out is read whole.
#include <stdio.h>
#include <stdlib.h>

#include "ModuleHarness.h"

using namespace pomrel_fuzz;

namespace {

// Volatile, so that the compiler cannot drop ReadBlock's reads as unused.
volatile uint8_t g_sink;

void ReadBlock(const CapturedFrame* pFrame) {
    if (!pFrame || pFrame->nKind != POMREL_FRAME_AUDIO) return;
    // A negative nBufferSize skips this check; otherwise a length beyond the block's size ends the
    // run as a crash.
    if (pFrame->nBufferSize >= 0 && pFrame->nDataLength > (uint32_t)pFrame->nBufferSize) {
        fprintf(stderr, "fuzz: %u PCM bytes in a block of %d\n", pFrame->nDataLength, pFrame->nBufferSize);
        abort();
    }
    uint8_t sum = 0;
    for (uint32_t i = 0; i < pFrame->nDataLength; ++i) sum ^= pFrame->pData[i];
    g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ModuleEntries& module = Module();
    MediaFile file(data, size);
    if (!file.IsWritten()) return 0;
    // Counts COM objects before the decoder exists; its destructor compares at every later return,
    // so pfnDestroyAudio must have run by then.
    LiveObjectCheck live;
    AudioDecoder* pDecoder = module.pfnCreateAudio(file.Path(), 0, 0, 0);
    if (!pDecoder) return 0;
    void* p = pDecoder;
    const AudioDecoderVtbl* t = TableOf<AudioDecoderVtbl>(p);
    const double dSpan = SeekSpan(t->GetMediaFormat(pDecoder)->dDuration);
    CallPlan plan(data, size);
    const int nCalls = plan.Between(1, 16);
    for (int i = 0; i < nCalls; ++i) {
        // Three of the five values read a frame, so reads outnumber seeks and queries on average.
        switch (plan.Between(0, 4)) {
            case 0:
            case 1:
            case 2:
                ReadBlock(t->GetFrame(pDecoder));
                break;
            case 3:
                // The factor runs from -0.1 to 1.2, so targets also fall before the start and past
                // the end: a 10 s span gives -1 s to 12 s.
                t->SeekTime(pDecoder, dSpan * plan.Between(-100, 1200) / 1000.0);
                break;
            case 4:
                t->GetCurrentTime(pDecoder);
                t->GetAudioInfo(pDecoder);
                break;
        }
    }
    module.pfnDestroyAudio(p);
    return 0;
}
