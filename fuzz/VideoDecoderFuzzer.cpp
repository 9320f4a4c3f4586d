// The video decoder on mutated media: create, then a plan of GetFrame,
// SeekTime, SeekFrame, SkipFrames, field modes and position queries derived
// from the input, then destroy. Every picture handed out is read whole, so
// that a record that claims more than its planes hold is caught.
#include <math.h>

#include "ModuleHarness.h"

using namespace pomrel_fuzz;

namespace {

volatile uint8_t g_sink;

void ReadPicture(const CapturedFrame* pFrame) {
    if (!pFrame || pFrame->nKind != POMREL_FRAME_PICTURE) return;
    if (pFrame->nWidth <= 0 || pFrame->nHeight <= 0) return;
    uint8_t sum = 0;
    const size_t cbY = (size_t)pFrame->nStrideY * (size_t)pFrame->nHeight;
    const size_t nChromaRows = ((size_t)pFrame->nHeight + 1) / 2;
    for (size_t i = 0; i < cbY; ++i) sum ^= pFrame->pY[i];
    for (size_t i = 0; i < (size_t)pFrame->nStrideU * nChromaRows; ++i) sum ^= pFrame->pU[i];
    for (size_t i = 0; i < (size_t)pFrame->nStrideV * nChromaRows; ++i) sum ^= pFrame->pV[i];
    g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ModuleEntries& module = Module();
    MediaFile file(data, size);
    if (!file.IsWritten()) return 0;
    LiveObjectCheck live;
    VideoDecoder* pDecoder = module.pfnCreateVideo(file.Path(), 0, 0, 0);
    if (!pDecoder) return 0;
    void* p = pDecoder;
    const VideoDecoderTable* t = TableOf<VideoDecoderTable>(p);
    const double dSpan = SeekSpan(t->GetVideoInfo(pDecoder)->VideoFormat.dDuration);
    CallPlan plan(data, size);
    const int nCalls = plan.Between(1, 12);
    for (int i = 0; i < nCalls; ++i) {
        switch (plan.Between(0, 7)) {
            case 0:
            case 1:
                ReadPicture(t->GetFrame(pDecoder));
                break;
            case 2:
                t->SeekTime(pDecoder, dSpan * plan.Between(-100, 1200) / 1000.0, 0);
                break;
            case 3:
                t->SeekFrame(pDecoder, plan.Between(-3, 60), 0);
                break;
            case 4:
                t->SkipFrames(pDecoder, plan.Between(-2, 30));
                break;
            case 5:
                t->SetParam(pDecoder, POMREL_VIDEO_PARAM_FIELD_MODE, plan.Between(-1, 5), 0);
                break;
            case 6:
                t->GetCurrentTime(pDecoder);
                t->GetCurrentFrame(pDecoder);
                break;
            case 7:
                t->GetMediaFormat(pDecoder);
                ReadPicture(t->GetFrame(pDecoder));
                break;
        }
    }
    module.pfnDestroyVideo(p);
    return 0;
}
