// The task allocator and automation strings and variants.
#include <objbase.h>

#include <malloc.h>
#include <stdlib.h>

// ---------------------------------------------------------------------------
// Task allocator: the C heap, so that memory from either side of a module
// boundary can be freed on the other.
// ---------------------------------------------------------------------------
extern "C" LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) {
    // A zero-sized request still yields a distinct valid pointer.
    return malloc(cb != 0 ? cb : 1);
}

extern "C" LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    if (pv == NULL) return CoTaskMemAlloc(cb);
    if (cb == 0) {
        free(pv);
        return NULL;
    }
    return realloc(pv, cb);
}

extern "C" void WINAPI CoTaskMemFree(LPVOID pv) { free(pv); }

namespace {

// The process task allocator behind CoGetMalloc; static, so not counted as a
// live object and never freed.
class CTaskMalloc final : public IMalloc {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == NULL) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMalloc)) {
            *ppv = static_cast<IMalloc*>(this);
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    void* STDMETHODCALLTYPE Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
    void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) override { return CoTaskMemRealloc(pv, cb); }
    void STDMETHODCALLTYPE Free(void* pv) override { CoTaskMemFree(pv); }
    SIZE_T STDMETHODCALLTYPE GetSize(void* pv) override {
        return pv != NULL ? malloc_usable_size(pv) : (SIZE_T)-1;
    }
    int STDMETHODCALLTYPE DidAlloc(void* pv) override { return pv != NULL ? -1 : 0; }  // -1: cannot tell
    void STDMETHODCALLTYPE HeapMinimize() override {}
};

CTaskMalloc g_taskMalloc;

}  // namespace

extern "C" HRESULT WINAPI CoGetMalloc(DWORD dwMemContext, LPMALLOC* ppMalloc) {
    if (ppMalloc == NULL) return E_POINTER;
    *ppMalloc = NULL;
    if (dwMemContext != 1)  // MEMCTX_TASK, the only context there is
        return E_INVALIDARG;
    *ppMalloc = &g_taskMalloc;
    return S_OK;
}

// ---------------------------------------------------------------------------
// BSTR: [DWORD pad][DWORD byte length][text][0]. The pad keeps the text
// 8-byte aligned; the length sits right before the text as documented.
// ---------------------------------------------------------------------------
namespace {

const SIZE_T kBstrPrefix = 2 * sizeof(DWORD);

BSTR AllocBstrBytes(const BYTE* pbText, UINT cb) {
    BYTE* pBlock = static_cast<BYTE*>(malloc(kBstrPrefix + (SIZE_T)cb + sizeof(OLECHAR) + 1));
    if (pBlock == NULL) return NULL;
    const DWORD dwLen = cb;
    memcpy(pBlock + sizeof(DWORD), &dwLen, sizeof(dwLen));
    BYTE* pText = pBlock + kBstrPrefix;
    if (pbText != NULL)
        memcpy(pText, pbText, cb);
    else
        memset(pText, 0, cb);
    // Two zero bytes after the text, plus one for an odd byte length.
    memset(pText + cb, 0, sizeof(OLECHAR) + 1);
    return reinterpret_cast<BSTR>(pText);
}

}  // namespace

extern "C" BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    if (ui > (0xFFFFFFFFu - 16) / sizeof(OLECHAR)) return NULL;
    return AllocBstrBytes(reinterpret_cast<const BYTE*>(strIn), ui * (UINT)sizeof(OLECHAR));
}

extern "C" BSTR WINAPI SysAllocString(const OLECHAR* psz) {
    if (psz == NULL) return NULL;
    UINT cch = 0;
    while (psz[cch] != 0) ++cch;
    return SysAllocStringLen(psz, cch);
}

extern "C" void WINAPI SysFreeString(BSTR bstrString) {
    if (bstrString != NULL) free(reinterpret_cast<BYTE*>(bstrString) - kBstrPrefix);
}

extern "C" UINT WINAPI SysStringByteLen(BSTR bstr) {
    if (bstr == NULL) return 0;
    DWORD dwLen;
    memcpy(&dwLen, reinterpret_cast<BYTE*>(bstr) - sizeof(DWORD), sizeof(dwLen));
    return dwLen;
}

extern "C" UINT WINAPI SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / (UINT)sizeof(OLECHAR); }

// ---------------------------------------------------------------------------
// VARIANT
// ---------------------------------------------------------------------------
extern "C" void WINAPI VariantInit(VARIANTARG* pvarg) {
    if (pvarg == NULL) return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

extern "C" HRESULT WINAPI VariantClear(VARIANTARG* pvarg) {
    if (pvarg == NULL) return E_INVALIDARG;
    switch (pvarg->vt) {
        case VT_BSTR:
            SysFreeString(pvarg->bstrVal);
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (pvarg->punkVal != NULL) pvarg->punkVal->Release();
            break;
        default:
            // By-reference and plain values own nothing; arrays are not supported.
            if ((pvarg->vt & VT_ARRAY) != 0 && (pvarg->vt & VT_BYREF) == 0) return DISP_E_BADVARTYPE;
            break;
    }
    pvarg->vt = VT_EMPTY;
    return S_OK;
}
