#include "VideoFileDecoder.h"

#include "VideoKind.h"

void* POMREL_THISCALL CVideoFileDecoder::ScalarDeletingDestructor(unsigned int nFlags) {
    return DestroyDecoderObject(this, nFlags);
}

void POMREL_THISCALL CVideoFileDecoder::Close() {
    m_llCurrentFrame = 0;
    m_rtFirstPicture = 0;
    m_Core.Close();
}

int32_t POMREL_THISCALL CVideoFileDecoder::Open(const PomrelWChar* pszPath, int32_t, int32_t) {
    CVideoKind kind(*this, m_VideoFormat, m_Info);
    const int32_t nOpened = m_Core.Open(pszPath, kind, m_szFilePath);
    // Open leaves the stream's first picture in the record: frames count from
    // its start, which is not 0 where the first picture starts late (an
    // encoder's delay kept in the stamps, an edit list that the platform's
    // splitter ignores). A start before 0 or a second or more late is not
    // such a delay but a graph whose position after Open is not the data's
    // (the documented graph manager's clock): then frames count from 0.
    const CapturedFrame* pFrame = GetFrame();
    const bool bFirstPicture =
        nOpened && !m_Core.IsPlayOnly() && pFrame && pFrame->nKind == POMREL_FRAME_PICTURE;
    m_rtFirstPicture = bFirstPicture && pFrame->rtStart >= 0 && pFrame->rtStart < kMaxFirstPictureDelay
                           ? pFrame->rtStart
                           : 0;
    return nOpened;
}

HRESULT CVideoFileDecoder::AddGetFrameFilter() {
    CVideoKind kind(*this, m_VideoFormat, m_Info);
    return m_Core.AddGetFrameFilter(kind);
}

int32_t POMREL_THISCALL CVideoFileDecoder::SetParam(int32_t nCode, int32_t nValue, int32_t) {
    if (nCode == POMREL_VIDEO_PARAM_FIELD_MODE && m_Core.Grabber()) m_Core.Grabber()->SetFieldMode(nValue);
    return 0;
}

MediaStreamInfo* POMREL_THISCALL CVideoFileDecoder::GetVideoInfo() { return &m_Info; }

CapturedFrame* POMREL_THISCALL CVideoFileDecoder::GetFrame() {
    return m_Core.Grabber() ? m_Core.Grabber()->GetFrameData() : NULL;
}

VideoMediaFormat* POMREL_THISCALL CVideoFileDecoder::GetMediaFormat() { return &m_VideoFormat; }
