/*
 * Gives FFmpeg a custom AVIOContext whose read callback draws on a non-blocking descriptor and on
 * a kept copy of the first bytes. Open has to succeed before Io returns a context. FFmpeg then
 * calls Read, which hands out what is left of m_replay before it turns to the descriptor through
 * ReadFile. Restart moves the position in m_replay back to 0 and makes a new context, while the
 * descriptor stays where it was.
 */
#include "StreamedInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pomrel {
namespace ffmpeg {
namespace {

constexpr int kIoBufferSize = 64 * 1024;

// 1 when fd has data (or its writer has gone), 0 when none came within
// msTimeout, or an AVERROR.
int WaitReadable(int fd, int msTimeout) {
    // A signal starts the wait again with the full msTimeout, so an interrupted wait can last
    // longer than that.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, msTimeout);
        if (r >= 0) return r > 0 ? 1 : 0;
        if (errno != EINTR) return AVERROR(errno);
    }
}

}  // namespace

bool IsStreamedFile(const std::string& utf8Path) {
    struct stat st {};
    if (stat(utf8Path.c_str(), &st) != 0) return false;
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISBLK(st.st_mode);
}

CStreamedInput::~CStreamedInput() { Close(); }

void CStreamedInput::Close() {
    // avio_context_free leaves the buffer alone, so it goes first, through m_pIo->buffer because
    // FFmpeg may have replaced the one from NewIo.
    if (m_pIo) av_freep(&m_pIo->buffer);
    avio_context_free(&m_pIo);
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_replay.clear();
    m_bReplayable = true;
    m_cbReplayed = 0;
}

bool CStreamedInput::NewIo() {
    if (m_pIo) av_freep(&m_pIo->buffer);
    avio_context_free(&m_pIo);
    uint8_t* pBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (pBuffer)
        m_pIo = avio_alloc_context(pBuffer, kIoBufferSize, 0, this, &CStreamedInput::Read, nullptr, nullptr);
    if (!m_pIo) {
        // Without a context the buffer still belongs to this function; av_free accepts NULL.
        av_free(pBuffer);
        return false;
    }
    m_pIo->seekable = 0;
    return true;
}

int CStreamedInput::Open(const std::string& utf8Path) {
    Close();
    m_fd = open(utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) return AVERROR(errno);
    // A FIFO without a writer reads as empty, not as waiting: wait for the
    // first data, or for a writer that comes and goes.
    int r = WaitReadable(m_fd, kFirstDataWaitMs);
    if (r <= 0 || !NewIo()) {
        Close();
        return r < 0 ? r : r == 0 ? AVERROR(ETIMEDOUT) : AVERROR(ENOMEM);
    }
    return 0;
}

bool CStreamedInput::Restart() {
    if (!m_bReplayable || !NewIo()) return false;
    m_cbReplayed = 0;
    return true;
}

int CStreamedInput::Read(void* pOpaque, uint8_t* pBuffer, int cbBuffer) {
    CStreamedInput* pThis = static_cast<CStreamedInput*>(pOpaque);
    if (pThis->m_cbReplayed < pThis->m_replay.size()) {
        const size_t cb =
            std::min(pThis->m_replay.size() - pThis->m_cbReplayed, static_cast<size_t>(cbBuffer));
        std::memcpy(pBuffer, pThis->m_replay.data() + pThis->m_cbReplayed, cb);
        pThis->m_cbReplayed += cb;
        return static_cast<int>(cb);
    }
    const int cb = pThis->ReadFile(pBuffer, cbBuffer);
    if (cb > 0 && pThis->m_bReplayable) {
        if (pThis->m_replay.size() + static_cast<size_t>(cb) <= kReplayBytes) {
            pThis->m_replay.insert(pThis->m_replay.end(), pBuffer, pBuffer + cb);
            // The position moves along with the end, else the next Read would give out the bytes
            // just stored a second time.
            pThis->m_cbReplayed = pThis->m_replay.size();
        } else {
            // This read would pass the limit, so the copy is given up for good. The swap releases
            // its memory, which clear() would keep, and with both sizes at 0 later reads go
            // straight to the descriptor.
            pThis->m_bReplayable = false;
            std::vector<uint8_t>().swap(pThis->m_replay);
            pThis->m_cbReplayed = 0;
        }
    }
    return cb;
}

int CStreamedInput::ReadFile(uint8_t* pBuffer, int cbBuffer) {
    for (;;) {
        ssize_t cb = read(m_fd, pBuffer, static_cast<size_t>(cbBuffer));
        if (cb > 0) return static_cast<int>(cb);
        if (cb == 0) return AVERROR_EOF;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return AVERROR(errno);
        int r = WaitReadable(m_fd, kStallWaitMs);
        if (r == 0) return AVERROR(ETIMEDOUT);  // the writer has stopped: the input ends here
        if (r < 0) return r;
    }
}

}  // namespace ffmpeg
}  // namespace pomrel
