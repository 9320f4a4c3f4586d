// ffmpeg's own decode of a file, read through the ffmpeg and ffprobe tools:
// the references that the module's pictures and PCM are compared with.
#pragma once

#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace pomrel_formats {

// Standard output of a command run by the shell; empty when it fails.
std::string CommandOutput(const std::string& command);

// Every picture of the first video stream as 4:2:0 planes (Y, then U, then
// V; chroma planes (w + 1) / 2 by (h + 1) / 2; full-range JPEG pictures kept
// in their own range), in presentation order, no picture dropped or
// repeated, each with its presentation time in seconds from the start of
// the file.
struct VideoReference {
    int nWidth = 0;
    int nHeight = 0;
    double dFrameRate = 0.0;
    std::vector<std::string> pictures;
    std::vector<double> times;
    // The index of a picture with exactly these bytes, or -1.
    int Find(const std::string& picture) const;

  private:
    friend VideoReference DecodeVideo(const std::string& path, bool bStampsFollowOn);
    std::unordered_map<std::string, int> m_index;
};
// bStampsFollowOn: the file's stamps start again midway (recordings joined
// end to end), and the times are those of the ffmpeg tool, which makes them
// follow on, from the first picture's own time.
VideoReference DecodeVideo(const std::string& path, bool bStampsFollowOn = false);

// The first audio stream as interleaved PCM of the given sample width
// (8: unsigned, 16, 24 and 32: signed little-endian), at the stream's own rate
// and channel count.
struct AudioReference {
    int nSampleRate = 0;
    int nChannels = 0;
    std::string pcm;
};
AudioReference DecodeAudio(const std::string& path, int nBitsPerSample);

}  // namespace pomrel_formats
