// The host as one tool among others, on media made by make_host_media.sh:
// its pictures and sound piped into ffprobe and ffmpeg, its framemd5 lines
// against ffmpeg's, nothing of the module's channels on standard error unless
// asked, the labelled contact sheet, a top-down RGB file, and a file that
// opens but delivers nothing.
#include <gtest/gtest.h>

#include "HostTestSupport.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace host_test;

const fs::path kMedia = fs::path(POMREL_TEST_DATA_DIR) / "host_media";

class HostStreams : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kMedia / "host_no_samples.mp4")) << "media missing: build host_test_media";
        m_dir = fs::path(POMREL_TEST_DATA_DIR) / "host" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    // The host with the channels' variables unset, as a user's shell has
    // them; standard error into err.txt.
    std::string Host(const std::string& strArgs) const {
        return "env -u IVOLOG_FILE -u ZEMBLO_FILE " + kHost + " " + strArgs + " 2>" +
               Quoted(m_dir / "err.txt");
    }
    std::string Errors() const { return ReadText(m_dir / "err.txt"); }
    static std::string Media(const char* pszName) { return Quoted(kMedia / pszName); }
    std::string Out(const char* pszName) const { return Quoted(m_dir / pszName); }

    fs::path m_dir;
};

// The framemd5 lines of a listing, without the header lines that only one
// of the two tools writes (ffmpeg's software version and sample aspect).
std::vector<std::string> FrameMd5Lines(const std::string& strListing) {
    std::vector<std::string> lines;
    std::istringstream in(strListing);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("#software", 0) != 0 && line.rfind("#sar", 0) != 0) lines.push_back(line);
    return lines;
}

// What ffprobe says of the first stream of strInput, a quoted path or, after
// a command that writes to a pipe, "-" (the stream= entries pszEntries, frames counted).
std::map<std::string, std::string> Probe(const std::string& strInput, const char* pszEntries,
                                         const std::string& strPipedFrom = "") {
    std::string strOut;
    RunCommand((strPipedFrom.empty() ? "" : strPipedFrom + " | ") +
                   "ffprobe -v error -select_streams 0 -count_frames -show_entries stream=" + pszEntries +
                   " -of default=nw=1 " + strInput,
               &strOut);
    return KeyValues(strOut);
}

std::string FfmpegFrameMd5(const std::string& strMedia) {
    std::string strOut;
    RunCommand("ffmpeg -nostdin -v error -i " + strMedia + " -an -f framemd5 -pix_fmt yuv420p -", &strOut);
    return strOut;
}

// Column nColumn (0: stream index ... 5: hash) of each picture line.
std::vector<std::string> Column(const std::vector<std::string>& lines, int nColumn) {
    std::vector<std::string> values;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string value;
        for (int i = 0; i <= nColumn; ++i) std::getline(in, value, ',');
        values.push_back(value.substr(value.find_first_not_of(' ')));
    }
    return values;
}

TEST_F(HostStreams, PicturesAndSoundPipeIntoFfprobeAndFfmpeg) {
    const std::string kClip = Media("host_h264.mp4");
    auto source = Probe(kClip, "nb_read_frames");
    auto video = Probe("-", "width,height,r_frame_rate,nb_read_frames", Host("video " + kClip + " -o -"));
    EXPECT_EQ(video["width"], "160");
    EXPECT_EQ(video["height"], "120");
    EXPECT_EQ(video["r_frame_rate"], "30000/1001");
    EXPECT_EQ(video["nb_read_frames"], source["nb_read_frames"]);

    // What goes down the pipe is byte for byte what goes into a file.
    std::string strPiped;
    ASSERT_EQ(RunCommand(Host("video " + kClip + " --frames 3 -o -"), &strPiped), 0);
    ASSERT_EQ(RunCommand(Host("video " + kClip + " --frames 3 -o " + Out("three.y4m")), nullptr), 0);
    EXPECT_TRUE(strPiped == ReadText(m_dir / "three.y4m"));
    EXPECT_EQ(strPiped.substr(0, strPiped.find('\n')), "YUV4MPEG2 W160 H120 F30000:1001 I? A1:1 C420jpeg");
    std::string strFields;
    ASSERT_EQ(RunCommand(Host("video " + kClip + " --frames 1 --field-mode 3 -o - | head -n 1"), &strFields),
              0);
    EXPECT_EQ(strFields, "YUV4MPEG2 W160 H120 F30000:1001 Ip A1:1 C420jpeg\n");

    std::string strNull;
    EXPECT_EQ(RunCommand(Host("video " + kClip + " -o -") + " | ffmpeg -nostdin -v error -i - -f null - 2>&1",
                         &strNull),
              0);
    EXPECT_EQ(strNull, "");
    EXPECT_EQ(RunCommand(Host("audio " + kClip + " -o -") + " | ffmpeg -nostdin -v error -i - -f null - 2>&1",
                         &strNull),
              0);
    EXPECT_EQ(strNull, "");

    // A WAV on a pipe leaves both sizes open, as ffmpeg's own does; readers take it to the end.
    std::string strWav;
    ASSERT_EQ(RunCommand(Host("audio " + kClip + " -o -"), &strWav), 0);
    ASSERT_GT(strWav.size(), 44u);
    EXPECT_EQ(strWav.substr(0, 8), std::string("RIFF\xFF\xFF\xFF\xFF", 8));
    EXPECT_EQ(strWav.substr(36, 8), std::string("data\xFF\xFF\xFF\xFF", 8));
    auto audio = Probe("-", "codec_name,sample_rate,channels", Host("audio " + kClip + " -o -"));
    EXPECT_EQ(audio["codec_name"], "pcm_s16le");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_EQ(audio["channels"], "1");
}

TEST_F(HostStreams, ChannelsReachStandardErrorOnlyWhenAsked) {
    const std::string kClip = Media("host_h264.mp4");
    ASSERT_EQ(RunCommand(Host("video " + kClip + " --frames 3 -o " + Out("a.y4m")), nullptr), 0);
    EXPECT_EQ(Errors(), "");
    ASSERT_EQ(RunCommand(Host("audio " + kClip + " --seconds 0.5 -o " + Out("a.wav")), nullptr), 0);
    EXPECT_EQ(Errors(), "");

    ASSERT_EQ(RunCommand(Host("video " + kClip + " --frames 3 -o " + Out("b.y4m") + " -v"), nullptr), 0);
    EXPECT_NE(Errors().find("DSVD Opening..."), std::string::npos) << Errors();
    EXPECT_NE(Errors().find("DSVD Success to Load File"), std::string::npos) << Errors();

    ASSERT_EQ(RunCommand(Host("video " + kClip + " --frames 3 -o " + Out("c.y4m") + " --log " +
                              Out("log.txt") + " --trace " + Out("trace.txt")),
                         nullptr),
              0);
    EXPECT_EQ(Errors(), "");
    EXPECT_NE(ReadText(m_dir / "trace.txt").find("DSVD Opening..."), std::string::npos);
    EXPECT_NE(ReadText(m_dir / "log.txt").find("DSVD Success to Load File"), std::string::npos);

    // A failure is one line, and still nothing of the channels.
    EXPECT_EQ(RunCommand(Host("video " + Media("host_no_samples.mp4") + " -o " + Out("d.y4m")), nullptr), 1);
    EXPECT_EQ(Errors(), "pomrel: " + (kMedia / "host_no_samples.mp4").string() + " delivered no picture\n");
}

// H.264 with B-frames in MP4, and MPEG-4 in AVI at odd sizes (19x15: a picture
// of 445 bytes, hashed over a partial last block): every line equal to
// ffmpeg's, header included.
TEST_F(HostStreams, FrameMd5EqualsFfmpegs) {
    for (const char* pszName : {"host_h264.mp4", "host_odd.avi"}) {
        SCOPED_TRACE(pszName);
        std::string strOurs;
        ASSERT_EQ(RunCommand(Host("framemd5 " + Media(pszName)), &strOurs), 0) << Errors();
        const auto theirs = FrameMd5Lines(FfmpegFrameMd5(Media(pszName)));
        ASSERT_GT(theirs.size(), 20u);
        EXPECT_EQ(FrameMd5Lines(strOurs), theirs);
    }

    // From a frame on, the same lines as ffmpeg's from that frame; into a file with -o.
    ASSERT_EQ(RunCommand(
                  Host("framemd5 " + Media("host_h264.mp4") + " --frame 20 --frames 5 -o " + Out("part.md5")),
                  nullptr),
              0);
    const auto part = Column(FrameMd5Lines(ReadText(m_dir / "part.md5")), 5);
    const auto all = Column(FrameMd5Lines(FfmpegFrameMd5(Media("host_h264.mp4"))), 5);
    ASSERT_EQ(part.size(), 5u);
    EXPECT_EQ(part, std::vector<std::string>(all.begin() + 20, all.begin() + 25));
}

// A file through a pipe cannot be positioned: --frame and --start step on
// from the first picture to the one asked for, the one that the file's own
// seek gives (and, past the end, the last).
TEST_F(HostStreams, FromAPipeVideoBeginsAtThePictureAsked) {
    const std::string strFile = Media("host_mpeg4_bf.avi");
    std::string strWalk;
    ASSERT_EQ(RunCommand(Host("framemd5 " + strFile), &strWalk), 0) << Errors();
    const std::vector<std::string> walk = Column(FrameMd5Lines(strWalk), 5);
    ASSERT_EQ(walk.size(), 50u);
    const struct {
        const char* pszArgs;
        size_t nPicture;
    } kCases[] = {{"--frame 30", 30}, {"--start 1.01", 25}, {"--frame 0", 0}, {"--frame 500", 49}};
    for (const auto& c : kCases) {
        std::string strOut;
        EXPECT_EQ(RunCommand("cat " + strFile + " | " +
                                 Host(std::string("framemd5 /dev/stdin --frames 1 ") + c.pszArgs),
                             &strOut),
                  0)
            << c.pszArgs << ": " << Errors();
        EXPECT_EQ(Column(FrameMd5Lines(strOut), 5), std::vector<std::string>{walk[c.nPicture]}) << c.pszArgs;
    }
}

// Sound past what a WAV file's 32-bit sizes can say (4 GiB): on a pipe,
// whose header says "to the end of the stream", it goes out whole; in a file
// it stops at the limit and the command says so. The input is a WAV on a
// pipe too, of the same open length: 8 channels of 16-bit silence.
TEST_F(HostStreams, SoundPastFourGibibytesGoesWholeIntoAPipeAndIsCutInAFile) {
    const uint16_t nChannels = 8, nBlock = 16;
    const uint32_t nRate = 192000;
    std::string header = "RIFF\xff\xff\xff\xffWAVEfmt ";
    auto le = [&](uint32_t n, int cb) {
        for (int i = 0; i < cb; ++i) header.push_back((char)(n >> (8 * i)));
    };
    le(16, 4), le(1, 2), le(nChannels, 2), le(nRate, 4), le(nRate * nBlock, 4), le(nBlock, 2), le(16, 2);
    header += "data\xff\xff\xff\xff";
    std::ofstream(m_dir / "open.wav", std::ios::binary) << header;
    const uint64_t cbSound = 4300000000ull;  // 4.0 GiB and some, whole sample frames
    const std::string strInput =
        "{ cat " + Quoted(m_dir / "open.wav") + "; head -c " + std::to_string(cbSound) + " /dev/zero; } | ";

    std::string strCount;
    ASSERT_EQ(RunCommand(strInput + Host("audio /dev/stdin -o -") + " | wc -c", &strCount), 0) << Errors();
    EXPECT_EQ(std::stoull(strCount), cbSound + 44);

    // The null device takes a file's positioning, header rewrite and all.
    std::string strIgnored;
    EXPECT_EQ(RunCommand(strInput + Host("audio /dev/stdin -o /dev/null"), &strIgnored), 1);
    EXPECT_NE(Errors().find("ends after 4 GiB of sound"), std::string::npos) << Errors();
}

// MPEG-4 part 2 with B-frames in AVI: the pictures, in order, equal ffmpeg's.
TEST_F(HostStreams, FrameMd5OfMpeg4AviHashesEqualFfmpegs) {
    std::string strOurs;
    ASSERT_EQ(RunCommand(Host("framemd5 " + Media("host_mpeg4_bf.avi")), &strOurs), 0) << Errors();
    const auto ours = FrameMd5Lines(strOurs);
    const auto theirs = FrameMd5Lines(FfmpegFrameMd5(Media("host_mpeg4_bf.avi")));
    ASSERT_GT(theirs.size(), 40u);
    EXPECT_EQ(Column(ours, 5), Column(theirs, 5));
    EXPECT_EQ(Column(ours, 4), Column(theirs, 4));
}

// The time stamps of the same file: AVI has none of its own, and ffmpeg starts
// a stream with B-frames one frame late (its decoder's delay), where the
// decoder starts it at 0; beyond that constant the two agree picture by picture.
TEST_F(HostStreams, FrameMd5OfMpeg4AviTimesEqualFfmpegsButForItsDelay) {
    std::string strOurs;
    ASSERT_EQ(RunCommand(Host("framemd5 " + Media("host_mpeg4_bf.avi")), &strOurs), 0) << Errors();
    const auto ours = FrameMd5Lines(strOurs);
    const auto theirs = FrameMd5Lines(FfmpegFrameMd5(Media("host_mpeg4_bf.avi")));
    const auto ourPts = Column(ours, 2), theirPts = Column(theirs, 2);
    ASSERT_EQ(ourPts.size(), theirPts.size());
    ASSERT_FALSE(ourPts.empty());
    EXPECT_EQ(ourPts[0], "0");
    EXPECT_EQ(theirPts[0], "1");
    for (size_t i = 0; i < ourPts.size(); ++i)
        EXPECT_EQ(std::stol(ourPts[i]) + 1, std::stol(theirPts[i])) << "picture " << i;
    EXPECT_EQ(Column(ours, 1), ourPts);  // dts = pts, as for ffmpeg's raw pictures
}

// --grid 3x2 --width 100 on 160x120 pictures: tiles of 100x75 with 4-pixel
// gaps; each tile's lower left corner holds its time, white on black.
TEST_F(HostStreams, ThumbsSheetHasTheAskedSizeAndTimeLabels) {
    ASSERT_EQ(
        RunCommand(Host("thumbs " + Media("host_h264.mp4") + " --grid 3x2 --width 100 -o " + Out("s.png")),
                   nullptr),
        0)
        << Errors();
    const int kTileW = 100, kTileH = 75, kW = 3 * (kTileW + 4) + 4, kH = 2 * (kTileH + 4) + 4;
    auto size = Probe(Out("s.png"), "width,height");
    EXPECT_EQ(size["width"], std::to_string(kW));
    EXPECT_EQ(size["height"], std::to_string(kH));

    std::string strRgb;
    ASSERT_EQ(
        RunCommand("ffmpeg -nostdin -v error -i " + Out("s.png") + " -f rawvideo -pix_fmt rgb24 -", &strRgb),
        0);
    ASSERT_EQ(strRgb.size(), (size_t)kW * kH * 3);
    // The label box of "HH:MM:SS.cc" at scale 1: 11 glyphs 6 pixels apart, a pixel of margin.
    const int kBoxW = 11 * 6 - 1 + 2, kBoxH = 7 + 2;
    std::vector<std::string> labels;
    for (int nTile = 0; nTile < 6; ++nTile) {
        int nLeft = 4 + (nTile % 3) * (kTileW + 4), nBottom = 4 + (nTile / 3) * (kTileH + 4) + kTileH;
        std::string strBox;
        int nWhite = 0, nOther = 0;
        for (int y = nBottom - kBoxH; y < nBottom; ++y)
            for (int x = nLeft; x < nLeft + kBoxW; ++x) {
                const std::string px = strRgb.substr(((size_t)y * kW + x) * 3, 3);
                nWhite += px == "\xFF\xFF\xFF";
                nOther += px != "\xFF\xFF\xFF" && px != std::string(3, '\0');
                strBox += px;
            }
        EXPECT_EQ(nOther, 0) << "tile " << nTile;
        EXPECT_GT(nWhite, 100) << "tile " << nTile;  // about ten glyphs' ink
        labels.push_back(strBox);
    }
    for (int nTile = 1; nTile < 6; ++nTile) EXPECT_NE(labels[0], labels[nTile]) << "tile " << nTile;
}

// ffmpeg writes uncompressed RGB AVI top-down (its height negative): the
// host writes it upright with its height positive.
TEST_F(HostStreams, TopDownRgbComesOutUpright) {
    ASSERT_EQ(RunCommand(Host("video " + Media("host_topdown.avi") + " -o " + Out("t.y4m")), nullptr), 0)
        << Errors();
    const std::string strY4m = ReadText(m_dir / "t.y4m");
    EXPECT_EQ(strY4m.substr(0, strY4m.find('\n')), "YUV4MPEG2 W64 H48 F25:1 I? A1:1 C420jpeg");

    std::string strOurs, strTheirs;
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + Out("t.y4m") +
                             " -frames:v 1 -vf format=yuv420p,extractplanes=y -f rawvideo -",
                         &strOurs),
              0);
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + Media("host_topdown.avi") +
                             " -frames:v 1 -vf format=yuv420p,extractplanes=y -f rawvideo -",
                         &strTheirs),
              0);
    ASSERT_EQ(strOurs.size(), 64u * 48u);
    ASSERT_EQ(strTheirs.size(), strOurs.size());
    // The two RGB conversions round differently; an upside-down picture would be far off.
    long nDiff = 0;
    for (size_t i = 0; i < strOurs.size(); ++i) nDiff += abs((uint8_t)strOurs[i] - (uint8_t)strTheirs[i]);
    EXPECT_LT((double)nDiff / (double)strOurs.size(), 2.0);
}

// A file that opens but holds nothing: every command that writes ends with 1
// and leaves no output.
TEST_F(HostStreams, NothingDeliveredIsAnErrorForEveryCommand) {
    for (const char* pszCommand : {"video", "audio", "framemd5", "thumbs"}) {
        SCOPED_TRACE(pszCommand);
        EXPECT_EQ(RunCommand(Host(std::string(pszCommand) + " " + Media("host_no_samples.mp4") + " -o " +
                                  Out("out")),
                             nullptr),
                  1);
        EXPECT_FALSE(fs::exists(m_dir / "out"));
        EXPECT_NE(Errors().find(" delivered no "), std::string::npos) << Errors();
    }
}

}  // namespace
