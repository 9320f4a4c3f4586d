// An owning COM interface pointer: one reference, released when the pointer
// goes or is reset. Shared by the module, the decoders, the graph helpers and
// the platform layer.
#pragma once

#include <objbase.h>

#include <utility>

namespace pomrel {

template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    // Takes a reference of its own.
    ComPtr(T* p) : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
    ComPtr(ComPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~ComPtr() { Reset(); }
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }

    void Reset() {
        if (m_p) {
            T* p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }
    // For out-parameters that hand over a reference.
    T** Out() {
        Reset();
        return &m_p;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    // Takes over a reference that the caller owns.
    void Attach(T* p) {
        Reset();
        m_p = p;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T* Detach() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

  private:
    T* m_p = nullptr;
};

// QueryInterface into p, which is empty after any failure (whatever the
// object wrote into the out-parameter). E_POINTER for a NULL object;
// E_NOINTERFACE for a success that gave no pointer.
template <class T, class U>
HRESULT QueryInto(U* pUnk, REFIID riid, ComPtr<T>& p) {
    void* pv = nullptr;
    HRESULT hr = pUnk ? pUnk->QueryInterface(riid, &pv) : E_POINTER;
    if (SUCCEEDED(hr) && pv == nullptr) hr = E_NOINTERFACE;
    p.Attach(SUCCEEDED(hr) ? static_cast<T*>(pv) : nullptr);
    return hr;
}

// QueryInterface into a new ComPtr; empty when the object lacks the interface.
template <class T, class U>
ComPtr<T> QueryAs(U* pUnk, REFIID riid) {
    ComPtr<T> p;
    QueryInto(pUnk, riid, p);
    return p;
}

}  // namespace pomrel
