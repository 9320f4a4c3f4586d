// GUIDs as text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
#include <objbase.h>

namespace {

const char kHex[] = "0123456789ABCDEF";

// Gives -1 for any character that is not a hex digit, the terminating zero included, which is how
// CLSIDFromString notices a string that ends early.
int HexValue(OLECHAR ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// The 16 bytes of a GUID in the order its text shows them.
void TextOrderBytes(REFGUID g, BYTE ab[16]) {
    // Shifts of 24, 16, 8 and 0 put the high byte first whatever the host's byte order: 0x12345678
    // becomes 12 34 56 78.
    for (int i = 0; i < 4; ++i) ab[i] = (BYTE)(g.Data1 >> (24 - 8 * i));
    ab[4] = (BYTE)(g.Data2 >> 8);
    ab[5] = (BYTE)g.Data2;
    ab[6] = (BYTE)(g.Data3 >> 8);
    ab[7] = (BYTE)g.Data3;
    // Data4 is a byte array already in text order, so it needs no swapping.
    memcpy(ab + 8, g.Data4, 8);
}

// Hyphens follow these byte positions.
bool HyphenAfter(int iByte) { return iByte == 3 || iByte == 5 || iByte == 7 || iByte == 9; }

}  // namespace

extern "C" int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    // The text needs 39 characters: 2 braces, 32 digits, 4 hyphens and the terminator. A smaller
    // buffer is left untouched.
    if (lpsz == NULL || cchMax < CHARS_IN_GUID) return 0;
    BYTE ab[16];
    TextOrderBytes(rguid, ab);
    int n = 0;
    lpsz[n++] = '{';
    for (int i = 0; i < 16; ++i) {
        lpsz[n++] = (OLECHAR)kHex[ab[i] >> 4];
        lpsz[n++] = (OLECHAR)kHex[ab[i] & 0xF];
        if (HyphenAfter(i)) lpsz[n++] = '-';
    }
    lpsz[n++] = '}';
    lpsz[n++] = 0;
    return n;
}

extern "C" HRESULT WINAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (lplpsz == NULL) return E_INVALIDARG;
    *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(CHARS_IN_GUID * sizeof(OLECHAR)));
    if (*lplpsz == NULL) return E_OUTOFMEMORY;
    StringFromGUID2(rclsid, *lplpsz, CHARS_IN_GUID);
    return S_OK;
}

extern "C" HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (pclsid == NULL) return E_INVALIDARG;
    // Cleared before parsing, so that malformed text leaves a zero GUID and not a partly filled
    // one.
    memset(pclsid, 0, sizeof(*pclsid));
    if (lpsz == NULL) return NOERROR;  // documented: a NULL string gives CLSID_NULL
    BYTE ab[16];
    int n = 0;
    if (lpsz[n++] != '{') return CO_E_CLASSSTRING;
    for (int i = 0; i < 16; ++i) {
        const int hi = HexValue(lpsz[n]);
        // The second digit is read only if the first was valid, so the scan never steps past the
        // terminator.
        const int lo = hi < 0 ? -1 : HexValue(lpsz[n + 1]);
        if (lo < 0) return CO_E_CLASSSTRING;
        ab[i] = (BYTE)(hi << 4 | lo);
        n += 2;
        if (HyphenAfter(i) && lpsz[n++] != '-') return CO_E_CLASSSTRING;
    }
    // Text after the closing brace is refused too.
    if (lpsz[n++] != '}' || lpsz[n] != 0) return CO_E_CLASSSTRING;
    pclsid->Data1 = (DWORD)ab[0] << 24 | (DWORD)ab[1] << 16 | (DWORD)ab[2] << 8 | ab[3];
    pclsid->Data2 = (WORD)(ab[4] << 8 | ab[5]);
    pclsid->Data3 = (WORD)(ab[6] << 8 | ab[7]);
    memcpy(pclsid->Data4, ab + 8, 8);
    return NOERROR;
}
