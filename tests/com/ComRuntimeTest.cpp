// Apartments and the class registry behind CoCreateInstance.
#include <objbase.h>
#include <strmif.h>
#include <pomrel_layer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// {6F1C0A52-3B4D-4E8A-9C21-5D7E8F900001}, a class ID for the tests only.
const CLSID CLSID_TestObject = {0x6f1c0a52, 0x3b4d, 0x4e8a, {0x9c, 0x21, 0x5d, 0x7e, 0x8f, 0x90, 0x00, 0x01}};
// Only the last byte differs from CLSID_TestObject, 0x02 against 0x01, so a lookup has to compare
// the whole identifier. The threaded test overwrites that byte to make one class ID for each
// thread.
const CLSID CLSID_Unregistered = {
    0x6f1c0a52, 0x3b4d, 0x4e8a, {0x9c, 0x21, 0x5d, 0x7e, 0x8f, 0x90, 0x00, 0x02}};

// An object answering IUnknown and IPersist, counted like every layer object.
class CTestObject final : public IPersist {
  public:
    // Constructor and destructor move the live count by one each way, which lets the tests find a
    // leaked object by comparing two readings of the count.
    CTestObject() { PomrelTrackComObject(+1); }
    ~CTestObject() { PomrelTrackComObject(-1); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPersist)) {
            *ppv = static_cast<IPersist*>(this);
            // The pointer handed out carries its own reference, which the caller must release. On
            // the failing path the output is set to NULL and no reference is added.
            AddRef();
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)++m_cRef; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result is kept in a local because the member no longer exists after the delete. The
        // atomic decrement lets just one caller see zero, so the object is deleted once.
        const LONG c = --m_cRef;
        if (c == 0) delete this;
        return (ULONG)c;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClsid) override {
        *pClsid = CLSID_TestObject;
        return S_OK;
    }

  private:
    // The count starts at zero, not one, so whoever creates the object must call AddRef before
    // anything can call Release.
    std::atomic<LONG> m_cRef{0};
};

// The class object the fixture registers. It follows the same counting rules as CTestObject and
// adds to the same live count, so a factory kept alive by a forgotten registration shows up as a
// leak too.
class CTestFactory final : public IClassFactory {
  public:
    CTestFactory() { PomrelTrackComObject(+1); }
    ~CTestFactory() { PomrelTrackComObject(-1); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)++m_cRef; }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG c = --m_cRef;
        if (c == 0) delete this;
        return (ULONG)c;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
        // The call is recorded before the aggregation check, so refused requests count as well.
        // The aggregation test relies on this to tell whether a request got as far as the factory.
        ++m_cCreateCalls;
        m_pLastOuter = pUnkOuter;
        *ppv = NULL;
        if (pUnkOuter != NULL) return CLASS_E_NOAGGREGATION;  // this class does not aggregate
        CTestObject* pObj = new CTestObject;
        // This temporary reference keeps the object alive through QueryInterface. On success the
        // count goes 1, 2, then back to 1 after Release, and the caller owns that one. If the
        // interface is missing it goes from 1 to 0, and Release deletes the object.
        pObj->AddRef();
        const HRESULT hr = pObj->QueryInterface(riid, ppv);
        pObj->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    std::atomic<int> m_cCreateCalls{0};
    // Kept for comparison as an address; no reference is taken on the outer object.
    IUnknown* m_pLastOuter = NULL;

  private:
    std::atomic<LONG> m_cRef{0};
};

// COM initialised on the test's thread and one registered class.
class ComRegistryTest : public ::testing::Test {
  protected:
    // The live count is read before the factory exists, so TearDown can expect exactly the same
    // number once everything has been released.
    void SetUp() override {
        m_lLiveAtStart = PomrelLiveComObjects();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
        m_pFactory = new CTestFactory;
        // This is the fixture's own reference, separate from the one the registry takes. It keeps
        // m_pFactory usable after a test revokes the class.
        m_pFactory->AddRef();
        ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_TestObject, m_pFactory, CLSCTX_INPROC_SERVER,
                                              REGCLS_MULTIPLEUSE, &m_dwCookie));
        EXPECT_NE(0u, m_dwCookie);
    }
    void TearDown() override {
        // A zero cookie means there is no registration left to revoke, as when a test has revoked
        // it and cleared the member.
        if (m_dwCookie != 0) EXPECT_EQ(S_OK, CoRevokeClassObject(m_dwCookie));
        m_pFactory->Release();
        CoUninitialize();
        // The factory is a counted object too, so this comparison holds only after both the
        // registry's and the fixture's references are gone.
        EXPECT_EQ(m_lLiveAtStart, PomrelLiveComObjects()) << "a COM object was leaked";
    }

    LONG m_lLiveAtStart = 0;
    CTestFactory* m_pFactory = NULL;
    DWORD m_dwCookie = 0;
};

TEST_F(ComRegistryTest, CreatesThroughRegisteredFactoryAndCountsObjects) {
    // Read after SetUp, so the registered factory is already included and only the new object
    // changes the number.
    const LONG lBefore = PomrelLiveComObjects();
    IPersist* pPersist = NULL;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TestObject, NULL, CLSCTX_INPROC_SERVER, IID_IPersist,
                                     (void**)&pPersist));
    ASSERT_NE(nullptr, pPersist);
    EXPECT_EQ(lBefore + 1, PomrelLiveComObjects());
    CLSID clsid{};
    EXPECT_EQ(S_OK, pPersist->GetClassID(&clsid));
    EXPECT_TRUE(clsid == CLSID_TestObject);

    // The caller owns exactly one reference.
    EXPECT_EQ(2u, pPersist->AddRef());
    EXPECT_EQ(1u, pPersist->Release());
    // This drops the last reference and deletes the object, so pPersist must not be used
    // afterwards.
    EXPECT_EQ(0u, pPersist->Release());
    EXPECT_EQ(lBefore, PomrelLiveComObjects());
}

TEST_F(ComRegistryTest, InterfaceTheObjectLacksFailsWithNull) {
    // A non-null starting value makes the later null check meaningful: it passes only if the
    // failing call wrote to the output.
    void* pv = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(E_NOINTERFACE,
              CoCreateInstance(CLSID_TestObject, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &pv));
    EXPECT_EQ(nullptr, pv);
}

TEST_F(ComRegistryTest, UnknownClassAndOtherContextsAreNotRegistered) {
    void* pv = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(CLSID_Unregistered, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
    EXPECT_EQ(nullptr, pv);
    // Only in-process servers exist here.
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(CLSID_TestObject, NULL, CLSCTX_LOCAL_SERVER, IID_IUnknown, &pv));
    // With no place to store the result, the call reports the bad pointer even though the class is
    // registered.
    EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_TestObject, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, NULL));
}

TEST_F(ComRegistryTest, RevokedClassIsGoneAndItsFactoryReleased) {
    const LONG lBefore = PomrelLiveComObjects();
    ASSERT_EQ(S_OK, CoRevokeClassObject(m_dwCookie));
    // A cookie is good for one revoke; the second attempt is an error, not a silent success.
    EXPECT_EQ(CO_E_OBJNOTREG, CoRevokeClassObject(m_dwCookie));
    const DWORD dwCookie = m_dwCookie;
    // Cleared so that TearDown does not revoke the dead cookie if an assertion ends the test
    // before the class is registered again.
    m_dwCookie = 0;
    void* pv = NULL;
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(CLSID_TestObject, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
    // The registry's reference is gone: ours is the only one.
    EXPECT_EQ(2u, m_pFactory->AddRef());
    EXPECT_EQ(1u, m_pFactory->Release());
    // The factory survives the revoke through the fixture's reference, so the live count has not
    // moved.
    EXPECT_EQ(lBefore, PomrelLiveComObjects());

    // Registering again gives a fresh cookie.
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_TestObject, m_pFactory, CLSCTX_INPROC_SERVER,
                                          REGCLS_MULTIPLEUSE, &m_dwCookie));
    // The new cookie is left in m_dwCookie, and TearDown revokes this second registration.
    EXPECT_NE(dwCookie, m_dwCookie);
}

TEST_F(ComRegistryTest, AggregationOnlyForIUnknown) {
    // Any live object can play the outer one, since the test needs only a non-null IUnknown to
    // pass. The reference taken here is given back at the end.
    CTestObject* pOuter = new CTestObject;
    pOuter->AddRef();
    void* pv = reinterpret_cast<void*>(0x1);
    // An outer object asking for anything but IUnknown is refused before the factory is called.
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              CoCreateInstance(CLSID_TestObject, pOuter, CLSCTX_INPROC_SERVER, IID_IPersist, &pv));
    EXPECT_EQ(nullptr, pv);
    // The factory counts every call it gets, so zero shows that the refusal came from
    // CoCreateInstance itself.
    EXPECT_EQ(0, m_pFactory->m_cCreateCalls.load());
    // With IID_IUnknown the request reaches the factory, which decides.
    pv = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              CoCreateInstance(CLSID_TestObject, pOuter, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
    EXPECT_EQ(nullptr, pv);
    EXPECT_EQ(1, m_pFactory->m_cCreateCalls.load());
    // The outer pointer must arrive unchanged, because a factory that did aggregate would pass it
    // on to the new object.
    EXPECT_EQ(static_cast<IUnknown*>(pOuter), m_pFactory->m_pLastOuter);
    pOuter->Release();
}

TEST_F(ComRegistryTest, ClassObjectIsHandedOut) {
    IClassFactory* pCF = NULL;
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_TestObject, CLSCTX_INPROC_SERVER, NULL, IID_IClassFactory,
                                     (void**)&pCF));
    // The registered pointer itself comes back, not a wrapper. It carries an added reference,
    // which the Release below returns.
    EXPECT_EQ(static_cast<IClassFactory*>(m_pFactory), pCF);
    pCF->Release();
}

TEST_F(ComRegistryTest, RegistrationArgumentsAreChecked) {
    // Starts at 7 so that the later check for 0 can pass only if a failing registration cleared
    // the cookie.
    DWORD dw = 7;
    EXPECT_EQ(E_INVALIDARG,
              CoRegisterClassObject(CLSID_Unregistered, NULL, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &dw));
    EXPECT_EQ(E_INVALIDARG, CoRegisterClassObject(CLSID_Unregistered, m_pFactory, CLSCTX_INPROC_SERVER,
                                                  REGCLS_MULTIPLEUSE, NULL));
    // Single use and suspended registrations are not offered.
    EXPECT_EQ(E_INVALIDARG, CoRegisterClassObject(CLSID_Unregistered, m_pFactory, CLSCTX_INPROC_SERVER,
                                                  REGCLS_SINGLEUSE, &dw));
    EXPECT_EQ(0u, dw);
    // The supported flag does not excuse the other one: REGCLS_MULTIPLEUSE is accepted alone but
    // refused when combined with REGCLS_SUSPENDED.
    EXPECT_EQ(E_INVALIDARG, CoRegisterClassObject(CLSID_Unregistered, m_pFactory, CLSCTX_INPROC_SERVER,
                                                  REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &dw));
}

// Threads register, create and revoke at once; every creation of the shared
// class succeeds and every object and factory is freed.
TEST_F(ComRegistryTest, RegistryIsThreadSafe) {
    const LONG lBefore = PomrelLiveComObjects();
    std::atomic<int> cFailures{0};
    std::vector<std::thread> threads;
    // Eight threads run 200 rounds each, giving 1600 registrations and revokes mixed with 3200
    // creations.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // COM is initialised for each thread separately, so the fixture's call does not cover
            // these workers. A failed call needs no CoUninitialize, hence the early return.
            if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) {
                ++cFailures;
                return;
            }
            CLSID clsidOwn = CLSID_Unregistered;
            // The last byte becomes 0x10 to 0x17 for t from 0 to 7. No two threads share an ID,
            // and none matches the fixture's class, so a failure cannot come from another thread's
            // revoke.
            clsidOwn.Data4[7] = (BYTE)(0x10 + t);
            for (int i = 0; i < 200; ++i) {
                CTestFactory* pOwn = new CTestFactory;
                pOwn->AddRef();
                DWORD dwCookie = 0;
                if (CoRegisterClassObject(clsidOwn, pOwn, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                          &dwCookie) != S_OK)
                    ++cFailures;
                // From here the registry's reference alone keeps the factory alive, so creating
                // from clsidOwn below also tests that the registry holds one.
                pOwn->Release();
                IUnknown* pUnk = NULL;
                // The shared class stays registered for the whole test, so this lookup must
                // succeed however the other threads change the registry.
                if (CoCreateInstance(CLSID_TestObject, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                     (void**)&pUnk) != S_OK)
                    ++cFailures;
                else
                    pUnk->Release();
                if (CoCreateInstance(clsidOwn, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&pUnk) !=
                    S_OK)
                    ++cFailures;
                else
                    pUnk->Release();
                // Revoking drops the registry's reference, the last one, and the factory is
                // deleted before the next round.
                if (CoRevokeClassObject(dwCookie) != S_OK) ++cFailures;
            }
            CoUninitialize();
        });
    }
    // The threads use cFailures by reference, and both checks below need final numbers, so every
    // thread must finish first.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(0, cFailures.load());
    EXPECT_EQ(lBefore, PomrelLiveComObjects());
}

// Each thread keeps its own initialisation count.
TEST(ComApartment, InitialisationIsCountedPerThread) {
    // A new thread starts with no initialisation, whatever earlier tests did on the main thread.
    // Joining it at once keeps the steps in order.
    std::thread([] {
        void* pv = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(CO_E_NOTINITIALIZED,
                  CoCreateInstance(CLSID_Unregistered, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
        EXPECT_EQ(nullptr, pv);
        EXPECT_EQ(CO_E_NOTINITIALIZED,
                  CoGetClassObject(CLSID_Unregistered, CLSCTX_INPROC_SERVER, NULL, IID_IClassFactory, &pv));

        // The first call returns S_OK and the second S_FALSE, which is still a success and raises
        // the count to 2. Each of the two needs its own CoUninitialize.
        EXPECT_EQ(S_OK, CoInitializeEx(NULL, COINIT_APARTMENTTHREADED));
        EXPECT_EQ(S_FALSE, CoInitialize(NULL));
        // The other model is refused and needs no CoUninitialize.
        EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(NULL, COINIT_MULTITHREADED));
        // Initialised now: an unknown class is the only failure left.
        EXPECT_EQ(REGDB_E_CLASSNOTREG,
                  CoCreateInstance(CLSID_Unregistered, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));

        // Another thread is not initialised by this one.
        std::thread([] {
            void* pv2 = NULL;
            EXPECT_EQ(CO_E_NOTINITIALIZED,
                      CoCreateInstance(CLSID_Unregistered, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv2));
        }).join();

        // The count drops from 2 to 1, so COM is still up and the next creation fails only because
        // the class is unknown.
        CoUninitialize();
        EXPECT_EQ(REGDB_E_CLASSNOTREG,
                  CoCreateInstance(CLSID_Unregistered, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
        // The count goes from 1 to 0, and creation is refused for lack of initialisation again.
        CoUninitialize();
        EXPECT_EQ(CO_E_NOTINITIALIZED,
                  CoCreateInstance(CLSID_Unregistered, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
        // An extra CoUninitialize is harmless, and the model may change once uninitialised.
        CoUninitialize();
        // S_OK rather than S_FALSE shows that the extra CoUninitialize did not leave the count
        // below zero.
        EXPECT_EQ(S_OK, CoInitializeEx(NULL, COINIT_MULTITHREADED));
        CoUninitialize();
        // The first parameter is reserved and must be NULL. The thread is uninitialised here, so
        // the error can only concern that argument.
        EXPECT_EQ(E_INVALIDARG, CoInitializeEx(reinterpret_cast<void*>(0x1), COINIT_MULTITHREADED));
    }).join();
}

}  // namespace
