// A minimal owning interface pointer for the graph manager's own code.
#pragma once

#include <objbase.h>

#include <utility>

namespace pomrel {

template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(T* p)
        : m_p(p)  // takes a new reference
    {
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

// QueryInterface into a ComPtr; empty when the object lacks the interface.
template <class T, class U>
ComPtr<T> QueryAs(U* pUnk, REFIID riid) {
    ComPtr<T> p;
    if (pUnk) pUnk->QueryInterface(riid, p.OutVoid());
    return p;
}

}  // namespace pomrel
