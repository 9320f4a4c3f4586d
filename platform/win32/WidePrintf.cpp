// UTF-16 printf with the Microsoft CRT's wide conventions.
//
// Integers and text are formatted here; the digits of floating-point numbers
// come from the C library's snprintf, which is given the same flags, width and
// precision. The 'l' prefix means 32 bits, as a Windows long does.
#include "LayerInternal.h"

#include <stdio.h>

#include <string>

// Formats UTF-16 text with printf directives, for two bounded functions and a variadic front that
// differ in how they end the buffer and report a cut. Each entry point goes through FormatCounted,
// which runs Format over the format string. Format parses a directive into flags, width, precision
// and size, takes the arguments it needs and passes the value to FormatInteger, FormatText or
// FormatFloat. The result ends in an Output, which stores what fits but counts everything, so one
// pass yields both the cut text and the full length. None of the helpers writes a terminator; that
// is left to the entry points.
POMREL_LAYER_NAMESPACE_BEGIN

namespace {

// Collects output, counting every unit even past the buffer's end.
class Output {
  public:
    // pBuffer may be null only with a limit of 0: Put then counts without touching it.
    Output(char16_t* pBuffer, size_t cchLimit) : m_pBuffer(pBuffer), m_cchLimit(cchLimit) {}

    // The count goes up even when the unit is dropped, so callers detect a cut by comparing
    // Count() with their limit.
    void Put(char16_t c) {
        if (m_cch < m_cchLimit) m_pBuffer[m_cch] = c;
        ++m_cch;
    }
    void Put(char16_t c, size_t n) {
        for (size_t i = 0; i < n; ++i) Put(c);
    }
    void Put(const char16_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) Put(p[i]);
    }
    size_t Count() const { return m_cch; }

  private:
    char16_t* m_pBuffer;
    size_t m_cchLimit;
    // Units produced so far, not units stored: it may exceed m_cchLimit.
    size_t m_cch = 0;
};

// One parsed conversion without its size prefix. nWidth is never negative: a negative '*' argument
// is turned into bLeft and a positive width.
struct Directive {
    bool bLeft = false, bPlus = false, bSpace = false, bAlternate = false, bZero = false;
    int nWidth = 0;
    int nPrecision = -1;  // -1: none given
};

// How wide an integer argument is. Short and Char arrive promoted to int and are narrowed after
// reading; Default and Long32 are both read as 32 bits; Pointer follows the target's pointer size.
enum class Size { Default, Short, Char, Long32, Long64, Pointer };

// Pads a body of text to the field width: spaces on the left or right; zeros
// go between the sign/prefix and the digits.
void Emit(Output& out, const Directive& directive, const std::u16string& prefix, const std::u16string& body,
          bool bZeroPad) {
    size_t cch = prefix.size() + body.size();
    // The comparison comes first because the subtraction is unsigned and would wrap for a body
    // longer than the field. For "%08d" with -42, prefix and body take 3 units, so 5 zeros follow
    // the sign: "-0000042".
    size_t cchPad =
        directive.nWidth > 0 && static_cast<size_t>(directive.nWidth) > cch ? directive.nWidth - cch : 0;
    if (!directive.bLeft && !bZeroPad) out.Put(u' ', cchPad);
    out.Put(prefix.data(), prefix.size());
    if (!directive.bLeft && bZeroPad) out.Put(u'0', cchPad);
    out.Put(body.data(), body.size());
    if (directive.bLeft) out.Put(u' ', cchPad);
}

// Takes the sign apart from the magnitude, so that the same digit loop serves signed and unsigned
// values. The sign flags count only for 'd' and 'i'.
void FormatInteger(Output& out, const Directive& directive, char conversion, uint64_t magnitude,
                   bool bNegative) {
    unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
    const char* pszDigits = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string digits;
    // Digits come out lowest first and are inserted at the front. Zero leaves the string empty,
    // and the minimum below decides what is shown.
    for (uint64_t v = magnitude; v != 0; v /= base) digits.insert(digits.begin(), pszDigits[v % base]);
    // Without a precision at least one digit is shown, so 0 gives "0"; with precision 0 the value
    // 0 gives no digits at all. "%.5d" with 42 gives "00042".
    size_t cchMin = directive.nPrecision >= 0 ? static_cast<size_t>(directive.nPrecision) : 1;
    if (digits.size() < cchMin) digits.insert(0, cchMin - digits.size(), u'0');

    std::u16string prefix;
    bool bSigned = conversion == 'd' || conversion == 'i';
    if (bSigned) {
        if (bNegative)
            prefix = u"-";
        else if (directive.bPlus)
            prefix = u"+";
        else if (directive.bSpace)
            prefix = u" ";
    }
    if (directive.bAlternate && magnitude != 0) {
        if (conversion == 'x') prefix = u"0x";
        if (conversion == 'X') prefix = u"0X";
        // The octal mark is a leading zero digit, not a prefix, and is added only if the precision
        // has not supplied one: 8 gives "010" for "%#o" and stays "0010" for "%#.4o".
        if (conversion == 'o' && digits[0] != u'0') digits.insert(digits.begin(), u'0');
    }
    // The zero flag gives way to left alignment and to an explicit precision: "%08.3d" with 42
    // gives five spaces and then "042".
    Emit(out, directive, prefix, digits, directive.bZero && !directive.bLeft && directive.nPrecision < 0);
}

// Precision is a maximum here, counted in UTF-16 units. Padding is always spaces, whatever the
// zero flag says.
void FormatText(Output& out, const Directive& directive, const std::u16string& text) {
    size_t cch = text.size();
    if (directive.nPrecision >= 0 && static_cast<size_t>(directive.nPrecision) < cch)
        cch = directive.nPrecision;
    Emit(out, directive, std::u16string(), text.substr(0, cch), false);
}

// Rebuilds the directive as a narrow format, such as "%-+*.*f", and lets snprintf do the sign,
// digits and padding; Emit is not used, as the field width is already applied.
void FormatFloat(Output& out, const Directive& directive, char conversion, double value) {
    // The longest format built is 11 characters with its terminator: '%', five flags, "*.*", the
    // conversion and the zero.
    char szFormat[32];
    char* p = szFormat;
    *p++ = '%';
    if (directive.bLeft) *p++ = '-';
    if (directive.bPlus) *p++ = '+';
    if (directive.bSpace) *p++ = ' ';
    if (directive.bAlternate) *p++ = '#';
    if (directive.bZero) *p++ = '0';
    *p++ = '*';
    *p++ = '.';
    *p++ = '*';
    *p++ = conversion;
    *p = 0;
    int nPrecision = directive.nPrecision >= 0 ? directive.nPrecision : 6;
    char szSmall[128];
    int cb = snprintf(szSmall, sizeof(szSmall), szFormat, directive.nWidth, nPrecision, value);
    if (cb < 0) return;
    std::string digits;
    // snprintf returns the length without the terminator, so 127 characters still fit szSmall and
    // 128 do not. The longer case formats again into a string of the exact size, with one extra
    // place for the terminator, which is then trimmed off.
    if (static_cast<size_t>(cb) < sizeof(szSmall)) {
        digits.assign(szSmall, static_cast<size_t>(cb));
    } else {
        digits.resize(static_cast<size_t>(cb) + 1);
        snprintf(&digits[0], digits.size(), szFormat, directive.nWidth, nPrecision, value);
        digits.resize(static_cast<size_t>(cb));
    }
    for (char c : digits) out.Put(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Formats into out; false on a malformed or unsupported conversion.
bool Format(Output& out, const char16_t* pFormat, va_list* pArgs) {
    // Arguments are consumed strictly in the order width, precision, value. A false return leaves
    // the output of the earlier part of the format in out.
    for (const char16_t* p = pFormat; *p != 0; ++p) {
        if (*p != u'%') {
            out.Put(*p);
            continue;
        }
        ++p;
        // Only a directly doubled sign is a literal percent; with flags or a width between them,
        // as in "%5%", the conversion is rejected.
        if (*p == u'%') {
            out.Put(u'%');
            continue;
        }
        Directive directive;
        // Flags may come in any order and be repeated. A leading 0 is taken here, so "%08d" means
        // the zero flag and width 8.
        for (;; ++p) {
            if (*p == u'-')
                directive.bLeft = true;
            else if (*p == u'+')
                directive.bPlus = true;
            else if (*p == u' ')
                directive.bSpace = true;
            else if (*p == u'#')
                directive.bAlternate = true;
            else if (*p == u'0')
                directive.bZero = true;
            else
                break;
        }
        if (*p == u'*') {
            int n = va_arg(*pArgs, int);
            if (n < 0) {  // a negative width means left-justified
                directive.bLeft = true;
                // INT32_MIN has no positive counterpart in an int, so negating it would overflow;
                // the largest width stands in.
                n = n == INT32_MIN ? INT32_MAX : -n;
            }
            directive.nWidth = n;
            ++p;
        } else {
            for (; IsDigit(*p); ++p) {
                // Checked before the multiplication so that the int cannot overflow: the largest
                // value let through is 100000000, which becomes at most 1000000009.
                if (directive.nWidth > 100000000) return false;
                directive.nWidth = directive.nWidth * 10 + (*p - u'0');
            }
        }
        if (*p == u'.') {
            ++p;
            // A dot without digits means precision 0, not "none given".
            directive.nPrecision = 0;
            if (*p == u'*') {
                int n = va_arg(*pArgs, int);
                directive.nPrecision = n < 0 ? -1 : n;  // a negative precision counts as none
                ++p;
            } else {
                for (; IsDigit(*p); ++p) {
                    if (directive.nPrecision > 100000000) return false;
                    directive.nPrecision = directive.nPrecision * 10 + (*p - u'0');
                }
            }
        }
        // Size selects the integer's width, while bNarrow and bWide select the character type for
        // c, C, s and S. 'h' and 'l' set both, since the conversion is not known yet.
        Size size = Size::Default;
        bool bNarrow = false, bWide = false;
        if (*p == u'h') {
            ++p;
            size = Size::Short;
            bNarrow = true;
            if (*p == u'h') {
                ++p;
                size = Size::Char;
            }
        } else if (*p == u'l') {
            ++p;
            size = Size::Long32;
            bWide = true;
            if (*p == u'l') {
                ++p;
                size = Size::Long64;
            }
        } else if (*p == u'w') {
            ++p;
            bWide = true;
        } else if (*p == u'L' || *p == u'j') {
            ++p;
            size = Size::Long64;  // L on a floating conversion: long double is double
        } else if (*p == u'z' || *p == u't') {
            ++p;
            size = Size::Pointer;
        } else if (*p == u'I') {
            // The second character is read only if the first one matched, so the lookahead never
            // passes the format's terminator. A plain I, as in "%Id", means pointer size.
            if (p[1] == u'6' && p[2] == u'4') {
                p += 3;
                size = Size::Long64;
            } else if (p[1] == u'3' && p[2] == u'2') {
                p += 3;
                size = Size::Long32;
            } else {
                ++p;
                size = Size::Pointer;
            }
        }

        char16_t conversion = *p;
        switch (conversion) {
            case u'd':
            case u'i': {
                int64_t v;
                if (size == Size::Long64)
                    v = va_arg(*pArgs, long long);
                else if (size == Size::Pointer)
                    v = va_arg(*pArgs, ptrdiff_t);
                else
                    v = va_arg(*pArgs, int);
                // Narrowing keeps the low bits and their sign: "%hd" with 65535 prints -1, and
                // "%hhd" with 200 prints -56.
                if (size == Size::Short) v = static_cast<int16_t>(v);
                if (size == Size::Char) v = static_cast<int8_t>(v);
                // Negated as unsigned, because the lowest int64_t has no positive counterpart; it
                // gives 9223372036854775808 here.
                uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                FormatInteger(out, directive, 'd', magnitude, v < 0);
                break;
            }
            case u'u':
            case u'x':
            case u'X':
            case u'o': {
                uint64_t v;
                if (size == Size::Long64)
                    v = va_arg(*pArgs, unsigned long long);
                else if (size == Size::Pointer)
                    v = va_arg(*pArgs, size_t);
                else
                    v = va_arg(*pArgs, unsigned int);
                // Drops the sign extension of a promoted argument: "%hx" with -1 prints ffff.
                if (size == Size::Short) v = static_cast<uint16_t>(v);
                if (size == Size::Char) v = static_cast<uint8_t>(v);
                FormatInteger(out, directive, static_cast<char>(conversion), v, false);
                break;
            }
            case u'p': {
                // As the Microsoft CRT: upper-case hex, all digits of the pointer's width.
                Directive pointer = directive;
                // 8 digits for 4-byte pointers, 16 for 8-byte ones, so a null pointer prints as
                // all zeros. The precision also turns off the zero flag; a larger width pads with
                // spaces.
                pointer.nPrecision = static_cast<int>(2 * sizeof(void*));
                pointer.bAlternate = false;
                FormatInteger(out, pointer, 'X', reinterpret_cast<uintptr_t>(va_arg(*pArgs, void*)), false);
                break;
            }
            case u'c':
            case u'C': {
                int v = va_arg(*pArgs, int);
                // %c is a UTF-16 unit; %hc and %C a narrow character.
                char16_t c = (bNarrow || (conversion == u'C' && !bWide)) ? static_cast<unsigned char>(v)
                                                                         : static_cast<char16_t>(v);
                Directive character = directive;
                // Precision does not apply to a single character; left in place, "%.0c" would
                // print nothing.
                character.nPrecision = -1;
                FormatText(out, character, std::u16string(1, c));
                break;
            }
            case u's':
            case u'S': {
                // An explicit prefix wins over the letter's case: %s, %ls, %ws and %lS take
                // UTF-16, while %S, %hs and %hS take narrow text.
                bool bNarrowText = bNarrow || (conversion == u'S' && !bWide);
                std::u16string text;
                if (bNarrowText) {
                    const char* psz = va_arg(*pArgs, const char*);
                    if (psz == nullptr) psz = "(null)";
                    // Narrow text is UTF-8, the layer's narrow charset.
                    Utf8ToUtf16(psz, strlen(psz), false, text);
                } else {
                    const char16_t* psz = va_arg(*pArgs, const char16_t*);
                    if (psz == nullptr) psz = u"(null)";
                    size_t cch = 0;
                    // Read no further than the precision allows: the text need not end.
                    while ((directive.nPrecision < 0 || cch < static_cast<size_t>(directive.nPrecision)) &&
                           psz[cch] != 0)
                        ++cch;
                    text.assign(psz, cch);
                }
                FormatText(out, directive, text);
                break;
            }
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G':
            case u'a':
            case u'A':
                // A float passed through "..." arrives as a double, so one read serves all of
                // these conversions.
                FormatFloat(out, directive, static_cast<char>(conversion), va_arg(*pArgs, double));
                break;
            default:
                // Includes %n, which the CRT refuses by default, and a format
                // that ends inside a conversion.
                return false;
        }
    }
    return true;
}

// Shared core: formats into at most cchLimit units; returns the full length,
// or -1 on a bad format.
long long FormatCounted(char16_t* pBuffer, size_t cchLimit, const char16_t* pFormat, va_list args) {
    if (pFormat == nullptr) return -1;
    va_list copy;
    // Format needs a pointer to the list, to advance it across its reads. On some targets va_list
    // is an array type, and a parameter of it decays to a pointer, so &args would have the wrong
    // type; the local copy has the right one. The caller's list is also left where it was.
    va_copy(copy, args);
    Output out(pBuffer, cchLimit);
    bool bOk = Format(out, pFormat, &copy);
    va_end(copy);
    return bOk ? static_cast<long long>(out.Count()) : -1;
}

}  // namespace

POMREL_LAYER_NAMESPACE_END

using namespace pomrel_win32;

extern "C" {

// Returns the length, or -1 if the text was cut or the format was bad. A text that exactly fills
// the buffer is a success without a terminator: "hello" with count 5 returns 5, with count 6 it is
// also terminated, and with count 4 it returns -1.
int _vsnwprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args) {
    if (buffer == nullptr && count != 0) return -1;
    long long cch = FormatCounted(buffer, count, format, args);
    if (cch < 0) return -1;
    // NULL and 0: the length that would be written.
    if (buffer == nullptr) return cch > INT32_MAX ? -1 : static_cast<int>(cch);
    if (static_cast<size_t>(cch) > count || cch > INT32_MAX) return -1;  // count units written, no terminator
    if (static_cast<size_t>(cch) < count) buffer[cch] = 0;
    return static_cast<int>(cch);
}

// Has the same results as _vsnwprintf, including the unterminated exact fit.
int _snwprintf(char16_t* buffer, size_t count, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

// Unlike _vsnwprintf, terminates the buffer on every path past the argument check, and has no mode
// that only measures. One unit is held back for the terminator: "hello" with count 6 returns 5,
// while with count 5 it leaves "hell" and returns -1.
int vswprintf_s16(char16_t* buffer, size_t count, const char16_t* format, va_list args) {
    if (buffer == nullptr || count == 0) return -1;
    long long cch = FormatCounted(buffer, count - 1, format, args);
    if (cch < 0) {
        // Format may have stored text before it met the bad conversion; this leaves the caller an
        // empty string instead.
        buffer[0] = 0;
        return -1;
    }
    if (static_cast<size_t>(cch) > count - 1 || cch > INT32_MAX) {
        buffer[count - 1] = 0;  // cut, and terminated
        return -1;
    }
    buffer[cch] = 0;
    return static_cast<int>(cch);
}

}  // extern "C"
