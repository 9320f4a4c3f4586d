// The filter tests' media: files that make_media.sh writes with the ffmpeg
// tool, made once per build tree on first use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace filters_test {

// Full path of a media or reference file; makes the set first if needed.
std::string MediaPath(const std::string& name);

std::vector<uint8_t> ReadFileBytes(const std::string& path);

// 160x120 pictures of the test media.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr size_t kPictureBytes = kWidth * kHeight * 3 / 2;

// A yuv420p (Y, U, V) picture turned into YV12 order (Y, V, U); odd sizes
// have their chroma planes rounded up.
std::vector<uint8_t> I420ToYV12(const uint8_t* p, int w, int h);

}  // namespace filters_test
