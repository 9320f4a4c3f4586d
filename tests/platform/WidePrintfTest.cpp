// The UTF-16 printf: each conversion, flags and widths, and the count rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using WideString = std::basic_string<WCHAR>;

// Builds the result from the returned count, not from a terminator, since output of exactly 128
// units has none. A negative return becomes "<failed>", so a refused format shows up as a plain
// mismatch in the tables.
template <class... Args>
WideString Format(const WCHAR* pszFormat, Args... args) {
    WCHAR sz[128];
    int n = _snwprintf(sz, 128, pszFormat, args...);
    return n < 0 ? WideString(u"<failed>") : WideString(sz, static_cast<size_t>(n));
}

// %s takes wide text here, while %hs and %S take narrow text. Some rows rest on arithmetic: %hd
// keeps the low 16 bits, so 70000 - 65536 = 4464, and %.0f rounds the tie 2.5 to the even 2. %#x
// adds no prefix to zero, and %p prints 16 digits without one.
TEST(WidePrintf, Conversions) {
    struct Case {
        WideString got;
        const char16_t* pszExpected;
    } cases[] = {
        {Format(u"[%s]", u"wide"), u"[wide]"},
        {Format(u"[%ls|%ws]", u"l", u"w"), u"[l|w]"},
        {Format(u"[%hs|%S]", "narrow", "caf\xC3\xA9"), u"[narrow|caf\u00E9]"},
        {Format(u"%s", (const WCHAR*)NULL), u"(null)"},
        {Format(u"%c%c%hc", (int)u'\u00E9', (int)u'x', (int)'y'), u"\u00E9xy"},
        {Format(u"%d %i %d", 42, -7, (int)0x80000000), u"42 -7 -2147483648"},
        {Format(u"%u %u", 3000000000u, 0u), u"3000000000 0"},
        {Format(u"%x %X %#x %#X %#x", 0xbeefu, 0xbeefu, 255u, 255u, 0u), u"beef BEEF 0xff 0XFF 0"},
        {Format(u"%o %#o", 8u, 8u), u"10 010"},
        {Format(u"%ld %lu %lx", (LONG)-5, (ULONG)5, (ULONG)0xffffffffu), u"-5 5 ffffffff"},
        {Format(u"%lld %I64d %I64u %llx", -9000000000LL, 9000000000LL, 18446744073709551615ULL,
                0x123456789aULL),
         u"-9000000000 9000000000 18446744073709551615 123456789a"},
        {Format(u"%zu %Iu", (size_t)12345678901ULL, (size_t)7), u"12345678901 7"},
        {Format(u"%hd %hu", 70000, 70000), u"4464 4464"},
        {Format(u"%p", (void*)0x1234), u"0000000000001234"},
        {Format(u"%.2f %.0f %f", 3.14159, 2.5, 1.0), u"3.14 2 1.000000"},
        {Format(u"%8.3f|%-8.1f|%+.1f|%08.2f", 3.14159, 2.0, 1.0, -1.5), u"   3.142|2.0     |+1.0|-0001.50"},
        {Format(u"%e %.2E", 12345.678, 0.000123), u"1.234568e+04 1.23E-04"},
        {Format(u"%g %g %G", 0.0001, 1e20, 1e-10), u"0.0001 1e+20 1E-10"},
        {Format(u"%%%%%%%% [Filters] %%"), u"%%%% [Filters] %"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, WideString(c.pszExpected));
}

// Width counts the sign and prefix: -42 in %05d is -0042, and 0xab in %#08x has six digits after
// 0x. A '-' flag overrides '0', a negative width taken through * means left-justify, and precision
// 0 prints nothing for the value 0. 2.25 is exact in binary, so one decimal is a true tie and goes
// to the even 2.2.
TEST(WidePrintf, FlagsWidthsAndPrecisions) {
    struct Case {
        WideString got;
        const char16_t* pszExpected;
    } cases[] = {
        {Format(u"[%5d][%-5d][%05d][%+d][% d]", 42, 42, 42, 42, 42), u"[   42][42   ][00042][+42][ 42]"},
        {Format(u"[%05d][%-05d][%5.3d][%.0d]", -42, -42, 7, 0), u"[-0042][-42  ][  007][]"},
        {Format(u"[%08x][%#08x]", 0xabu, 0xabu), u"[000000ab][0x0000ab]"},
        {Format(u"[%6s][%-6s][%.2s][%6.2s]", u"abc", u"abc", u"abc", u"abc"),
         u"[   abc][abc   ][ab][    ab]"},
        {Format(u"[%*d][%-*d][%*d]", 4, 1, 4, 2, -4, 3), u"[   1][2   ][3   ]"},
        {Format(u"[%.*f][%.*s]", 1, 2.25, 2, u"xyz"), u"[2.2][xy]"},
        {Format(u"[%3c]", (int)u'z'), u"[  z]"},
        {Format(u"JIF Line %d in [%s]\r\n     %s\r\n", 18, u".\\DSGraph",
                u"pGraphBuilder->EnumFilters(&pEnum)"),
         u"JIF Line 18 in [.\\DSGraph]\r\n     pGraphBuilder->EnumFilters(&pEnum)\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, WideString(c.pszExpected));
}

// The array has no zero at its end, so the formatter must stop after 3 units without looking for a
// terminator.
TEST(WidePrintf, PrecisionBoundsHowFarTextIsRead) {
    WCHAR unterminated[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(Format(u"%.3s", unterminated), WideString(u"abc"));
}

TEST(WidePrintf, CountRulesFollowTheMicrosoftCrt) {
    WCHAR sz[8];
    // Refills the buffer before a call so that text left by the previous one cannot pass for new
    // output.
    auto fill = [&] {
        for (WCHAR& c : sz) c = u'#';
    };
    fill();
    EXPECT_EQ(_snwprintf(sz, 8, u"%s", u"abc"), 3);  // fits: terminated
    EXPECT_EQ(WideString(sz), WideString(u"abc"));
    fill();
    // Six units are compared although the count is 5: the sixth must still be '#', which shows
    // that no terminator was added.
    EXPECT_EQ(_snwprintf(sz, 5, u"%s", u"abcde"), 5);  // exactly count: no terminator
    EXPECT_EQ(WideString(sz, 6), WideString(u"abcde#"));
    fill();
    // The full text "abcde12" needs 7 units. The first 5 are still stored, but the return is -1
    // and not the needed length.
    EXPECT_EQ(_snwprintf(sz, 5, u"%s%d", u"abcde", 12), -1);  // too long: count units, no terminator
    EXPECT_EQ(WideString(sz, 6), WideString(u"abcde#"));
    // Nothing is written in this form; "123-ab" is 3 + 1 + 2 = 6 units.
    EXPECT_EQ(_snwprintf(NULL, 0, u"%d-%s", 123, u"ab"), 6) << "NULL and 0 ask for the length";
    EXPECT_EQ(_snwprintf(sz, 8, u"%n", (int*)NULL), -1) << "%n is refused";
    EXPECT_EQ(_snwprintf(sz, 8, u"abc%"), -1) << "a conversion cut off by the end";
    EXPECT_EQ(_snwprintf(sz, 8, NULL), -1);
}

// Turns variable arguments into the va_list that vswprintf_s16 takes. The result is kept in n
// because va_end has to run before the return.
int SafeFormat(WCHAR* psz, size_t cch, const WCHAR* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    int n = vswprintf_s16(psz, cch, pszFormat, args);
    va_end(args);
    return n;
}

// Here the size includes the terminator, so 6 units hold at most 5 of text. A longer text is cut
// to 5 units and terminated, yet still returns -1. An empty format returns 0 and stores just the
// terminator.
TEST(WidePrintf, SafeVariantAlwaysTerminates) {
    WCHAR sz[6];
    EXPECT_EQ(SafeFormat(sz, 6, u"%s", u"abcde"), 5);
    EXPECT_EQ(WideString(sz), WideString(u"abcde"));
    EXPECT_EQ(SafeFormat(sz, 6, u"%s", u"abcdef"), -1);
    EXPECT_EQ(WideString(sz), WideString(u"abcde"));
    EXPECT_EQ(SafeFormat(sz, 6, u""), 0);
    EXPECT_EQ(sz[0], 0);
}

// The text is far longer than the buffer, so the stored part is compared by count, there being no
// terminator after a cut. The length query must still count everything: 3000 + 1 = 3001.
TEST(WidePrintf, LongOutputIsCountedPastTheBuffer) {
    WideString longText(3000, u'x');
    WCHAR sz[1024];
    EXPECT_EQ(_snwprintf(sz, 1023, u"%s", longText.c_str()), -1);
    EXPECT_EQ(WideString(sz, 1023), longText.substr(0, 1023));
    EXPECT_EQ(_snwprintf(NULL, 0, u"%s!", longText.c_str()), 3001);
}

}  // namespace
