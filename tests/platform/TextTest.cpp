// MultiByteToWideChar, WideCharToMultiByte and the lstr* functions.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using WideString = std::basic_string<WCHAR>;

// Converts with an exact-size buffer after a size query, as callers do.
WideString ToWide(UINT cp, DWORD dwFlags, const std::string& s, int* pnResult) {
    // The size query passes a NULL buffer of length 0, so it only returns the units needed. The
    // input length is explicit, not -1, so zeros inside s are converted and no terminator is
    // counted: "a\0b" gives 3.
    int cch = MultiByteToWideChar(cp, dwFlags, s.data(), static_cast<int>(s.size()), NULL, 0);
    *pnResult = cch;
    // The failing result is already in *pnResult for the caller. An empty s ends here too, because
    // an input length of 0 is refused.
    if (cch <= 0) return WideString();
    // The extra unit is a guard. For "abc" the buffer has 4 units, the call is told 3, and out[3]
    // must still be '#' afterwards.
    WideString out(static_cast<size_t>(cch) + 1, u'#');
    *pnResult = MultiByteToWideChar(cp, dwFlags, s.data(), static_cast<int>(s.size()), &out[0], cch);
    EXPECT_EQ(out[static_cast<size_t>(cch)], u'#') << "wrote past the size it asked for";
    out.resize(static_cast<size_t>(cch));
    return out;
}

// Mirror of ToWide, with the same size query, guard element and early return; sizes here are
// bytes, not UTF-16 units.
std::string ToNarrow(UINT cp, DWORD dwFlags, const WideString& s, int* pnResult) {
    int cb = WideCharToMultiByte(cp, dwFlags, s.data(), static_cast<int>(s.size()), NULL, 0, NULL, NULL);
    *pnResult = cb;
    if (cb <= 0) return std::string();
    std::string out(static_cast<size_t>(cb) + 1, '#');
    *pnResult =
        WideCharToMultiByte(cp, dwFlags, s.data(), static_cast<int>(s.size()), &out[0], cb, NULL, NULL);
    EXPECT_EQ(out[static_cast<size_t>(cb)], '#');
    out.resize(static_cast<size_t>(cb));
    return out;
}

// Each case runs in both directions, so both columns must be exact. Lengths differ by side: "a",
// U+1F3B5, "z" is 6 bytes but 4 units, since the middle character takes 4 bytes or one surrogate
// pair.
TEST(Conversions, Utf8AndUtf16RoundTrip) {
    struct Case {
        const char* pszName;
        std::string narrow;
        WideString wide;
    } cases[] = {
        {"ascii", "C:\\media\\a.avi", u"C:\\media\\a.avi"},
        {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
        {"three-byte", "\xE6\x98\xA0\xE5\x83\x8F", u"\u6620\u50CF"},
        {"surrogate pair", "a\xF0\x9F\x8E\xB5z", u"a\U0001F3B5z"},
        {"last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"embedded zero", std::string("a\0b", 3), WideString(u"a\0b", 3)},
    };
    // CP_ACP is held to the same UTF-8 bytes as CP_UTF8, so these cases pass only where the ANSI
    // code page is UTF-8.
    for (UINT cp : {(UINT)CP_UTF8, (UINT)CP_ACP}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.pszName) + (cp == CP_UTF8 ? " utf8" : " acp"));
            int n = 0;
            // The strict flags make this also a check that well-formed text is not refused. n is
            // set by the call, so the length check must follow it.
            EXPECT_EQ(ToWide(cp, MB_ERR_INVALID_CHARS, c.narrow, &n), c.wide);
            EXPECT_EQ(n, static_cast<int>(c.wide.size()));
            EXPECT_EQ(ToNarrow(cp, WC_ERR_INVALID_CHARS, c.wide, &n), c.narrow);
            EXPECT_EQ(n, static_cast<int>(c.narrow.size()));
        }
    }
}

// With flags 0 each ill-formed part becomes U+FFFD; with MB_ERR_INVALID_CHARS the whole call
// fails. The number of replacements matters: in ED A0 80 the byte A0 may not follow ED, so the
// three bytes are replaced one by one, while E6 98 is a valid beginning and gives a single U+FFFD.
TEST(Conversions, IllFormedInputIsReplacedOrRefused) {
    struct Case {
        const char* pszName;
        std::string narrow;
        WideString lenient;
    } cases[] = {
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut sequence", "\xE6\x98z", u"\uFFFDz"},  // one maximal subpart, one replacement
        {"cut at end", "a\xF0\x9F", u"a\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        int n = 0;
        EXPECT_EQ(ToWide(CP_UTF8, 0, c.narrow, &n), c.lenient);
        // Clears the error left by an earlier case, which would otherwise satisfy the GetLastError
        // check below.
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.narrow.data(), (int)c.narrow.size(),
                                      NULL, 0),
                  0);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION);
    }
    // A lone surrogate in UTF-16.
    int n = 0;
    // The lone 0xD800 turns into U+FFFD, which is EF BF BD in UTF-8, and the x after it must
    // survive: 4 bytes in all.
    EXPECT_EQ(ToNarrow(CP_UTF8, 0, WideString(1, (WCHAR)0xD800) + u"x", &n), "\xEF\xBF\xBDx");
    WCHAR lone[] = {0xDC00, 0};
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, NULL, 0, NULL, NULL), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION);
}

// With -1 the input is read up to its zero, and that zero is converted and counted. The word has 4
// characters, the last taking two bytes, so the results are 4 + 1 = 5 units and 5 + 1 = 6 bytes.
TEST(Conversions, LengthMinusOneCountsTheTerminator) {
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "caf\xC3\xA9", -1, NULL, 0), 5);
    WCHAR sz[8];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "caf\xC3\xA9", -1, sz, 8), 5);
    EXPECT_EQ(WideString(sz), WideString(u"caf\u00E9"));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"caf\u00E9", -1, NULL, 0, NULL, NULL), 6);
    char szNarrow[8];
    // Starts as TRUE so that the final check proves the call stored FALSE.
    BOOL bUsedDefault = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"caf\u00E9", -1, szNarrow, 8, NULL, &bUsedDefault), 6);
    EXPECT_STREQ(szNarrow, "caf\xC3\xA9");
    EXPECT_FALSE(bUsedDefault);
}

// The buffers are static so that the lambdas can use them without a capture; only captureless
// lambdas convert to the plain function pointer in Case. Both small-buffer cases need 5 elements
// where 3 are given: "abcd" plus its zero, and two 2-byte characters plus theirs.
TEST(Conversions, BadArgumentsAndSmallBuffersFail) {
    static WCHAR sz[3];
    static char szNarrow[3];
    struct Case {
        const char* pszName;
        int (*pfnCall)();
        DWORD dwError;
    } cases[] = {
        {"wide buffer too small", [] { return MultiByteToWideChar(CP_UTF8, 0, "abcd", -1, sz, 3); },
         ERROR_INSUFFICIENT_BUFFER},
        {"narrow buffer too small",
         [] { return WideCharToMultiByte(CP_UTF8, 0, u"\u00E9\u00E9", -1, szNarrow, 3, NULL, NULL); },
         ERROR_INSUFFICIENT_BUFFER},
        {"zero input length", [] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, sz, 3); },
         ERROR_INVALID_PARAMETER},
        {"null input", [] { return MultiByteToWideChar(CP_UTF8, 0, NULL, -1, sz, 3); },
         ERROR_INVALID_PARAMETER},
        {"unknown code page", [] { return MultiByteToWideChar(1252, 0, "a", -1, sz, 3); },
         ERROR_INVALID_PARAMETER},
        {"flags not allowed for UTF-8",
         [] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", -1, sz, 3); }, ERROR_INVALID_FLAGS},
        {"default char with UTF-8",
         [] { return WideCharToMultiByte(CP_UTF8, 0, u"a", -1, szNarrow, 3, "?", NULL); },
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.pfnCall(), 0) << c.pszName;
        EXPECT_EQ(GetLastError(), c.dwError) << c.pszName;
    }
}

TEST(WideStrings, CopyConcatenateAndMeasure) {
    WCHAR sz[8];
    EXPECT_EQ(lstrcpyW(sz, u"abc"), sz);
    EXPECT_EQ(lstrcatW(sz, u"de"), sz);
    EXPECT_EQ(WideString(sz), WideString(u"abcde"));
    EXPECT_EQ(lstrlenW(sz), 5);
    EXPECT_EQ(lstrlenW(NULL), 0);

    // The fifth unit lies outside the count of 4 passed below, so it shows whether the copy stays
    // within its limit.
    WCHAR szCut[5] = {u'#', u'#', u'#', u'#', u'#'};
    EXPECT_EQ(lstrcpynW(szCut, u"abcdef", 4), szCut);  // n - 1 units, then the terminator
    EXPECT_EQ(WideString(szCut), WideString(u"abc"));
    EXPECT_EQ(szCut[4], u'#');
    lstrcpynW(szCut, u"xy", 4);
    EXPECT_EQ(WideString(szCut), WideString(u"xy"));
    // The copy before left 'x' here; the marker is put back so that a write with count 0 would
    // show.
    szCut[0] = u'#';
    lstrcpynW(szCut, u"xy", 0);
    EXPECT_EQ(szCut[0], u'#') << "no room, nothing written";
}

// Upper case sorts first when case counts, as 'A' (0x41) is below 'a' (0x61). U+10000 begins with
// the unit 0xD800, so comparing by units would place it before U+FFFF and turn the expected -1
// into 1.
TEST(WideStrings, Compare) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int nSign;
        int nSignIgnoringCase;
    } cases[] = {
        {u"abc", u"abc", 0, 0},
        {u"abc", u"abd", -1, -1},
        {u"abc", u"ab", 1, 1},
        {u"ABC", u"abc", -1, 0},
        {u"\u00C9t\u00E9", u"\u00E9T\u00C9", -1, 0},
        {u"\uFFFF", u"\U00010000", -1, -1},  // by code point, not by UTF-16 unit
        {u"", u"a", -1, -1},
    };
    // Reduces a result to -1, 0 or 1, because the tests rely on its sign and not its size: 5 gives
    // 1 - 0 = 1.
    auto sign = [](int n) { return (n > 0) - (n < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(lstrcmpW(c.a, c.b)), c.nSign);
        // Swapping the arguments must flip the sign, which also covers the opposite order of each
        // row.
        EXPECT_EQ(sign(lstrcmpW(c.b, c.a)), -c.nSign);
        EXPECT_EQ(sign(lstrcmpiW(c.a, c.b)), c.nSignIgnoringCase);
    }
}

}  // namespace
