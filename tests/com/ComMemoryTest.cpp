// The task allocator, BSTRs, VARIANTs and GUID text.
#include <objbase.h>
#include <uuids.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The pointer p takes one block through allocate, grow and free, and the ASSERT after each step
// ends the test before a null pointer could be written through.
TEST(TaskAllocator, AllocReallocFree) {
    BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(16));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 16; ++i) p[i] = (BYTE)i;
    p = static_cast<BYTE*>(CoTaskMemRealloc(p, 4096));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(i, p[i]) << "contents kept across realloc";
    // Index 4095 is the last byte of the 4096 asked for, so this write needs the whole enlarged
    // block.
    p[4095] = 0xAB;
    CoTaskMemFree(p);

    // Zero bytes still give a pointer that can be freed; NULL reallocates as alloc.
    void* pZero = CoTaskMemAlloc(0);
    EXPECT_NE(nullptr, pZero);
    CoTaskMemFree(pZero);
    void* pNew = CoTaskMemRealloc(NULL, 8);
    EXPECT_NE(nullptr, pNew);
    // The null result means success here: pNew was freed by the call and must not be freed again.
    EXPECT_EQ(nullptr, CoTaskMemRealloc(pNew, 0)) << "realloc to zero frees";
    CoTaskMemFree(NULL);

    IMalloc* pMalloc = NULL;
    ASSERT_EQ(S_OK, CoGetMalloc(1, &pMalloc));
    void* pm = pMalloc->Alloc(100);
    ASSERT_NE(nullptr, pm);
    // The allocator may round a request up, so the size is checked as a lower bound.
    EXPECT_GE(pMalloc->GetSize(pm), 100u);
    CoTaskMemFree(pm);  // the same heap as the IMalloc
    pMalloc->Release();
    EXPECT_EQ(E_INVALIDARG, CoGetMalloc(0, &pMalloc));
}

TEST(Bstr, LengthsAndTerminator) {
    BSTR b = SysAllocString(u"Pomrel");
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(6u, SysStringLen(b));
    EXPECT_EQ(12u, SysStringByteLen(b));
    // The length counts only text, so units 0 to 5 hold the six letters and index 6 is the
    // terminator, outside the count.
    EXPECT_EQ(0, b[6]);
    // The documented layout: the byte length sits in the DWORD before the text.
    DWORD dwPrefix = 0;
    memcpy(&dwPrefix, reinterpret_cast<BYTE*>(b) - sizeof(DWORD), sizeof(DWORD));
    EXPECT_EQ(12u, dwPrefix);
    SysFreeString(b);

    // SysAllocString would stop at the zero after 'a'; passing the length 3 keeps 'b' as well.
    const OLECHAR embedded[] = {'a', 0, 'b'};
    b = SysAllocStringLen(embedded, 3);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(3u, SysStringLen(b));
    EXPECT_EQ('b', b[2]);
    EXPECT_EQ(0, b[3]);
    SysFreeString(b);

    // With no source text only the length is defined, so the four units are not compared.
    b = SysAllocStringLen(NULL, 4);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(4u, SysStringLen(b));
    SysFreeString(b);

    EXPECT_EQ(nullptr, SysAllocString(NULL));
    EXPECT_EQ(0u, SysStringLen(NULL));
    SysFreeString(NULL);
}

TEST(Variant, ClearReleasesWhatItOwns) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(VT_EMPTY, v.vt);
    // VariantClear picks its cleanup from vt, so the tag has to match the union member in use. The
    // string belongs to the variant from here on and gets no SysFreeString.
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"text");
    EXPECT_EQ(S_OK, VariantClear(&v));
    EXPECT_EQ(VT_EMPTY, v.vt);
    v.vt = VT_I4;
    v.lVal = 5;
    EXPECT_EQ(S_OK, VariantClear(&v));
    EXPECT_EQ(E_INVALIDARG, VariantClear(NULL));
}

// The text is 32 digits, 4 hyphens and 2 braces, 38 units, and the terminator makes 39. The
// returned count includes that terminator, which is why it equals the buffer size.
std::u16string GuidText(REFGUID g) {
    OLECHAR sz[CHARS_IN_GUID];
    EXPECT_EQ(CHARS_IN_GUID, StringFromGUID2(g, sz, CHARS_IN_GUID));
    return std::u16string(sz);
}

TEST(GuidText, FormatsParsesAndRejects) {
    EXPECT_EQ(u"{00000000-0000-0000-0000-000000000000}", GuidText(GUID_NULL));
    EXPECT_EQ(u"{E436EBB3-524F-11CE-9F53-0020AF0BA770}", GuidText(CLSID_FilterGraph));
    EXPECT_EQ(u"{32315659-0000-0010-8000-00AA00389B71}", GuidText(MEDIASUBTYPE_YV12));

    OLECHAR szSmall[CHARS_IN_GUID - 1];
    // One unit too few leaves no room for the terminator, and the call reports 0 instead of
    // cutting the text short.
    EXPECT_EQ(0, StringFromGUID2(CLSID_FilterGraph, szSmall, CHARS_IN_GUID - 1));

    CLSID clsid{};
    EXPECT_EQ(S_OK, CLSIDFromString(u"{e436ebb3-524f-11ce-9f53-0020af0ba770}", &clsid));
    EXPECT_TRUE(clsid == CLSID_FilterGraph);

    LPOLESTR psz = NULL;
    // The callee allocates this string with the task allocator, so the caller frees it with
    // CoTaskMemFree.
    ASSERT_EQ(S_OK, StringFromCLSID(MEDIASUBTYPE_RGB24, &psz));
    EXPECT_EQ(S_OK, CLSIDFromString(psz, &clsid));
    EXPECT_TRUE(clsid == MEDIASUBTYPE_RGB24);
    CoTaskMemFree(psz);

    // After the first entry, each string breaks one rule: no braces, a digit short, no closing
    // brace, a trailing character, a wrong separator, a digit outside hexadecimal.
    const char16_t* bad[] = {
        u"",
        u"E436EBB3-524F-11CE-9F53-0020AF0BA770",
        u"{E436EBB3-524F-11CE-9F53-0020AF0BA77}",
        u"{E436EBB3-524F-11CE-9F53-0020AF0BA770",
        u"{E436EBB3-524F-11CE-9F53-0020AF0BA770}x",
        u"{E436EBB3+524F-11CE-9F53-0020AF0BA770}",
        u"{G436EBB3-524F-11CE-9F53-0020AF0BA770}",
    };
    for (const char16_t* psz2 : bad) EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(psz2, &clsid));
}

}  // namespace
