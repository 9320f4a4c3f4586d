// Files that nobody on the project made: the sounds that Debian packages ship
// (installed by scripts/deps.sh), through pomrel.so loaded by path, against
// ffmpeg's own decode of each, sample by sample.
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
const PackageFolder kFolders[] = {
    {"alsa-utils", "/usr/share/sounds/alsa", ".wav"},                             // PCM WAV, 48 kHz mono
    {"sound-theme-freedesktop", "/usr/share/sounds/freedesktop/stereo", ".oga"},  // Vorbis in Ogg
};

std::vector<std::string> FilesOf(const PackageFolder& f) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(f.pszFolder, ec))
        if (entry.path().extension() == f.pszExtension) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> AllFiles() {
    std::vector<std::string> files;
    for (const PackageFolder& f : kFolders) {
        const std::vector<std::string> some = FilesOf(f);
        files.insert(files.end(), some.begin(), some.end());
    }
    return files;
}

class DebianFilesTest : public QuietModuleFixture, public ::testing::WithParamInterface<std::string> {};

// Sound only: the audio decoder gives ffmpeg's samples, the video decoder
// refuses the file.
TEST_P(DebianFilesTest, SoundDecodesAsFfmpegDoes) {
    const std::u16string wide = WideOf(GetParam());
    void* pVideo = pfnCreateVideo(wide.c_str(), 0, 0, 0);
    EXPECT_EQ(pVideo, nullptr);
    pfnDestroyVideo(pVideo);
    void* p = pfnCreateAudio(wide.c_str(), 0, 0, 0);
    ASSERT_NE(p, nullptr) << "refused";
    ExpectPcmMatches(static_cast<AudioDecoder*>(p), GetParam());
    pfnDestroyAudio(p);
}

std::string FileName(const ::testing::TestParamInfo<std::string>& info) {
    return ParamNameOfFile(fs::path(info.param).parent_path().filename().string() + "_" +
                           fs::path(info.param).filename().string());
}

INSTANTIATE_TEST_SUITE_P(Installed, DebianFilesTest, ::testing::ValuesIn(AllFiles()), FileName);

// The packages are there: an empty folder would leave the cases above out.
TEST(DebianFilesPresentTest, EveryPackageShipsItsFiles) {
    for (const PackageFolder& f : kFolders)
        EXPECT_FALSE(FilesOf(f).empty()) << "no " << f.pszExtension << " file in " << f.pszFolder
                                         << ": install " << f.pszPackage << " (scripts/deps.sh)";
}

}  // namespace
