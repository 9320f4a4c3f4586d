#include "StreamTypes.h"

#include <amvideo.h>
#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace pomrel {
namespace ffmpeg {
namespace {

constexpr DWORD Fourcc(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) |
           (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

// Raw pictures passed through as they are stored: FOURCC, subtype, bits per pixel.
struct RawFormat {
    DWORD dwFourcc;
    const GUID* pSubtype;
    WORD wBitCount;
};

const RawFormat kRawFormats[] = {
    {Fourcc('Y', 'V', '1', '2'), &MEDIASUBTYPE_YV12, 12},
    {Fourcc('Y', 'U', 'Y', '2'), &MEDIASUBTYPE_YUY2, 16},
    {Fourcc('U', 'Y', 'V', 'Y'), &MEDIASUBTYPE_UYVY, 16},
};

const GUID* const kUncompressed[] = {&MEDIASUBTYPE_YV12,  &MEDIASUBTYPE_YUY2,  &MEDIASUBTYPE_UYVY,
                                     &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_ARGB32};

const DWORD kWindowsMediaAudioTags[] = {0x0160, 0x0161, 0x0162, 0x0163, 0x000A};

// PCM formats passed through: codec, format tag, bits.
struct PcmFormat {
    AVCodecID id;
    WORD wTag;
    WORD wBits;
};

const PcmFormat kPcmFormats[] = {
    {AV_CODEC_ID_PCM_U8, 1, 8},     {AV_CODEC_ID_PCM_S16LE, 1, 16}, {AV_CODEC_ID_PCM_S24LE, 1, 24},
    {AV_CODEC_ID_PCM_S32LE, 1, 32}, {AV_CODEC_ID_PCM_F32LE, 3, 32}, {AV_CODEC_ID_PCM_F64LE, 3, 64},
};

AVCodecID PcmCodecOf(WORD wTag, WORD wBits) {
    for (const PcmFormat& f : kPcmFormats) {
        if (f.wTag == wTag && f.wBits == wBits) return f.id;
    }
    return AV_CODEC_ID_NONE;
}

// {codec-7A2D-4E1B-9C5F-3B8E6D0A41F2}: the layer's own subtypes; Data1 is
// FFmpeg's codec ID.
const GUID kOwnCodecBase = {0x00000000, 0x7a2d, 0x4e1b, {0x9c, 0x5f, 0x3b, 0x8e, 0x6d, 0x0a, 0x41, 0xf2}};

// Format tags in common use for codecs that the AVI table leaves out.
struct ExtraAudioTag {
    AVCodecID id;
    WORD wTag;
};

const ExtraAudioTag kExtraAudioTags[] = {
    {AV_CODEC_ID_OPUS, 0x704F},
    {AV_CODEC_ID_FLAC, 0xF1AC},
};

DWORD ExtraTagOf(AVCodecID id) {
    for (const ExtraAudioTag& t : kExtraAudioTags) {
        if (t.id == id) return t.wTag;
    }
    return 0;
}

AVCodecID ExtraCodecOf(DWORD dwTag) {
    for (const ExtraAudioTag& t : kExtraAudioTags) {
        if (t.wTag == dwTag) return t.id;
    }
    return AV_CODEC_ID_NONE;
}

// The codec that a tag names on the decoders' side: the AVI table's, else the
// QuickTime table's (where there is one).
AVCodecID CodecOfTag(DWORD tag, const AVCodecTag* const* riff, const AVCodecTag* const* mov) {
    AVCodecID id = av_codec_get_id(riff, tag);
    if (id == AV_CODEC_ID_NONE && mov) id = av_codec_get_id(mov, tag);
    return id;
}

// The tag that names the codec: the stream's own when it names the codec on
// the decoders' side too, else the codec's tag in the first table that has
// one; 0 for none. A tag that the two tables give to different codecs names
// the AVI table's: 3GP's s263 (H.263) is Sorenson's in AVI.
DWORD CodecTag(const AVCodecParameters* par, const AVCodecTag* const* riff, const AVCodecTag* const* mov) {
    DWORD tag = par->codec_tag;
    if (tag && CodecOfTag(tag, riff, mov) == par->codec_id) return tag;
    tag = av_codec_get_tag(riff, par->codec_id);
    if (!tag && mov) tag = av_codec_get_tag(mov, par->codec_id);
    return tag;
}

// The AVI reader's mark of bottom-up BI_RGB rows: "BottomUp" and its NUL
// appended to the extradata.
constexpr size_t kBottomUpTagSize = 9;

bool HasBottomUpTag(const AVCodecParameters* par) {
    return par->extradata && par->extradata_size >= static_cast<int>(kBottomUpTagSize) &&
           std::memcmp(par->extradata + par->extradata_size - kBottomUpTagSize, "BottomUp",
                       kBottomUpTagSize) == 0;
}

// Room for the largest compressed picture of a stream: three bytes a pixel,
// or what the stream shows it needs, the uncompressed size of its pixel
// format when its codec is lossless only (a lossless coder of RGBA or of
// 16-bit samples comes close to it) and the largest packet that the
// container's index lists (AVI and MP4 list every one), each taken up to
// eight bytes a pixel, so that a broken index cannot ask for more.
int64_t PictureRoom(AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    const int64_t nPixels = static_cast<int64_t>(par->width) * par->height;
    int64_t cb = 3 * nPixels;
    const AVCodecDescriptor* pCodec = avcodec_descriptor_get(par->codec_id);
    const bool bLosslessOnly =
        pCodec && (pCodec->props & AV_CODEC_PROP_LOSSLESS) && !(pCodec->props & AV_CODEC_PROP_LOSSY);
    if (bLosslessOnly && par->format >= 0)
        cb = std::max<int64_t>(cb, av_image_get_buffer_size(static_cast<AVPixelFormat>(par->format),
                                                            par->width, par->height, 1));
    for (int i = 0, n = avformat_index_get_entries_count(st); i < n; ++i)
        cb = std::max<int64_t>(cb, avformat_index_get_entry(st, i)->size);
    return std::min(cb, 8 * nPixels);
}

// The average frame rate, else the base rate. An average of exactly twice the
// base rate, the lowest that every stamp fits, counts fields: GXF's packets
// each last a field, so libavformat's average counts two a picture.
int64_t FrameDuration(const AVStream* st) {
    const AVRational base = st->r_frame_rate;
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : base;
    if (base.num > 0 && base.den > 0 && rate.den > 0 && av_cmp_q(rate, av_mul_q(base, AVRational{2, 1})) == 0)
        rate = base;
    if (rate.num <= 0 || rate.den <= 0) return 0;
    return av_rescale(kUnitsPerSecond, rate.den, rate.num);
}

bool DescribeVideo(const AVStream* st, StreamType* t) {
    const AVCodecParameters* par = st->codecpar;
    // Sizes that libavcodec would refuse too; below them every byte count here fits 32 bits.
    if (par->width <= 0 || par->height <= 0 || av_image_check_size(par->width, par->height, 0, nullptr) < 0)
        return false;
    VIDEOINFOHEADER vih{};
    BITMAPINFOHEADER& bih = vih.bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = par->width;
    bih.biHeight = par->height;
    bih.biPlanes = 1;
    vih.AvgTimePerFrame = FrameDuration(st);
    vih.dwBitRate = par->bit_rate > 0 && par->bit_rate < 0xFFFFFFFFll ? static_cast<DWORD>(par->bit_rate) : 0;
    vih.rcSource = RECT{0, 0, par->width, par->height};
    vih.rcTarget = vih.rcSource;
    t->majortype = MEDIATYPE_Video;
    t->formattype = FORMAT_VideoInfo;

    size_t cbExtra = par->extradata && par->extradata_size > 0 ? par->extradata_size : 0;
    bool bRaw = false;
    if (par->codec_id == AV_CODEC_ID_RAWVIDEO) {
        for (const RawFormat& f : kRawFormats) {
            if (par->codec_tag == f.dwFourcc) {
                t->subtype = *f.pSubtype;
                bih.biCompression = f.dwFourcc;
                bih.biBitCount = f.wBitCount;
                bRaw = true;
            }
        }
        // BI_RGB: rows padded to 4 bytes in the order the file stores them.
        // The AVI reader keeps the stored height's sign only as a "BottomUp"
        // tag after the extradata (set for a positive height); without it the
        // rows are top-down and the height is given negative, so the header
        // says what the packets hold.
        if (!bRaw && par->codec_tag == 0 &&
            (par->bits_per_coded_sample == 24 || par->bits_per_coded_sample == 32)) {
            t->subtype = par->bits_per_coded_sample == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32;
            bih.biCompression = BI_RGB;
            bih.biBitCount = static_cast<WORD>(par->bits_per_coded_sample);
            if (HasBottomUpTag(par))
                cbExtra -= kBottomUpTagSize;
            else
                bih.biHeight = -par->height;
            bRaw = true;
        }
    }
    if (bRaw) {
        // Packed 4:2:2 rows end with a whole pair, of an odd width too.
        DWORD cbRow = bih.biCompression == BI_RGB ? ((par->width * bih.biBitCount / 8 + 3) & ~3u)
                      : bih.biBitCount == 16      ? static_cast<DWORD>(4 * ((par->width + 1) / 2))
                                                  : static_cast<DWORD>(par->width * bih.biBitCount / 8);
        // Each chroma plane rounds both sizes up, as the stored pictures do.
        if (bih.biCompression == Fourcc('Y', 'V', '1', '2'))
            bih.biSizeImage = static_cast<DWORD>(par->width * par->height +
                                                 2 * (((par->width + 1) / 2) * ((par->height + 1) / 2)));
        else
            bih.biSizeImage = cbRow * par->height;
        t->bFixedSizeSamples = true;
        t->bTemporalCompression = false;
        t->lSampleSize = bih.biSizeImage;
    } else {
        const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), nullptr};
        const AVCodecTag* const mov[] = {avformat_get_mov_video_tags(), nullptr};
        DWORD tag = CodecTag(par, riff, mov);
        DWORD dwCompression = tag;
        // Raw pictures that no tag of the tables names (AVI's BI_RGB of 16
        // bits and fewer, a NUT's 444P, a YUV4MPEG stream) go under the
        // layer's own subtype with the FOURCC that names their layout to the
        // raw decoder: the stream's own, else the pixel format's; BI_RGB (0)
        // with the bit count for AVI's RGB, as the AVI reader gives them.
        if (par->codec_id == AV_CODEC_ID_RAWVIDEO &&
            (par->codec_tag == 0 || CodecOfTag(par->codec_tag, riff, mov) != AV_CODEC_ID_RAWVIDEO)) {
            tag = 0;
            dwCompression = par->codec_tag ? par->codec_tag
                            : par->bits_per_coded_sample > 0
                                ? 0
                                : avcodec_pix_fmt_to_codec_tag(static_cast<AVPixelFormat>(par->format));
        }
        if (!tag && !avcodec_find_decoder(par->codec_id)) return false;
        t->subtype = tag ? TagGuid(tag) : OwnCodecGuid(par->codec_id);
        bih.biCompression = dwCompression;
        bih.biBitCount = par->bits_per_coded_sample > 0 ? static_cast<WORD>(par->bits_per_coded_sample) : 24;
        bih.biSizeImage = static_cast<DWORD>(PictureRoom(const_cast<AVStream*>(st)));
        t->bFixedSizeSamples = false;
        t->bTemporalCompression = true;
        t->lSampleSize = 0;
    }
    t->format.resize(sizeof(vih) + cbExtra);
    std::memcpy(t->format.data(), &vih, sizeof(vih));
    if (cbExtra) std::memcpy(t->format.data() + sizeof(vih), par->extradata, cbExtra);
    return true;
}

bool DescribeAudio(const AVStream* st, StreamType* t) {
    const AVCodecParameters* par = st->codecpar;
    const int nChannels = par->ch_layout.nb_channels;
    if (par->sample_rate <= 0 || nChannels <= 0 || nChannels > 0xFFFF) return false;
    WAVEFORMATEX wfx{};
    wfx.nChannels = static_cast<WORD>(nChannels);
    wfx.nSamplesPerSec = static_cast<DWORD>(par->sample_rate);
    const PcmFormat* pPcm = nullptr;
    for (const PcmFormat& f : kPcmFormats) {
        if (f.id == par->codec_id) pPcm = &f;
    }
    size_t cbExtra = 0;
    if (pPcm && nChannels * (pPcm->wBits / 8) > 0xFFFF) return false;  // no WORD holds its frame
    if (pPcm) {
        wfx.wFormatTag = pPcm->wTag;
        wfx.wBitsPerSample = pPcm->wBits;
        wfx.nBlockAlign = static_cast<WORD>(nChannels * pPcm->wBits / 8);
        wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
        t->bFixedSizeSamples = true;
        t->bTemporalCompression = false;
        t->lSampleSize = wfx.nBlockAlign;
    } else {
        // Format tags are 16 bits: the QuickTime table has no place here.
        const AVCodecTag* const riff[] = {avformat_get_riff_audio_tags(), nullptr};
        DWORD tag = CodecTag(par, riff, nullptr);
        if (!tag) tag = ExtraTagOf(par->codec_id);
        if (tag > 0xFFFF) tag = 0;
        if (!tag && !avcodec_find_decoder(par->codec_id)) return false;
        wfx.wFormatTag = static_cast<WORD>(tag);
        wfx.wBitsPerSample = static_cast<WORD>(par->bits_per_coded_sample);
        wfx.nBlockAlign =
            par->block_align > 0 && par->block_align <= 0xFFFF ? static_cast<WORD>(par->block_align) : 1;
        wfx.nAvgBytesPerSec = par->bit_rate > 0 ? static_cast<DWORD>(par->bit_rate / 8) : 0;
        cbExtra = par->extradata && par->extradata_size > 0 && par->extradata_size <= 0xFFFF
                      ? par->extradata_size
                      : 0;
        wfx.cbSize = static_cast<WORD>(cbExtra);
        t->bFixedSizeSamples = false;
        t->bTemporalCompression = false;
        t->lSampleSize = 0;
    }
    t->majortype = MEDIATYPE_Audio;
    t->subtype = wfx.wFormatTag ? TagGuid(wfx.wFormatTag) : OwnCodecGuid(par->codec_id);
    t->formattype = FORMAT_WaveFormatEx;
    t->format.resize(sizeof(wfx) + cbExtra);
    std::memcpy(t->format.data(), &wfx, sizeof(wfx));
    if (cbExtra) std::memcpy(t->format.data() + sizeof(wfx), par->extradata, cbExtra);
    return true;
}

bool SetExtradata(AVCodecParameters* par, const BYTE* p, size_t cb) {
    if (cb == 0) return true;
    par->extradata = static_cast<uint8_t*>(av_mallocz(cb + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return false;
    std::memcpy(par->extradata, p, cb);
    par->extradata_size = static_cast<int>(cb);
    return true;
}

// The format block without its estimates: frame duration and bit rates.
std::vector<BYTE> WithoutEstimates(REFGUID formattype, const BYTE* pFormat, size_t cbFormat) {
    std::vector<BYTE> block(pFormat, pFormat + cbFormat);
    auto clear = [&block](size_t offset, size_t cb) {
        if (offset + cb <= block.size()) std::memset(block.data() + offset, 0, cb);
    };
    if (IsEqualGUID(formattype, FORMAT_VideoInfo)) {
        clear(offsetof(VIDEOINFOHEADER, dwBitRate), sizeof(DWORD));
        clear(offsetof(VIDEOINFOHEADER, dwBitErrorRate), sizeof(DWORD));
        clear(offsetof(VIDEOINFOHEADER, AvgTimePerFrame), sizeof(REFERENCE_TIME));
    } else if (IsEqualGUID(formattype, FORMAT_WaveFormatEx)) {
        clear(offsetof(WAVEFORMATEX, nAvgBytesPerSec), sizeof(DWORD));
    }
    return block;
}

}  // namespace

bool IsSameStream(const StreamType& type, const AM_MEDIA_TYPE* pmt) {
    if (!IsEqualGUID(type.majortype, pmt->majortype) || !IsEqualGUID(type.subtype, pmt->subtype) ||
        !IsEqualGUID(type.formattype, pmt->formattype) || type.format.size() != pmt->cbFormat ||
        (pmt->cbFormat && !pmt->pbFormat))
        return false;
    return WithoutEstimates(type.formattype, type.format.data(), type.format.size()) ==
           WithoutEstimates(pmt->formattype, pmt->pbFormat, pmt->cbFormat);
}

GUID OwnCodecGuid(AVCodecID id) {
    GUID g = kOwnCodecBase;
    g.Data1 = static_cast<DWORD>(id);
    return g;
}

AVCodecID CodecOfOwnGuid(REFGUID guid) {
    GUID g = guid;
    g.Data1 = 0;
    if (!IsEqualGUID(g, kOwnCodecBase)) return AV_CODEC_ID_NONE;
    const AVCodecID id = static_cast<AVCodecID>(guid.Data1);
    return avcodec_descriptor_get(id) ? id : AV_CODEC_ID_NONE;
}

GUID TagGuid(DWORD dwTag) {
    GUID g = MEDIASUBTYPE_PCM;
    g.Data1 = dwTag;
    return g;
}

bool TagFromGuid(REFGUID guid, DWORD* pdwTag) {
    GUID g = guid;
    g.Data1 = MEDIASUBTYPE_PCM.Data1;
    if (!IsEqualGUID(g, MEDIASUBTYPE_PCM)) return false;
    *pdwTag = guid.Data1;
    return true;
}

bool IsWindowsMediaAudioTag(DWORD dwTag) {
    for (DWORD t : kWindowsMediaAudioTags) {
        if (t == dwTag) return true;
    }
    return false;
}

bool IsUncompressedVideoSubtype(REFGUID subtype) {
    for (const GUID* p : kUncompressed) {
        if (IsEqualGUID(*p, subtype)) return true;
    }
    return false;
}

bool DescribeStream(const AVStream* pStream, StreamType* pType) {
    *pType = StreamType{};
    // A cover picture (in MP3, M4A and FLAC files) is one picture, not a
    // stream of them: it has no frame rate, and a file of sound with one is
    // no video.
    if (pStream->disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
    switch (pStream->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            return DescribeVideo(pStream, pType);
        case AVMEDIA_TYPE_AUDIO:
            return DescribeAudio(pStream, pType);
        default:
            return false;
    }
}

AVCodecParameters* ParametersFromVideoType(const AM_MEDIA_TYPE* pmt) {
    if (!pmt || !IsEqualGUID(pmt->majortype, MEDIATYPE_Video) ||
        !IsEqualGUID(pmt->formattype, FORMAT_VideoInfo) || !pmt->pbFormat ||
        pmt->cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    const VIDEOINFOHEADER* vih = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat);
    DWORD tag = 0;
    const AVCodecID own = CodecOfOwnGuid(pmt->subtype);
    if (IsUncompressedVideoSubtype(pmt->subtype) ||
        (own == AV_CODEC_ID_NONE && !TagFromGuid(pmt->subtype, &tag)))
        return nullptr;
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!par) return nullptr;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), nullptr};
    const AVCodecTag* const mov[] = {avformat_get_mov_video_tags(), nullptr};
    par->codec_id = own != AV_CODEC_ID_NONE ? own : CodecOfTag(tag, riff, mov);
    // A codec under the layer's own subtype keeps the FOURCC of its header
    // (raw pictures: their layout).
    par->codec_tag = own != AV_CODEC_ID_NONE ? vih->bmiHeader.biCompression : tag;
    par->width = vih->bmiHeader.biWidth;
    par->height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    par->bits_per_coded_sample = vih->bmiHeader.biBitCount;
    if (!SetExtradata(par, pmt->pbFormat + sizeof(VIDEOINFOHEADER), pmt->cbFormat - sizeof(VIDEOINFOHEADER)))
        avcodec_parameters_free(&par);
    return par;
}

AVCodecParameters* ParametersFromAudioType(const AM_MEDIA_TYPE* pmt) {
    if (!pmt || !IsEqualGUID(pmt->majortype, MEDIATYPE_Audio) ||
        !IsEqualGUID(pmt->formattype, FORMAT_WaveFormatEx) || !pmt->pbFormat ||
        pmt->cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    const WAVEFORMATEX* wfx = reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat);
    if (wfx->nChannels == 0 || wfx->nSamplesPerSec == 0) return nullptr;
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!par) return nullptr;
    const AVCodecTag* const riff[] = {avformat_get_riff_audio_tags(), nullptr};
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = CodecOfOwnGuid(pmt->subtype);
    if (par->codec_id == AV_CODEC_ID_NONE) par->codec_id = PcmCodecOf(wfx->wFormatTag, wfx->wBitsPerSample);
    if (par->codec_id == AV_CODEC_ID_NONE) par->codec_id = av_codec_get_id(riff, wfx->wFormatTag);
    if (par->codec_id == AV_CODEC_ID_NONE) par->codec_id = ExtraCodecOf(wfx->wFormatTag);
    par->codec_tag = wfx->wFormatTag;
    par->sample_rate = static_cast<int>(wfx->nSamplesPerSec);
    av_channel_layout_default(&par->ch_layout, wfx->nChannels);
    par->block_align = wfx->nBlockAlign;
    par->bit_rate = static_cast<int64_t>(wfx->nAvgBytesPerSec) * 8;
    par->bits_per_coded_sample = wfx->wBitsPerSample;
    size_t cbExtra = pmt->cbFormat - sizeof(WAVEFORMATEX);
    if (wfx->cbSize < cbExtra) cbExtra = wfx->cbSize;
    if (!SetExtradata(par, pmt->pbFormat + sizeof(WAVEFORMATEX), cbExtra)) avcodec_parameters_free(&par);
    return par;
}

}  // namespace ffmpeg
}  // namespace pomrel
