// Macros for declaring and implementing COM interfaces in C++.
#pragma once

#include <windows.h>

#ifndef interface
#define interface struct
#endif

// The forms ending in an underscore take a return type; the others return HRESULT.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODV(method) virtual HRESULT STDMETHODVCALLTYPE method
#define STDMETHODV_(type, method) virtual type STDMETHODVCALLTYPE method
// Without virtual, so it also fits definitions outside the class.
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDMETHODIMPV HRESULT STDMETHODVCALLTYPE
#define STDMETHODIMPV_(type) type STDMETHODVCALLTYPE
#define STDMETHODVCALLTYPE
#define PURE = 0
#define THIS_
// Gives a method without parameters the list (void); THIS_ vanishes in front of real parameters.
#define THIS void
#define DECLSPEC_NOVTABLE
// Drops the id, so the type itself carries no GUID and code has to name the IID constant.
#define DECLSPEC_UUID(x)
#define MIDL_INTERFACE(x) struct
#define DECLARE_INTERFACE(iface) interface iface
#define DECLARE_INTERFACE_(iface, baseiface) interface iface : public baseiface

#define STDAPI EXTERN_C HRESULT STDAPICALLTYPE
#define STDAPI_(type) EXTERN_C type STDAPICALLTYPE
// The variadic forms leave out the calling convention macro that STDAPI applies.
#define STDAPIV EXTERN_C HRESULT
#define STDAPIV_(type) EXTERN_C type

// Keeps an otherwise unused argument quiet, as winnt.h does.
#ifndef UNREFERENCED_PARAMETER
#define UNREFERENCED_PARAMETER(P) (void)(P)
#endif
