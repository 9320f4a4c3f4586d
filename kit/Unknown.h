// CUnknown: reference counting and QueryInterface for every kit object, with
// COM aggregation. INonDelegatingUnknown is IUnknown under other names: it owns
// the object's lifetime, while the IUnknown methods of every interface go to the
// owner (the aggregating outer object, or the object's own inner unknown).
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>

struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

  protected:
    ~INonDelegatingUnknown() = default;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

class CUnknown : public INonDelegatingUnknown {
  public:
    // pName: debug name (may be NULL). pUnk: the aggregating outer object or NULL.
    CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr = NULL);
    virtual ~CUnknown();
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // The IUnknown every interface of this object delegates to.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    // INonDelegatingUnknown
    // Optional override: answer own IIDs through GetInterface, then call the base.
    // Default: IID_IUnknown gives the non-delegating unknown, anything else E_NOINTERFACE.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    // Deletes the object when the count reaches zero.
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

  protected:
    std::atomic<LONG> m_cRef{0};

  private:
    // The object's own IUnknown when it is not aggregated: forwards to the
    // non-delegating methods, so that the object's identity is this member.
    class CInner : public IUnknown {
      public:
        explicit CInner(CUnknown* pOwner) : m_pOwner(pOwner) {}
        virtual ~CInner() = default;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return m_pOwner->NonDelegatingQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pOwner->NonDelegatingRelease(); }

      private:
        CUnknown* m_pOwner;
    };

    CInner m_Inner;
    const LPUNKNOWN m_pUnknown;
};

// Returns pUnk in *ppv with a reference added; E_POINTER for a NULL ppv.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// Puts the three IUnknown methods, delegating to the owner, into a class that
// derives from CUnknown and from one or more COM interfaces.
#define DECLARE_IUNKNOWN                                                    \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {         \
        return GetOwner()->QueryInterface(riid, ppv);                       \
    }                                                                       \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); } \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
