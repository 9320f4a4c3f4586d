// The pomrel host end to end on a small film made by tests/media/
// make_audio_media.sh (film.mp4: 2 s of 160x120 pictures at 25 fps, MPEG-4
// part 2, with a 440 Hz AAC tone): what each command writes is read back by
// ffprobe or parsed here, and the exit codes are the documented ones.
#include <gtest/gtest.h>

#include "HostTestSupport.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace host_test;

const fs::path kFilm = fs::path(POMREL_TEST_DATA_DIR) / "media" / "film.mp4";
constexpr int kW = 160, kH = 120;

// What ffprobe says of the first stream: key=value lines.
std::map<std::string, std::string> Probe(const fs::path& path, const char* pszEntries, bool bCountFrames) {
    std::string strOut;
    RunCommand("ffprobe -v error -select_streams 0 " + std::string(bCountFrames ? "-count_frames " : "") +
                   "-show_entries " + pszEntries + " -of default=noprint_wrappers=1 '" + path.string() + "'",
               &strOut);
    return KeyValues(strOut);
}

// The pictures of a YUV4MPEG2 file of kW x kH 4:2:0 pictures.
std::vector<std::vector<uint8_t>> Y4mPictures(const fs::path& path) {
    const std::vector<uint8_t> data = ReadBytes(path);
    std::vector<std::vector<uint8_t>> pictures;
    const size_t cbPicture = kW * kH * 3 / 2;
    size_t pos = std::find(data.begin(), data.end(), '\n') - data.begin() + 1;
    while (pos + 6 + cbPicture <= data.size() && memcmp(&data[pos], "FRAME", 5) == 0) {
        pos = std::find(data.begin() + (long)pos, data.end(), '\n') - data.begin() + 1;
        pictures.emplace_back(data.begin() + (long)pos, data.begin() + (long)(pos + cbPicture));
        pos += cbPicture;
    }
    return pictures;
}

// A JSON value, parsed strictly enough that the host's output must be
// well-formed to pass: objects, arrays, strings, numbers, true, false, null.
struct Json {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    double dNumber = 0;
    std::string str;
    std::vector<Json> items;
    std::map<std::string, Json> members;
    const Json& operator[](const std::string& key) const {
        static const Json kMissing;
        auto it = members.find(key);
        return it == members.end() ? kMissing : it->second;
    }
    const Json& operator[](size_t i) const {
        static const Json kMissing;
        return i < items.size() ? items[i] : kMissing;
    }
};

class JsonParser {
  public:
    explicit JsonParser(const std::string& text) : m_text(text) {}
    bool Parse(Json* pValue) {
        if (!Value(pValue)) return false;
        Space();
        return m_pos == m_text.size();
    }

  private:
    void Space() {
        while (m_pos < m_text.size() && strchr(" \t\r\n", m_text[m_pos])) ++m_pos;
    }
    bool Eat(char c) {
        Space();
        if (m_pos < m_text.size() && m_text[m_pos] == c) return ++m_pos, true;
        return false;
    }
    bool Word(const char* psz) {
        const size_t n = strlen(psz);
        if (m_text.compare(m_pos, n, psz) != 0) return false;
        m_pos += n;
        return true;
    }
    bool String(std::string* pOut) {
        if (!Eat('"')) return false;
        while (m_pos < m_text.size() && m_text[m_pos] != '"') {
            char c = m_text[m_pos++];
            if ((unsigned char)c < 0x20) return false;
            if (c == '\\') {
                if (m_pos >= m_text.size()) return false;
                c = m_text[m_pos++];
                if (c == 'u') {
                    if (m_pos + 4 > m_text.size()) return false;
                    m_pos += 4;
                    c = '?';
                } else if (!strchr("\"\\/bfnrt", c)) {
                    return false;
                }
            }
            pOut->push_back(c);
        }
        return Eat('"');
    }
    bool Value(Json* v) {
        Space();
        if (m_pos >= m_text.size()) return false;
        const char c = m_text[m_pos];
        if (c == '{') {
            v->kind = Json::kObject;
            ++m_pos;
            if (Eat('}')) return true;
            do {
                std::string key;
                if (!String(&key) || !Eat(':') || !Value(&v->members[key])) return false;
            } while (Eat(','));
            return Eat('}');
        }
        if (c == '[') {
            v->kind = Json::kArray;
            ++m_pos;
            if (Eat(']')) return true;
            do {
                v->items.emplace_back();
                if (!Value(&v->items.back())) return false;
            } while (Eat(','));
            return Eat(']');
        }
        if (c == '"') return v->kind = Json::kString, String(&v->str);
        if (Word("true")) return v->kind = Json::kBool, v->dNumber = 1, true;
        if (Word("false")) return v->kind = Json::kBool, true;
        if (Word("null")) return true;
        const char* pszStart = m_text.c_str() + m_pos;
        char* pszEnd = NULL;
        v->dNumber = strtod(pszStart, &pszEnd);
        if (pszEnd == pszStart) return false;
        v->kind = Json::kNumber;
        m_pos += (size_t)(pszEnd - pszStart);
        return true;
    }

    const std::string& m_text;
    size_t m_pos = 0;
};

class HostEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kFilm)) << "media missing: build the audio_test_media target";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(POMREL_TEST_DATA_DIR) / "host" / info->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The decoders' messages go to files, so standard output is the host's alone.
        setenv("IVOLOG_FILE", (m_dir / "log.txt").c_str(), 1);
        setenv("ZEMBLO_FILE", (m_dir / "trace.txt").c_str(), 1);
    }
    // Runs the host with its standard error dropped.
    int Host(const std::string& strArgs, std::string* pOut = nullptr) {
        std::string strIgnored;
        return RunCommand(kHost + " " + strArgs + " 2>/dev/null", pOut ? pOut : &strIgnored);
    }
    std::string Film() const { return "'" + kFilm.string() + "'"; }
    std::string Out(const char* pszName) const { return "'" + (m_dir / pszName).string() + "'"; }

    fs::path m_dir;
};

TEST_F(HostEndToEnd, ProbeTextAndJson) {
    std::string strText;
    ASSERT_EQ(Host("probe " + Film(), &strText), 0);
    EXPECT_NE(strText.find("kind: video"), std::string::npos) << strText;
    EXPECT_NE(strText.find("sample_rate: 44100"), std::string::npos) << strText;

    std::string strJson;
    ASSERT_EQ(Host("probe " + Film() + " --json", &strJson), 0);
    Json root;
    ASSERT_TRUE(JsonParser(strJson).Parse(&root)) << strJson;
    const Json& streams = root["description"]["programs"][0]["streams"];
    ASSERT_EQ(streams.items.size(), 2u);
    EXPECT_EQ(streams[0]["kind"].str, "video");
    EXPECT_EQ(streams[0]["code"].dNumber, 101);
    EXPECT_EQ(streams[0]["video_format"]["width"].dNumber, kW);
    EXPECT_EQ(streams[0]["video_format"]["height"].dNumber, kH);
    EXPECT_EQ(streams[0]["video_format"]["frame_rate"].dNumber, 25);
    EXPECT_EQ(streams[1]["kind"].str, "audio");
    EXPECT_EQ(streams[1]["audio_format"]["sample_rate"].dNumber, 44100);
    EXPECT_NEAR(root["description"]["duration"].dNumber, 2.0, 0.05);
    EXPECT_EQ(root["audio_info"]["stream_code"].dNumber, 100);
}

// --frames, --start and --frame: ffprobe reads every file, and the pictures
// from a start time or frame are the same as those of a run from the start.
TEST_F(HostEndToEnd, VideoWritesY4mFromWhereItIsAsked) {
    ASSERT_EQ(Host("video " + Film() + " -o " + Out("all.y4m") + " --frames 40"), 0);
    ASSERT_EQ(Host("video " + Film() + " -o " + Out("five.y4m") + " --frames 5"), 0);
    auto info = Probe(m_dir / "five.y4m", "stream=width,height,nb_read_frames", true);
    EXPECT_EQ(info["width"], std::to_string(kW));
    EXPECT_EQ(info["height"], std::to_string(kH));
    EXPECT_EQ(info["nb_read_frames"], "5");

    const auto all = Y4mPictures(m_dir / "all.y4m");
    ASSERT_EQ(all.size(), 40u);
    const auto five = Y4mPictures(m_dir / "five.y4m");
    ASSERT_EQ(five.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(five[i] == all[i]) << "picture " << i;

    struct Case {
        std::string strArgs;
        size_t nFirst;  // index in all.y4m of the first picture written
    } cases[] = {{"--start 1 --frames 3", 25},
                 // --start S: the picture on screen at S (25 fps: picture 25 from 1.00 to 1.04 s)
                 {"--start 1.03 --frames 2", 25},
                 {"--start 0.999 --frames 2", 24},
                 {"--start 1.04 --frames 1", 26},
                 {"--start 0.01 --frames 1", 0},
                 {"--frame 30 --frames 2", 30},
                 {"--frame 0 --frames 2", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strArgs);
        fs::remove(m_dir / "part.y4m");
        ASSERT_EQ(Host("video " + Film() + " -o " + Out("part.y4m") + " " + c.strArgs), 0);
        const auto part = Y4mPictures(m_dir / "part.y4m");
        ASSERT_FALSE(part.empty());
        EXPECT_EQ(Probe(m_dir / "part.y4m", "stream=nb_read_frames", true)["nb_read_frames"],
                  std::to_string(part.size()));
        for (size_t i = 0; i < part.size(); ++i) EXPECT_TRUE(part[i] == all[c.nFirst + i]) << "picture " << i;
    }
}

TEST_F(HostEndToEnd, AudioWritesOneSecondOfWav) {
    ASSERT_EQ(Host("audio " + Film() + " -o " + Out("one.wav") + " --seconds 1"), 0);
    auto info = Probe(m_dir / "one.wav", "stream=codec_name,sample_rate,channels,duration", false);
    EXPECT_EQ(info["codec_name"], "pcm_s16le");
    EXPECT_EQ(info["sample_rate"], "44100");
    EXPECT_EQ(info["channels"], "2");
    EXPECT_NEAR(atof(info["duration"].c_str()), 1.0, 0.05);
}

// A WAV file cut short (here by a file size limit, which kills the run or,
// with the signal ignored, fails its writes) says "to the end of the stream"
// in its sizes, so that readers take the sound it holds instead of none.
TEST_F(HostEndToEnd, AudioCutShortStillReadsAsItsSound) {
    struct Case {
        const char* pszShell;  // run before the host
        int nExit;             // as the shell reports it: 128 + the signal that killed the run
    } cases[] = {{"ulimit -f 100", 128 + SIGXFSZ}, {"ulimit -f 100; trap '' XFSZ", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszShell);
        fs::remove(m_dir / "cut.wav");
        std::string strIgnored;
        EXPECT_EQ(RunCommand(std::string("sh -c \"") + c.pszShell + "; exec " + kHost + " audio " + Film() +
                                 " -o " + Out("cut.wav") + "\" 2>/dev/null",
                             &strIgnored),
                  c.nExit);
        const std::vector<uint8_t> wav = ReadBytes(m_dir / "cut.wav");
        ASSERT_EQ(wav.size(), 100u * 512);
        for (size_t at : {4, 40}) {
            uint32_t nSize = wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | (uint32_t)wav[at + 3] << 24;
            EXPECT_EQ(nSize, 0xFFFFFFFFu) << "size at " << at;
        }
    }
}

TEST_F(HostEndToEnd, ThumbsWritesAPngSheet) {
    ASSERT_EQ(Host("thumbs " + Film() + " -o " + Out("sheet.png") + " --grid 2x2"), 0);
    const std::vector<uint8_t> png = ReadBytes(m_dir / "sheet.png");
    ASSERT_GE(png.size(), 33u);
    const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(memcmp(png.data(), kSignature, 8), 0);
    EXPECT_EQ(memcmp(png.data() + 12, "IHDR", 4), 0);
    auto be32 = [&](size_t at) {
        return (uint32_t)png[at] << 24 | (uint32_t)png[at + 1] << 16 | (uint32_t)png[at + 2] << 8 |
               png[at + 3];
    };
    // Two 160-pixel pictures across, two 120-pixel ones down, with 4-pixel gaps.
    EXPECT_EQ(be32(16), 2u * (kW + 4) + 4);
    EXPECT_EQ(be32(20), 2u * (kH + 4) + 4);
    auto info = Probe(m_dir / "sheet.png", "stream=width,height", false);
    EXPECT_EQ(info["width"], std::to_string(be32(16)));
}

// 0 done, 1 a file that cannot be opened or written, 2 bad usage.
TEST_F(HostEndToEnd, ExitCodes) {
    const std::string kSoundOnly =
        "'" + (fs::path(POMREL_TEST_DATA_DIR) / "media" / "tone_s16.wav").string() + "'";
    const std::string kUnwritable = "'" + (m_dir / "no_such_folder" / "x").string();
    struct Case {
        std::string strArgs;
        int nExit;
    } cases[] = {
        {"probe " + Film(), 0},
        {"video " + kSoundOnly + " -o " + Out("x.y4m"), 1},
        {"thumbs " + kSoundOnly + " -o " + Out("x.png"), 1},
        {"audio " + Film() + " -o " + kUnwritable + ".wav'", 1},
        {"video " + Film() + " -o " + kUnwritable + ".y4m' --frames 1", 1},
        {"audio " + Film() + " -o " + Out("x.wav") + " --seconds -1", 2},
        {"video " + Film() + " --frames 1", 2},
        {"frobnicate", 2},
        // What the command prints cannot be written.
        {"probe " + Film() + " >/dev/full", 1},
        {"probe " + Film() + " --json >/dev/full", 1},
        {"info >/dev/full", 1},
        {"--help >/dev/full", 1},
        {"--version >/dev/full", 1},
        {"video --help >/dev/full", 1},
        {"framemd5 " + Film() + " --frames 1 >/dev/full", 1},
        // A channel's file that cannot be written.
        {"probe " + Film() + " --log " + kUnwritable + ".log'", 1},
        {"probe " + Film() + " --trace " + kUnwritable + ".log'", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Host(c.strArgs), c.nExit) << c.strArgs;
}

// An output that is the input itself, by any name, is refused before anything
// is written: the film stays whole.
TEST_F(HostEndToEnd, TheInputIsNeverWrittenOver) {
    fs::copy_file(kFilm, m_dir / "film.mp4");
    fs::create_symlink(m_dir / "film.mp4", m_dir / "link.mp4");
    const std::vector<uint8_t> original = ReadBytes(kFilm);
    const std::string kInput = Out("film.mp4");
    const std::string kCases[] = {
        "video " + kInput + " -o " + kInput,
        "framemd5 " + kInput + " -o " + Out("link.mp4"),
        "audio " + Out("link.mp4") + " -o " + kInput,
        "thumbs " + kInput + " -o " + Out(("../" + m_dir.filename().string() + "/film.mp4").c_str()),
        "probe " + kInput + " --log " + kInput,
        "framemd5 " + kInput + " --trace " + kInput,
    };
    for (const std::string& strArgs : kCases) {
        std::string strOut;
        EXPECT_EQ(RunCommand(kHost + " " + strArgs + " 2>&1 >/dev/null", &strOut), 2) << strArgs;
        EXPECT_NE(strOut.find(": it is the input FILE"), std::string::npos) << strArgs << "\n" << strOut;
        EXPECT_TRUE(ReadBytes(m_dir / "film.mp4") == original) << "written over by " << strArgs;
    }
}

// A path longer than the module's path buffer (260 units) is refused with the
// reason; the same film by a short path from its folder opens.
TEST_F(HostEndToEnd, APathTooLongForTheModuleSaysSo) {
    fs::path deep = m_dir;
    for (char c : {'d', 'e', 'f'}) deep /= std::string(100, c);
    fs::create_directories(deep);
    fs::copy_file(kFilm, deep / "film.mp4");
    const std::string kDeep = Quoted(deep / "film.mp4");
    for (const std::string& strArgs : {"probe " + kDeep, "video " + kDeep + " -o " + Out("x.y4m"),
                                       "audio " + kDeep + " -o " + Out("x.wav")}) {
        std::string strOut;
        EXPECT_EQ(RunCommand(kHost + " " + strArgs + " 2>&1 >/dev/null", &strOut), 1) << strArgs;
        EXPECT_NE(strOut.find("the module takes paths of 260 characters at most"), std::string::npos)
            << strArgs << "\n"
            << strOut;
    }
    std::string strOut;
    EXPECT_EQ(RunCommand("cd " + Quoted(deep) + " && " + kHost + " probe film.mp4 2>&1", &strOut), 0)
        << strOut;
}

// A name in another encoding than UTF-8 (a Latin-1 "café") is refused as
// such: read, it would open nothing; written, it would make a file of another
// name.
TEST_F(HostEndToEnd, NamesThatAreNotUtf8AreRefusedNotReplaced) {
    fs::copy_file(kFilm, m_dir / "caf\xe9.mp4");
    const std::string kArgs[] = {"probe " + Out("caf\xe9.mp4"),
                                 "audio " + Film() + " --seconds 1 -o " + Out("caf\xe9.wav")};
    for (const std::string& strArgs : kArgs) {
        std::string strOut;
        EXPECT_EQ(RunCommand(kHost + " " + strArgs + " 2>&1", &strOut), 2) << strArgs;
        EXPECT_NE(strOut.find("is not UTF-8 text"), std::string::npos) << strOut;
    }
    for (const auto& entry : fs::directory_iterator(m_dir))
        EXPECT_NE(entry.path().extension(), ".wav") << "written: " << entry.path();
}

}  // namespace
