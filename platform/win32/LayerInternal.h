// Helpers shared by the Win32 units of the layer. Nothing here is exported:
// the namespace is hidden, so libpomrel_platform.so exports only the C API.
#pragma once

#include <windows.h>

#include <string>

#define POMREL_LAYER_NAMESPACE_BEGIN namespace pomrel_win32 __attribute__((visibility("hidden"))) {
#define POMREL_LAYER_NAMESPACE_END }

POMREL_LAYER_NAMESPACE_BEGIN

// UTF-8 <-> UTF-16. In lenient mode an ill-formed sequence becomes one U+FFFD
// per maximal invalid subpart (the Unicode recommendation); in strict mode the
// conversion fails instead and returns false.
bool Utf8ToUtf16(const char* psz, size_t cb, bool bStrict, std::u16string& out);
bool Utf16ToUtf8(const char16_t* psz, size_t cch, bool bStrict, std::string& out);
inline std::string Utf8FromWide(const std::u16string& s) {
    std::string out;
    Utf16ToUtf8(s.data(), s.size(), false, out);
    return out;
}

// Lenient conversions of zero-terminated wide paths; '\' becomes '/'.
std::string PathFromWide(LPCWSTR pszPath);

// Lenient widening of UTF-8 text (file names from the system).
std::u16string WideFromUtf8(const std::string& s);

// Folder of the running executable (no trailing '/'), empty if unknown.
std::string ApplicationDirectory();
// The layer's system directory: "system32" beside libpomrel_platform.so.
std::string SystemDirectory();

POMREL_LAYER_NAMESPACE_END
