// The host's commands after "info". Each loads the module (NULL: the one
// beside the host), initialises COM on its thread and returns a HostExitCode.
// An output path "-" is standard output.
#pragma once

#include <windows.h>

#include <stdint.h>

struct VideoOptions {
    double dStart = 0.0;  // --start SECONDS
    bool bStart = false;
    int32_t nFrame = 0;  // --frame N
    bool bFrame = false;
    int32_t nFrames = -1;     // --frames N; -1: to the end
    int32_t nFieldMode = -1;  // --field-mode M (0 to 4); -1: leave the decoder's default
};

struct AudioOptions {
    double dStart = 0.0;  // --start SECONDS
    bool bStart = false;
    double dSeconds = -1.0;  // --seconds S; negative: to the end
};

struct ThumbsOptions {
    int nColumns = 4;  // --grid CxR
    int nRows = 4;
    int nThumbWidth = 160;  // --width W: pixels across one picture on the sheet
};

// "pomrel probe FILE [--json]": the media description and both info blocks.
int RunProbeCommand(LPCWSTR pszModule, LPCWSTR pszFile, bool bJson);
// "pomrel video FILE -o OUT.y4m ...": pictures as YUV4MPEG2.
int RunVideoCommand(LPCWSTR pszModule, LPCWSTR pszFile, LPCWSTR pszOut, const VideoOptions& options);
// "pomrel framemd5 FILE [-o OUT] ...": per picture a line of ffmpeg's framemd5 layout.
int RunFrameMd5Command(LPCWSTR pszModule, LPCWSTR pszFile, LPCWSTR pszOut, const VideoOptions& options);
// "pomrel audio FILE -o OUT.wav ...": PCM as a WAV file.
int RunAudioCommand(LPCWSTR pszModule, LPCWSTR pszFile, LPCWSTR pszOut, const AudioOptions& options);
// "pomrel thumbs FILE -o SHEET.png ...": a contact sheet made by seeking.
int RunThumbsCommand(LPCWSTR pszModule, LPCWSTR pszFile, LPCWSTR pszOut, const ThumbsOptions& options);
