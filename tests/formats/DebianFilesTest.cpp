// Files that nobody on the project made: the sounds and pictures that Debian
// packages ship (installed by scripts/deps.sh), through pomrel.so loaded by
// path, against ffmpeg's own decode of each, sample by sample and picture by
// picture.
#include <algorithm>
#include <filesystem>

#include "../support/ParamNames.h"
#include "QuietModuleFixture.h"
#include "ModuleDecoding.h"

namespace fs = std::filesystem;
using namespace pomrel_formats;

namespace {

struct PackageFolder {
    const char* pszPackage;
    const char* pszFolder;
    const char* pszExtension;
};
// Sound only.
const PackageFolder kSoundFolders[] = {
    {"alsa-utils", "/usr/share/sounds/alsa", ".wav"},                             // PCM WAV, 48 kHz mono
    {"sound-theme-freedesktop", "/usr/share/sounds/freedesktop/stereo", ".oga"},  // Vorbis in Ogg
    {"sound-icons", "/usr/share/sounds/sound-icons", ".wav"},                     // PCM WAV, 16 kHz mono
    // GSM 06.10 as bare frames, 8 kHz mono: no header, known by its extension.
    {"asterisk-core-sounds-en-gsm", "/usr/share/asterisk/sounds/en_US_f_Allison/followme", ".gsm"},
    // PCM of 8, 16, 24 and 32 bits, A-law and mu-law, 11 kHz stereo, in the
    // four containers of uncompressed sound.
    {"libpython3.11-testsuite", "/usr/lib/python3.11/test/audiodata", ".aiff"},
    {"libpython3.11-testsuite", "/usr/lib/python3.11/test/audiodata", ".aifc"},
    {"libpython3.11-testsuite", "/usr/lib/python3.11/test/audiodata", ".au"},
    {"libpython3.11-testsuite", "/usr/lib/python3.11/test/audiodata", ".wav"},
};
// Pictures only.
const PackageFolder kPictureFolders[] = {
    {"xine-ui", "/usr/share/xine/skins", ".mpg"},    // MPEG-2 in an MPEG program stream, 600x450
    {"xine-ui", "/usr/share/xine/visuals", ".mpv"},  // a bare MPEG-1 video stream with B-frames, 384x288
    // Full-range 4:2:2 Motion JPEG in QuickTime, 256x256.
    {"gem-doc", "/usr/share/gem/examples/data", ".mov"},
};

std::vector<std::string> FilesOf(const PackageFolder& f) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(f.pszFolder, ec))
        if (entry.path().extension() == f.pszExtension) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

template <size_t N>
std::vector<std::string> AllFiles(const PackageFolder (&folders)[N]) {
    std::vector<std::string> files;
    for (const PackageFolder& f : folders) {
        const std::vector<std::string> some = FilesOf(f);
        files.insert(files.end(), some.begin(), some.end());
    }
    return files;
}

class DebianFilesTest : public QuietModuleFixture, public ::testing::WithParamInterface<std::string> {
  protected:
    // The decoder of the kind that the file does not hold refuses it; then
    // the file opened by the other kind's create entry (NULL: refused).
    void* OpenAfterRefusal(PFN_Create pfnRefuses, PFN_Destroy pfnDestroyRefused, PFN_Create pfnOpens) {
        const std::u16string wide = WideOf(GetParam());
        void* pRefused = pfnRefuses(wide.c_str(), 0, 0, 0);
        EXPECT_EQ(pRefused, nullptr) << "a decoder of a kind the file does not hold";
        pfnDestroyRefused(pRefused);
        return pfnOpens(wide.c_str(), 0, 0, 0);
    }
};
class DebianSoundTest : public DebianFilesTest {};
class DebianPicturesTest : public DebianFilesTest {};

// Sound only: the audio decoder gives ffmpeg's samples, the video decoder
// refuses the file.
TEST_P(DebianSoundTest, SoundDecodesAsFfmpegDoes) {
    void* p = OpenAfterRefusal(pfnCreateVideo, pfnDestroyVideo, pfnCreateAudio);
    ASSERT_NE(p, nullptr) << "refused";
    ExpectPcmMatches(static_cast<AudioDecoder*>(p), GetParam());
    pfnDestroyAudio(p);
}

// Pictures only: the video decoder gives ffmpeg's pictures in order, each at
// its time, the audio decoder refuses the file.
TEST_P(DebianPicturesTest, PicturesDecodeAsFfmpegDoes) {
    void* p = OpenAfterRefusal(pfnCreateAudio, pfnDestroyAudio, pfnCreateVideo);
    ASSERT_NE(p, nullptr) << "refused";
    const std::vector<DeliveredPicture> walk = WalkPictures(static_cast<VideoDecoder*>(p));
    pfnDestroyVideo(p);
    ExpectWalkMatches(DecodeVideo(GetParam()), walk);
}

std::string FileName(const ::testing::TestParamInfo<std::string>& info) {
    return ParamNameOfFile(fs::path(info.param).parent_path().filename().string() + "_" +
                           fs::path(info.param).filename().string());
}

INSTANTIATE_TEST_SUITE_P(Installed, DebianSoundTest, ::testing::ValuesIn(AllFiles(kSoundFolders)), FileName);
INSTANTIATE_TEST_SUITE_P(Installed, DebianPicturesTest, ::testing::ValuesIn(AllFiles(kPictureFolders)),
                         FileName);

// The packages are there: an empty folder would leave the cases above out.
TEST(DebianFilesPresentTest, EveryPackageShipsItsFiles) {
    auto expectFiles = [](const PackageFolder& f) {
        EXPECT_FALSE(FilesOf(f).empty()) << "no " << f.pszExtension << " file in " << f.pszFolder
                                         << ": install " << f.pszPackage << " (scripts/deps.sh)";
    };
    for (const PackageFolder& f : kSoundFolders) expectFiles(f);
    for (const PackageFolder& f : kPictureFolders) expectFiles(f);
}

}  // namespace
