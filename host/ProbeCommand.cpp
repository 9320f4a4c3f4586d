/*
 * Reports what the module says about one file, from three independent sources: its media
 * description, a video decoder and an audio decoder. RunProbeCommand asks each in turn, and the
 * helpers copy the answers into one CReport before the object they came from is released. The
 * report stays in memory until the end, so a file that none of the three could open leaves just an
 * error line on stderr and nothing on standard output.
 */
#include <stdio.h>

#include "Commands.h"
#include "Console.h"
#include "ExitCodes.h"
#include "ModuleApi.h"
#include "OutputFile.h"
#include "Report.h"

namespace {

void ReportVideoFormat(CReport& report, const char* pszKey, const VideoMediaFormat& format) {
    report.BeginObject(pszKey);
    report.Integer("width", format.nWidth);
    report.Integer("height", format.nHeight);
    report.Number("frame_rate", format.dFrameRate);
    report.Number("duration", format.dDuration);
    report.Text("fourcc", FourCCText(format.dwFourCC));
    report.Integer("bit_count", format.nBitCount);
    report.Integer("flags", format.dwFlags);
    report.EndObject();
}

void ReportAudioFormat(CReport& report, const char* pszKey, const AudioMediaFormat& format) {
    report.BeginObject(pszKey);
    report.Integer("sample_rate", format.nSampleRate);
    report.Integer("channels", format.nChannels);
    report.Integer("bits_per_sample", format.nBitsPerSample);
    report.Integer("avg_bytes_per_sec", format.nAvgBytesPerSec);
    report.Number("duration", format.dDuration);
    report.Integer("flags", format.dwFlags);
    report.EndObject();
}

// The formats are copied out of the records: their fields need not be aligned there.
template <class TFormat>
TFormat FormatAt(const void* pBlock) {
    TFormat format;
    memcpy(&format, pBlock, sizeof(format));
    return format;
}

// A NULL pInfo still writes the key, with the text "none", so a reader of the report finds
// video_info and audio_info whether or not a decoder opened.
void ReportStreamInfo(CReport& report, const char* pszKey, const MediaStreamInfo* pInfo) {
    if (pInfo == NULL) {
        report.Text(pszKey, "none");
        return;
    }
    report.BeginObject(pszKey);
    report.Integer("kind", pInfo->nKind);
    report.Integer("stream_code", pInfo->nStreamCode);
    report.Text("codec_fourcc", FourCCText(pInfo->dwCodecFourCC));
    report.Number("duration", pInfo->dDuration);
    // The kind decides which format member of the record is read; a kind other than video is read
    // as audio here.
    if (pInfo->nKind == POMREL_STREAM_KIND_VIDEO)
        ReportVideoFormat(report, "video_format", FormatAt<VideoMediaFormat>(&pInfo->VideoFormat));
    else
        ReportAudioFormat(report, "audio_format", FormatAt<AudioMediaFormat>(pInfo->AudioFormat));
    report.EndObject();
}

// Writes the description as nested arrays: programs, and in each program its streams. The pointers
// got from the module are used only while pDescription is still held by the caller.
void ReportDescription(CReport& report, const CPomrelModule& module, const QuondaDescription* pDescription) {
    if (pDescription == NULL) {
        report.Text("description", "none");
        return;
    }
    report.BeginObject("description");
    report.Text("fourcc", FourCCText(pDescription->dwFourCC));
    report.Number("duration", pDescription->dDuration);
    // The four functions are tested together because the walk needs each of them. With one
    // missing, the programs key is left out and the FOURCC and duration still appear.
    if (module.pfnGetProgramCount != NULL && module.pfnGetProgram != NULL &&
        module.pfnGetStreamCount != NULL && module.pfnGetStream != NULL) {
        report.BeginArray("programs");
        int32_t nPrograms = module.pfnGetProgramCount(pDescription);
        for (int32_t i = 0; i < nPrograms; ++i) {
            const QuondaProgram* pProgram = module.pfnGetProgram(pDescription, i);
            // A NULL entry is skipped before its object is begun, so BeginObject and EndObject
            // stay paired. In text form the skipped entry uses up no index.
            if (pProgram == NULL) continue;
            report.BeginObject(NULL);
            report.Integer("number", pProgram->nNumber);
            report.Number("duration", pProgram->dDuration);
            report.BeginArray("streams");
            int32_t nStreams = module.pfnGetStreamCount(pProgram);
            for (int32_t j = 0; j < nStreams; ++j) {
                const QuondaStream* pStream = module.pfnGetStream(pProgram, j);
                if (pStream == NULL) continue;
                report.BeginObject(NULL);
                // A kind that is neither video nor audio is shown as its number, still as text, so
                // the JSON type of this key does not change.
                report.Text("kind", pStream->nKind == QUONDA_KIND_VIDEO   ? "video"
                                    : pStream->nKind == QUONDA_KIND_AUDIO ? "audio"
                                                                          : std::to_string(pStream->nKind));
                report.Integer("code", pStream->nCode);
                report.Text("fourcc", FourCCText(pStream->dwFourCC));
                report.Number("duration", pStream->dDuration);
                // A stream of another kind gets no format object at all.
                if (pStream->nKind == QUONDA_KIND_VIDEO)
                    ReportVideoFormat(report, "video_format",
                                      FormatAt<VideoMediaFormat>(pStream->VideoFormat));
                else if (pStream->nKind == QUONDA_KIND_AUDIO)
                    ReportAudioFormat(report, "audio_format",
                                      FormatAt<AudioMediaFormat>(pStream->AudioFormat));
                report.EndObject();
            }
            report.EndArray();
            report.EndObject();
        }
        report.EndArray();
    }
    report.EndObject();
}

}  // namespace

// Returns kExitOk when at least one source knew the file and the report could be written to
// standard output.
int RunProbeCommand(LPCWSTR pszModule, LPCWSTR pszFile, bool bJson) {
    CHostSession session;
    if (int nExit = session.Start(pszModule)) return nExit;
    const CPomrelModule& module = session.Module();

    CReport report(bJson);
    report.BeginObject(NULL);
    report.Text("file", ToUtf8(pszFile));

    QuondaDescription* pDescription = module.pfnGetMediaDescription(pszFile, 0);
    ReportDescription(report, module, pDescription);
    // Freed only now, since ReportDescription reads the programs and streams through this pointer.
    if (pDescription != NULL) module.pfnFreeMediaDescription(pDescription);

    // Set when either decoder opens; together with the description it decides between a report and
    // an error.
    bool bOpened = false;
    VideoDecoder* pVideo = module.pfnCreateVideoFileDecoder(pszFile, 0, 0, 0);
    if (pVideo != NULL) {
        bOpened = true;
        // The info record is asked of the decoder, so it is reported before the decoder is
        // destroyed.
        ReportStreamInfo(report, "video_info", TableOf(pVideo)->GetVideoInfo(pVideo));
        module.pfnDestroyVideoFileDecoder(pVideo);
    } else {
        ReportStreamInfo(report, "video_info", NULL);
    }
    AudioDecoder* pAudio = module.pfnCreateAudioFileDecoder(pszFile, 0, 0, 0);
    if (pAudio != NULL) {
        bOpened = true;
        ReportStreamInfo(report, "audio_info", TableOf(pAudio)->GetAudioInfo(pAudio));
        module.pfnDestroyAudioFileDecoder(pAudio);
    } else {
        ReportStreamInfo(report, "audio_info", NULL);
    }
    report.EndObject();

    // One source is enough: a sound file without a description, whose video decoder fails but
    // whose audio decoder opens, still gets its report, with "none" for the other two.
    if (!bOpened && pDescription == NULL) {
        fprintf(stderr, "pomrel: cannot open %s\n", ToUtf8(pszFile).c_str());
        return kExitNoFile;
    }
    fputs(report.Finish().c_str(), stdout);
    return FlushStandardOutput() ? kExitOk : kExitNoFile;
}
