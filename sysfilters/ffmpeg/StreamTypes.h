// Media types of FFmpeg streams as DirectShow describes them, and back.
//
// Video: MEDIATYPE_Video, FORMAT_VideoInfo, a VIDEOINFOHEADER followed by the
// codec's extradata. Compressed codecs get the FOURCC subtype
// {FOURCC-0000-0010-8000-00AA00389B71} (the stream's own tag when it names the
// codec, else the AVI tag of the codec, else the QuickTime tag); raw pictures
// get MEDIASUBTYPE_YV12, YUY2, UYVY, RGB24 or RGB32, laid out as AVI stores them
// (RGB bottom-up). Y41P keeps its FOURCC subtype and is decoded like a codec.
// Audio: MEDIATYPE_Audio, FORMAT_WaveFormatEx, the format tag subtype
// {TAG-0000-0010-8000-00AA00389B71}, a WAVEFORMATEX with the extradata after
// it (cbSize). Little-endian integer PCM is MEDIASUBTYPE_PCM at its own sample
// width, 32- and 64-bit float the IEEE float tag.
//
// A codec that has no format tag or FOURCC (big-endian PCM, ALAC, ...) gets a
// subtype of the layer's own, which carries FFmpeg's codec ID (OwnCodecGuid),
// with a format tag or FOURCC of 0. These subtypes pass only between the
// layer's own filters, which are built with the same FFmpeg.
#pragma once

#include "FFmpeg.h"

#include <windows.h>
#include <dshow.h>

#include <vector>

namespace pomrel {
namespace ffmpeg {

// The parts of an AM_MEDIA_TYPE, with the format block held by value.
struct StreamType {
    GUID majortype{};
    GUID subtype{};
    GUID formattype{};
    bool bFixedSizeSamples = false;
    bool bTemporalCompression = true;
    ULONG lSampleSize = 0;
    std::vector<BYTE> format;
};

// FALSE when the stream cannot be described (neither a tag for its codec nor a
// decoder in libavcodec, not audio or video, no picture size or sample rate).
bool DescribeStream(const AVStream* pStream, StreamType* pType);

// TRUE when type describes the same stream as pmt, which was made from a
// description too: the same format block, apart from the frame duration and
// bit rates, estimates that change as a file grows.
bool IsSameStream(const StreamType& type, const AM_MEDIA_TYPE* pmt);

// The layer's own subtype of a codec, and back (AV_CODEC_ID_NONE for another GUID).
GUID OwnCodecGuid(AVCodecID id);
AVCodecID CodecOfOwnGuid(REFGUID guid);

// The GUID {tag-0000-0010-8000-00AA00389B71}.
GUID TagGuid(DWORD dwTag);
// TRUE, with the tag, when the GUID has that form.
bool TagFromGuid(REFGUID guid, DWORD* pdwTag);

// Codec parameters for a decoder from a media type that DescribeStream (or a
// peer filter) produced; codec_id AV_CODEC_ID_NONE when unknown. The caller
// frees the result with avcodec_parameters_free. NULL for a type that is not a
// compressed one of the major type (uncompressed pictures, other formats).
AVCodecParameters* ParametersFromVideoType(const AM_MEDIA_TYPE* pmt);
AVCodecParameters* ParametersFromAudioType(const AM_MEDIA_TYPE* pmt);

// The Windows Media audio format tags (WMA 1, 2, Pro, Lossless, Voice).
bool IsWindowsMediaAudioTag(DWORD dwTag);

// The uncompressed picture subtypes that need no decoder.
bool IsUncompressedVideoSubtype(REFGUID subtype);

}  // namespace ffmpeg
}  // namespace pomrel
