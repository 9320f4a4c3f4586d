// UTF-8 / UTF-16 conversion used by the text API, module and file names.
#include "LayerInternal.h"

// Converts text both ways by decoding one code point at a time and encoding it again through the
// two append helpers. Both converters add to the caller's string without clearing it, and they
// take a length, so zero units pass through like other characters. Malformed input either stops a
// strict call with false, leaving what was already converted in the output, or becomes U+FFFD in a
// lenient one. The path and name wrappers at the end use the lenient mode, so they have no failure
// to report.
POMREL_LAYER_NAMESPACE_BEGIN

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendCodePoint(char32_t cp, std::u16string& out) {
    if (cp >= 0x10000) {
        // U+1F600 leaves 0xF600 here: the top ten bits, 0x3D, give 0xD83D and the low ten, 0x200,
        // give 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

void AppendUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

bool Utf8ToUtf16(const char* psz, size_t cb, bool bStrict, std::u16string& out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(psz);
    size_t i = 0;
    while (i < cb) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Lead byte: number of continuation bytes and the allowed range of the
        // first one, which rules out overlong forms, surrogates and > U+10FFFF.
        int nTrail = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            nTrail = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            nTrail = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            nTrail = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            if (bStrict) return false;
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool bValid = true;
        for (int k = 0; k < nTrail; ++k, ++j) {
            // The 0 stands in for a byte past the end, so a sequence cut off by cb is rejected
            // without reading beyond the buffer.
            unsigned char c = j < cb ? p[j] : 0;
            unsigned char cLo = k == 0 ? lo : 0x80, cHi = k == 0 ? hi : 0xBF;
            if (j >= cb || c < cLo || c > cHi) {
                bValid = false;
                break;
            }
            // E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!bValid) {
            if (bStrict) return false;
            // The byte that broke the sequence is not consumed, as it may start a character: E2 82
            // 41 gives one U+FFFD and then 'A'.
            out.push_back(kReplacement);  // the maximal subpart [i, j) is one error
            i = j;
            continue;
        }
        AppendCodePoint(cp, out);
        i = j;
    }
    return true;
}

bool Utf16ToUtf8(const char16_t* psz, size_t cch, bool bStrict, std::string& out) {
    for (size_t i = 0; i < cch; ++i) {
        char32_t cp = psz[i];
        // The bound is tested before the next unit is read, so a high surrogate in last place
        // counts as lone.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < cch && psz[i + 1] >= 0xDC00 && psz[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (psz[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (bStrict) return false;
            cp = kReplacement;  // lone surrogate
        }
        AppendUtf8(cp, out);
    }
    return true;
}

// A null path gives an empty string.
std::string PathFromWide(LPCWSTR pszPath) {
    std::string path;
    if (pszPath == nullptr) return path;
    size_t cch = 0;
    while (pszPath[cch] != 0) ++cch;
    Utf16ToUtf8(pszPath, cch, false, path);
    // Replacing single bytes cannot damage a multibyte character, whose UTF-8 bytes are all 0x80
    // or above.
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::u16string WideFromUtf8(const std::string& s) {
    std::u16string out;
    Utf8ToUtf16(s.data(), s.size(), false, out);
    return out;
}

POMREL_LAYER_NAMESPACE_END
