#include "FfmpegReference.h"

#include <stdio.h>
#include <string.h>

#include <sstream>

namespace pomrel_formats {

std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    if (pclose(pipe) != 0) out.clear();
    return out;
}

int VideoReference::Find(const std::string& picture) const {
    auto it = m_index.find(picture);
    return it == m_index.end() ? -1 : it->second;
}

namespace {

// The presentation time of every picture as the ffmpeg tool gives it, in
// seconds from its first picture: the tool makes stamps that start again
// midway follow on. Empty when the tool gives none.
std::vector<double> ToolTimes(const std::string& quoted) {
    std::vector<double> times;
    std::istringstream lines(
        CommandOutput("ffmpeg -v error -nostdin -i " + quoted +
                      " -map 0:v:0 -fps_mode passthrough -enc_time_base -1 -f framemd5 -"));
    long long llNum = 0, llDen = 0, llFirst = 0;
    for (std::string line; std::getline(lines, line);) {
        long long llDts = 0, llPts = 0;
        if (sscanf(line.c_str(), "#tb 0: %lld/%lld", &llNum, &llDen) == 2) continue;
        if (line.empty() || line[0] == '#' || llDen <= 0) continue;
        if (sscanf(line.c_str(), "0, %lld, %lld,", &llDts, &llPts) != 2) return {};
        if (times.empty()) llFirst = llPts;
        times.push_back((double)(llPts - llFirst) * (double)llNum / (double)llDen);
    }
    return times;
}

}  // namespace

VideoReference DecodeVideo(const std::string& path, bool bStampsFollowOn) {
    VideoReference ref;
    const std::string quoted = "'" + path + "'";
    std::istringstream probe(
        CommandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                      "stream=width,height,avg_frame_rate,pix_fmt -of csv=p=0 " +
                      quoted));
    std::string line;
    std::getline(probe, line);
    char szRate[32] = "", szPixelFormat[32] = "";
    if (sscanf(line.c_str(), "%d,%d,%31[^,],%31s", &ref.nWidth, &ref.nHeight, szPixelFormat, szRate) != 4)
        return ref;
    int nNum = 0, nDen = 1;
    if (sscanf(szRate, "%d/%d", &nNum, &nDen) == 2 && nDen) ref.dFrameRate = (double)nNum / nDen;
    const std::string pixelFormat = strncmp(szPixelFormat, "yuvj", 4) == 0 ? "yuvj420p" : "yuv420p";
    // Cropped as the stream says, also from the left by a few pixels.
    const std::string raw =
        CommandOutput("ffmpeg -v error -nostdin -flags unaligned -i " + quoted +
                      " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt " + pixelFormat + " -");
    const size_t cw = (size_t)(ref.nWidth + 1) / 2, ch = (size_t)(ref.nHeight + 1) / 2;
    const size_t cbPicture = (size_t)ref.nWidth * ref.nHeight + 2 * cw * ch;
    for (size_t at = 0; cbPicture && at + cbPicture <= raw.size(); at += cbPicture) {
        ref.pictures.push_back(raw.substr(at, cbPicture));
        ref.m_index.emplace(ref.pictures.back(), (int)ref.pictures.size() - 1);
    }
    double dStart = 0.0;
    sscanf(CommandOutput("ffprobe -v error -show_entries format=start_time -of csv=p=0 " + quoted).c_str(),
           "%lf", &dStart);
    // Each picture's presentation time, as ffmpeg reads it from the container.
    // AVI stores none for packed B-frames (ffmpeg prints N/A for some): there
    // picture k is shown at k / frame rate. A container that stores decode
    // stamps alone (GXF) has none for any picture: there a picture is shown
    // where ffmpeg's best guess puts it.
    std::istringstream frames(
        CommandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                      "frame=pts_time,best_effort_timestamp_time -of csv=p=0 " +
                      quoted));
    bool bAllTimed = true, bNoneTimed = true;
    std::vector<double> guesses;
    for (std::string line; std::getline(frames, line);) {
        if (line.empty()) continue;  // a side-data section's line
        double dTime = 0.0, dGuess = 0.0;
        const bool bTimed = sscanf(line.c_str(), "%lf", &dTime) == 1;
        bAllTimed = bAllTimed && bTimed;
        bNoneTimed = bNoneTimed && !bTimed;
        const size_t comma = line.find(',');
        if (comma != std::string::npos && sscanf(line.c_str() + comma + 1, "%lf", &dGuess) == 1)
            dGuess -= dStart;
        else if (guesses.size() >= 2)  // the last picture of a flush: one step after the one before
            dGuess = 2 * guesses.back() - guesses[guesses.size() - 2];
        ref.times.push_back(dTime - dStart);
        guesses.push_back(dGuess);
    }
    if (bNoneTimed)
        ref.times = guesses;
    else if (!bAllTimed && ref.dFrameRate > 0)
        for (size_t k = 0; k < ref.times.size(); ++k) ref.times[k] = (double)k / ref.dFrameRate;
    if (bStampsFollowOn && !ref.times.empty()) {
        std::vector<double> steps = ToolTimes(quoted);
        const double dFirst = ref.times[0];
        ref.times.clear();
        for (double dStep : steps) ref.times.push_back(dFirst + dStep);
    }
    return ref;
}

AudioReference DecodeAudio(const std::string& path, int nBitsPerSample) {
    AudioReference ref;
    std::istringstream probe(
        CommandOutput("ffprobe -v error -analyzeduration 120M -probesize 256M -select_streams a:0 "
                      "-show_entries stream=sample_rate,channels -of csv=p=0 '" +
                      path + "'"));
    char comma;
    if (!(probe >> ref.nSampleRate >> comma >> ref.nChannels)) return ref;
    const char* pszFormat = nBitsPerSample == 8    ? "u8"
                            : nBitsPerSample == 24 ? "s24le"
                            : nBitsPerSample == 32 ? "s32le"
                                                   : "s16le";
    ref.pcm = CommandOutput("ffmpeg -v error -nostdin -i '" + path + "' -map 0:a:0 -f " + pszFormat +
                            " -c:a pcm_" + pszFormat + " -");
    return ref;
}

}  // namespace pomrel_formats
