/*
 * Hands out an audio file block by block and keeps a running time from the block sizes. Opening,
 * closing and advancing go through m_Core, with a CAudioKind built per call around this object's
 * format and info. If the grabber already holds an audio block after Open, a flag makes the first
 * GetFrame return that one without advancing.
 */
#include "AudioFileDecoder.h"

#include "AudioKind.h"

void* POMREL_THISCALL CAudioFileDecoder::ScalarDeletingDestructor(unsigned int nFlags) {
    return DestroyDecoderObject(this, nFlags);
}

void POMREL_THISCALL CAudioFileDecoder::Close() {
    m_dCurrentTime = 0.0;
    m_bPrimedBlockPending = false;
    m_Core.Close();
}

BOOL POMREL_THISCALL CAudioFileDecoder::Open(LPCWSTR pszPath, int32_t, int32_t) {
    CAudioKind kind(*this, m_AudioFormat, m_Info);
    const BOOL bOpened = m_Core.Open(pszPath, kind, m_szFilePath);
    // A refused path leaves the open file as it is; a failure after it was
    // closed has cleared the flag with it.
    if (bOpened) {
        const CapturedFrame* pFrame = m_Core.Grabber() ? m_Core.Grabber()->GetFrameData() : NULL;
        m_bPrimedBlockPending = pFrame != NULL && pFrame->nKind == POMREL_FRAME_AUDIO;
    }
    return bOpened;
}

HRESULT CAudioFileDecoder::AddGetFrameFilter() {
    CAudioKind kind(*this, m_AudioFormat, m_Info);
    return m_Core.AddGetFrameFilter(kind);
}

CapturedFrame* POMREL_THISCALL CAudioFileDecoder::GetFrame() {
    if (m_Core.Grabber() == NULL) return NULL;
    CAutoLock lock(m_Core.Lock());
    // Advancing here would skip the block that Open left in the grabber.
    if (m_bPrimedBlockPending)
        m_bPrimedBlockPending = false;
    else if (FAILED(m_Core.NextFrame()))
        return NULL;
    CapturedFrame* pFrame = m_Core.Grabber()->GetFrameData();
    if (pFrame) {
        // Keeps the division valid when the byte rate is zero or negative. At 176400 bytes per
        // second, a block of 17640 bytes adds 0.1 seconds.
        const int32_t nDivisor = m_AudioFormat.nAvgBytesPerSec >= 1 ? m_AudioFormat.nAvgBytesPerSec : 1;
        m_dCurrentTime += static_cast<double>(static_cast<int32_t>(pFrame->nDataLength)) / nDivisor;
    }
    return pFrame;
}

MediaStreamInfo* POMREL_THISCALL CAudioFileDecoder::GetAudioInfo() { return &m_Info; }

AudioMediaFormat* POMREL_THISCALL CAudioFileDecoder::GetMediaFormat() { return &m_AudioFormat; }
