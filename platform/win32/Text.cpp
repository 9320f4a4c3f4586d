// Wide/narrow conversion and the lstr* string functions.
//
// CP_ACP is the charset of the process's locale (nl_langinfo(CODESET)). The
// layer treats it as UTF-8 when that charset is UTF-8, or when it is the plain
// C locale's ASCII ("ANSI_X3.4-1968"), since ASCII text is UTF-8 and a program
// that never called setlocale still expects UTF-8 file names. Any other
// charset is converted through iconv.
#include "LayerInternal.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <string>

POMREL_LAYER_NAMESPACE_BEGIN

namespace {

bool IsUtf8Charset(const char* pszCodeset) {
    if (pszCodeset == nullptr || *pszCodeset == 0) return true;
    std::string codeset;
    for (const char* p = pszCodeset; *p; ++p)
        if (*p != '-' && *p != '_')
            codeset.push_back(static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p));
    return codeset == "UTF8" || codeset == "ANSIX3.41968" || codeset == "ASCII" || codeset == "USASCII";
}

// Converts between the locale's charset and UTF-16 through iconv; strict mode
// fails on unconvertible input, lenient mode puts U+FFFD or '?' in its place.
bool IconvConvert(const char* pszFrom, const char* pszTo, const char* pIn, size_t cbIn, bool bStrict,
                  const std::string& replacement, std::string& out) {
    iconv_t cd = iconv_open(pszTo, pszFrom);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char buffer[256];
    char* pSrc = const_cast<char*>(pIn);
    bool bOk = true;
    while (cbIn > 0) {
        char* pDst = buffer;
        size_t cbDst = sizeof(buffer);
        size_t r = iconv(cd, &pSrc, &cbIn, &pDst, &cbDst);
        out.append(buffer, static_cast<size_t>(pDst - buffer));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            if (bStrict) {
                bOk = false;
                break;
            }
            // One unit of input (a byte, or a UTF-16 unit) cannot be converted.
            size_t cbSkip = strcmp(pszFrom, "UTF-16LE") == 0 ? 2 : 1;
            cbSkip = cbSkip > cbIn ? cbIn : cbSkip;
            pSrc += cbSkip;
            cbIn -= cbSkip;
            out += replacement;
        }
    }
    iconv_close(cd);
    return bOk;
}

enum class Charset { Utf8, Locale };

bool ResolveCodePage(UINT CodePage, Charset* pCharset, const char** ppszCodeset) {
    if (CodePage == CP_UTF8) {
        *pCharset = Charset::Utf8;
        return true;
    }
    if (CodePage == CP_ACP || CodePage == CP_OEMCP || CodePage == CP_THREAD_ACP) {
        const char* pszCodeset = nl_langinfo(CODESET);
        *pCharset = IsUtf8Charset(pszCodeset) ? Charset::Utf8 : Charset::Locale;
        *ppszCodeset = pszCodeset;
        return true;
    }
    return false;
}

// Copies a result into the caller's buffer with the documented size rules:
// 0 output size asks for the size; too small a buffer is an error.
template <class T>
int Deliver(const T* pResult, size_t cch, T* pOut, int cchOut) {
    if (cch > static_cast<size_t>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cchOut == 0) return static_cast<int>(cch);
    if (cch > static_cast<size_t>(cchOut)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(pOut, pResult, cch * sizeof(T));
    return static_cast<int>(cch);
}

char32_t FoldCase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // A fixed Unicode-aware locale, so the result does not depend on setlocale.
    static locale_t s_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return s_locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), s_locale)) : c;
}

// Next code point of a zero-terminated UTF-16 string (a lone surrogate stands
// for itself), advancing the pointer; 0 at the end.
char32_t NextCodePoint(const char16_t*& p) {
    char32_t c = *p;
    if (c == 0) return 0;
    ++p;
    if (c >= 0xD800 && c <= 0xDBFF && *p >= 0xDC00 && *p <= 0xDFFF)
        c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
    return c;
}

int Compare(LPCWSTR a, LPCWSTR b, bool bIgnoreCase) {
    static const char16_t kEmpty[] = {0};
    const char16_t* pa = a ? a : kEmpty;
    const char16_t* pb = b ? b : kEmpty;
    for (;;) {
        char32_t ca = NextCodePoint(pa), cb = NextCodePoint(pb);
        if (bIgnoreCase) {
            ca = FoldCase(ca);
            cb = FoldCase(cb);
        }
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

}  // namespace

POMREL_LAYER_NAMESPACE_END

using namespace pomrel_win32;

extern "C" {

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
    Charset charset;
    const char* pszCodeset = nullptr;
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && lpWideCharStr == nullptr) || !ResolveCodePage(CodePage, &charset, &pszCodeset)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD dwAllowed = MB_ERR_INVALID_CHARS | (CodePage == CP_UTF8 ? 0 : MB_PRECOMPOSED);
    if ((dwFlags & ~dwAllowed) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    bool bStrict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
    // -1: the text is zero-terminated and the terminator is converted too.
    size_t cb = cbMultiByte == -1 ? strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    std::u16string wide;
    bool bOk;
    if (charset == Charset::Utf8) {
        bOk = Utf8ToUtf16(lpMultiByteStr, cb, bStrict, wide);
    } else {
        std::string bytes;
        bOk = IconvConvert(pszCodeset, "UTF-16LE", lpMultiByteStr, cb, bStrict, std::string("\xFD\xFF", 2),
                           bytes);
        wide.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    }
    if (!bOk) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return Deliver(wide.data(), wide.size(), lpWideCharStr, cchWideChar);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
    Charset charset;
    const char* pszCodeset = nullptr;
    if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && lpMultiByteStr == nullptr) || !ResolveCodePage(CodePage, &charset, &pszCodeset) ||
        // Documented: UTF-8 has no default character.
        (CodePage == CP_UTF8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    bool bStrict = (dwFlags & WC_ERR_INVALID_CHARS) != 0;
    size_t cch = static_cast<size_t>(cchWideChar);
    if (cchWideChar == -1) {
        cch = 0;
        while (lpWideCharStr[cch] != 0) ++cch;
        ++cch;
    }
    std::string narrow;
    bool bOk;
    if (charset == Charset::Utf8) {
        bOk = Utf16ToUtf8(lpWideCharStr, cch, bStrict, narrow);
        if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = FALSE;
    } else {
        std::string replacement = lpDefaultChar != nullptr ? std::string(lpDefaultChar) : std::string("?");
        bOk = IconvConvert("UTF-16LE", pszCodeset, reinterpret_cast<const char*>(lpWideCharStr), cch * 2,
                           bStrict, replacement, narrow);
        if (lpUsedDefaultChar != nullptr) {
            // Whether a replacement was needed: convert strictly once more.
            std::string probe;
            *lpUsedDefaultChar =
                IconvConvert("UTF-16LE", pszCodeset, reinterpret_cast<const char*>(lpWideCharStr), cch * 2,
                             true, replacement, probe)
                    ? FALSE
                    : TRUE;
        }
    }
    if (!bOk) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return Deliver(narrow.data(), narrow.size(), lpMultiByteStr, cbMultiByte);
}

int WINAPI lstrlenW(LPCWSTR lpString) {
    if (lpString == nullptr) return 0;
    int cch = 0;
    while (lpString[cch] != 0) ++cch;
    return cch;
}

LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (lpString1 == nullptr || lpString2 == nullptr) return nullptr;
    LPWSTR p = lpString1;
    while ((*p++ = *lpString2++) != 0) {
    }
    return lpString1;
}

LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
    if (lpString1 == nullptr || lpString2 == nullptr) return nullptr;
    if (iMaxLength <= 0) return lpString1;
    int i = 0;
    for (; i < iMaxLength - 1 && lpString2[i] != 0; ++i) lpString1[i] = lpString2[i];
    lpString1[i] = 0;
    return lpString1;
}

LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (lpString1 == nullptr || lpString2 == nullptr) return nullptr;
    lstrcpyW(lpString1 + lstrlenW(lpString1), lpString2);
    return lpString1;
}

// Both compare by code point (the layer has no linguistic collation); the
// case-insensitive form folds with Unicode simple lower-casing.
int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) { return Compare(lpString1, lpString2, false); }

int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) { return Compare(lpString1, lpString2, true); }

}  // extern "C"
