/*
 * Makes the media set on the first request for a path, then serves whole-file reads and plane
 * reordering; MediaPath must come before a read, since ReadFileBytes does not make the files.
 */
#include "TestMedia.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace filters_test {
namespace {

void MakeMediaOnce() {
    static std::once_flag once;
    // A throw leaves the flag unset, so the next call tries again.
    std::call_once(once, [] {
        std::string dir = POMREL_FILTERS_MEDIA_DIR;
        std::string mk = "mkdir -p '" + dir + "'";
        if (std::system(mk.c_str()) != 0) throw std::runtime_error("cannot create " + dir);
        // Parallel test processes: one writes, the others wait on the lock.
        int fd = open((dir + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) throw std::runtime_error("cannot lock the media folder");
        std::string cmd =
            std::string("FFMPEG='") + POMREL_FFMPEG_TOOL + "' sh '" + POMREL_MAKE_MEDIA + "' '" + dir + "'";
        int rc = std::system(cmd.c_str());
        flock(fd, LOCK_UN);
        close(fd);
        if (rc != 0) throw std::runtime_error("make_media.sh failed");
    });
}

}  // namespace

std::string MediaPath(const std::string& name) {
    MakeMediaOnce();
    return std::string(POMREL_FILTERS_MEDIA_DIR) + "/" + name;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> I420ToYV12(const uint8_t* p, int w, int h) {
    // Chroma rounds up: 161x121 gives y = 19481 and c = 81 * 61 = 4941.
    const size_t y = static_cast<size_t>(w) * h, c = static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
    std::vector<uint8_t> out(p, p + y + 2 * c);
    // Both copies read from p, not out, so overwriting U here loses nothing.
    std::memcpy(out.data() + y, p + y + c, c);
    std::memcpy(out.data() + y + c, p + y, c);
    return out;
}

}  // namespace filters_test
