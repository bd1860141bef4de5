// COM and WMI: initialisation, BSTR and VARIANT, the locator, services, enumerators, class objects and qualifier sets, for the simulated machine.
// Written from the documented API, like win32_api.h, which includes it.
// Interfaces are declared with every documented method in its documented order,
// so that their virtual tables have the documented layout.
#pragma once

#include "winsim/win32_api.h"

#define STDMETHODCALLTYPE
// WINOLEAPI stands for the return type alone, so a declaration written with it returns an HRESULT
// and carries no calling convention, just as STDMETHODCALLTYPE above adds none to the interface
// methods.
#define WINOLEAPI HRESULT

// These fixed-width typedefs keep sizes as documented: SHORT is exactly 16 bits, so VARIANT_BOOL
// can hold VARIANT_TRUE as -1.
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef float FLOAT;
typedef double DOUBLE;
// OLECHAR is the WCHAR unit, so a BSTR is a pointer to its first UTF-16 unit and can be passed
// wherever a wide string is expected.
typedef WCHAR OLECHAR;
typedef OLECHAR* BSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const CHAR* LPCCH;
typedef const WCHAR* LPCWCH;
typedef BOOL* LPBOOL;
typedef void* PSECURITY_DESCRIPTOR;
typedef void* RPC_AUTH_IDENTITY_HANDLE;
// VARTYPE is 16 bits wide, room for an element type combined with the VT_ARRAY bit.
typedef uint16_t VARTYPE;
typedef SHORT VARIANT_BOOL;
// CIMTYPE carries the CIM_ type numbers defined below.
typedef LONG CIMTYPE;

// IID and CLSID are the same GUID type, so the one operator== below compares interface and class
// identifiers alike.
typedef GUID IID;
typedef GUID CLSID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
// Compares every field one by one, so two GUIDs are equal only when all eleven fields match; a
// difference in Data4[7] alone makes them unequal.
inline bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           a.Data4[0] == b.Data4[0] && a.Data4[1] == b.Data4[1] && a.Data4[2] == b.Data4[2] &&
           a.Data4[3] == b.Data4[3] && a.Data4[4] == b.Data4[4] && a.Data4[5] == b.Data4[5] &&
           a.Data4[6] == b.Data4[6] && a.Data4[7] == b.Data4[7];
}
// Written through operator== so that the two comparisons can never disagree.
inline bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}

// Only the sign bit decides, so S_FALSE and WBEM_S_FALSE (both 1) count as success.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
// Zero and negative values pass through unchanged, and a positive Win32 code gets facility 7 and
// the severity bit: 13 gives 0x8007000D. A code with the high bit already set, such as the setup
// API's 0xE000020B, is negative as an HRESULT and stays as it is. The argument is evaluated more
// than once.
#define HRESULT_FROM_WIN32(x) \
    ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x) & 0x0000FFFF) | (7 << 16) | 0x80000000)))
// The exact complement of SUCCEEDED: a value fails when its sign bit is set.
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define S_OK ((HRESULT)0L)
// A success code, so only a comparison with S_OK, not SUCCEEDED, tells it apart from S_OK.
#define S_FALSE ((HRESULT)1L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
// 0x8007000E and 0x80070057 are exactly what HRESULT_FROM_WIN32 gives for 14 and 87.
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define RPC_E_TOO_LATE ((HRESULT)0x80010119L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)

// WMI's status codes and flags.
#define WBEM_S_NO_ERROR ((HRESULT)0L)
// The WBEM success codes equal S_OK and S_FALSE, and the WBEM_E_ codes share the 0x8004 prefix.
#define WBEM_S_FALSE ((HRESULT)1L)
#define WBEM_E_FAILED ((HRESULT)0x80041001L)
#define WBEM_E_NOT_FOUND ((HRESULT)0x80041002L)
#define WBEM_E_ACCESS_DENIED ((HRESULT)0x80041003L)
#define WBEM_E_INVALID_PARAMETER ((HRESULT)0x80041008L)
#define WBEM_E_NOT_SUPPORTED ((HRESULT)0x8004100CL)
#define WBEM_E_INVALID_NAMESPACE ((HRESULT)0x8004100EL)
#define WBEM_E_INVALID_CLASS ((HRESULT)0x80041010L)
#define WBEM_E_INVALID_OBJECT_PATH ((HRESULT)0x8004103AL)
// SHALLOW and NO_FLAVORS share the value 1; only the call that receives the flag tells them apart.
// DEEP is 0, the result of passing no flag at all.
#define WBEM_FLAG_SHALLOW 0x1
#define WBEM_FLAG_DEEP 0x0
#define WBEM_FLAG_NO_FLAVORS 0x1
// These two are bits that combine: RETURN_IMMEDIATELY | FORWARD_ONLY is 0x30, and 0x20 alone means
// forward only.
#define WBEM_FLAG_RETURN_IMMEDIATELY 0x10
#define WBEM_FLAG_FORWARD_ONLY 0x20
#define WBEM_NO_WAIT 0
// All bits set, which as a LONG is -1; it is passed as the lTimeout of IEnumWbemClassObject::Next,
// and WBEM_NO_WAIT passes 0.
#define WBEM_INFINITE ((LONG)0xFFFFFFFF)
// A local qualifier has no origin bit; one inherited from a superclass carries 0x20, matching a
// WmiQualifier whose toSubclass flavour lets subclasses see it.
#define WBEM_FLAVOR_ORIGIN_LOCAL 0x0
#define WBEM_FLAVOR_ORIGIN_PROPAGATED 0x20

// Each CIM type number equals the VT number of the same kind: CIM_SINT32 is VT_I4 (3), CIM_STRING
// is VT_BSTR (8), CIM_BOOLEAN is VT_BOOL (11). CIM_REFERENCE has no VT counterpart; its value is
// read as the text of the object path.
#define CIM_SINT32 3
#define CIM_BOOLEAN 11
#define CIM_STRING 8
#define CIM_REFERENCE 102

// MULTITHREADED is 0, so no bit test can find it; a coInit without the APARTMENTTHREADED bit asks
// for the multithreaded apartment.
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_LOCAL_SERVER 0x4
#define RPC_C_AUTHN_NONE 0
#define RPC_C_AUTHN_WINNT 10
// The default authentication service is all bits set as a DWORD, not 0, which names no
// authentication at all.
#define RPC_C_AUTHN_DEFAULT ((DWORD)0xFFFFFFFF)
#define RPC_C_AUTHZ_NONE 0
// Level 0 at both authentication and impersonation asks COM to pick the level.
#define RPC_C_AUTHN_LEVEL_DEFAULT 0
#define RPC_C_AUTHN_LEVEL_NONE 1
#define RPC_C_AUTHN_LEVEL_CONNECT 2
#define RPC_C_AUTHN_LEVEL_CALL 3
#define RPC_C_IMP_LEVEL_DEFAULT 0
#define RPC_C_IMP_LEVEL_ANONYMOUS 1
#define RPC_C_IMP_LEVEL_IDENTIFY 2
#define RPC_C_IMP_LEVEL_IMPERSONATE 3
#define EOAC_NONE 0

// Code page selectors: CP_ACP and CP_OEMCP are not page numbers themselves but name the system's
// ANSI and OEM pages, while CP_UTF8 is the page number itself.
#define CP_ACP 0
#define CP_OEMCP 1
// WideCharToMultiByte flag: with it, a unit without a byte in the page becomes the default
// character rather than its best-fit look-alike.
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define CP_UTF8 65001

// A subset of the documented variant types, with their documented numbers. VT_ARRAY is a bit
// combined with an element type: VT_ARRAY | VT_BSTR is 0x2008.
enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_ARRAY = 0x2000,
};
// True is all bits set (-1), not 1, so a VARIANT_BOOL is best tested against VARIANT_FALSE.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

// Forward declarations, so that each interface can name the others before they are defined.
struct IUnknown;
struct IWbemContext;
struct IWbemCallResult;
struct IWbemObjectSink;
struct IWbemServices;
struct IWbemClassObject;
struct IWbemQualifierSet;
struct IEnumWbemClassObject;
struct SAFEARRAY;
typedef IUnknown* LPUNKNOWN;

// The type tag and three reserved words take 8 bytes ahead of the union, whose size comes from its
// widest member.
typedef struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        SAFEARRAY* parray;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } record;  // the widest member, which gives the documented size
    };
} VARIANT, VARIANTARG;
// Record is two pointers: 8 + 16 = 24 bytes on a 64-bit build, 8 + 8 = 16 on a 32-bit one, where
// dblVal is as wide as record.
static_assert(sizeof(VARIANT) == (sizeof(void*) == 8 ? 24 : 16), "VARIANT has its documented size");

// One entry per authentication service in CoInitializeSecurity's authServices array, whose length
// is authServiceCount.
typedef struct tagSOLE_AUTHENTICATION_SERVICE {
    DWORD dwAuthnSvc;
    DWORD dwAuthzSvc;
    OLECHAR* pPrincipalName;
    HRESULT hr;
} SOLE_AUTHENTICATION_SERVICE;

// Identifiers that QueryInterface and CoCreateInstance receive, compared with the operator==
// above.
extern const IID IID_IUnknown;
extern const CLSID CLSID_WbemLocator;
extern const IID IID_IWbemLocator;
extern const IID IID_IWbemServices;
extern const IID IID_IEnumWbemClassObject;
extern const IID IID_IWbemClassObject;
extern const IID IID_IWbemQualifierSet;

// The three methods occupy the first three virtual table slots in documented order; with no
// virtual destructor declared, nothing else enters the table ahead of a derived interface's
// methods.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

// ConnectServer takes the first slot after IUnknown's three; its first argument is the namespace
// path, as in the recorded call "ConnectServer root\cimv2".
struct IWbemLocator : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR strNetworkResource, const BSTR strUser,
                                                    const BSTR strPassword, const BSTR strLocale, LONG lSecurityFlags,
                                                    const BSTR strAuthority, IWbemContext* pCtx,
                                                    IWbemServices** ppNamespace) = 0;
};

// Every method is declared, even the asynchronous ones, because removing or reordering one would
// shift the slot of each later method, such as CreateClassEnum and DeleteClass.
struct IWbemServices : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR strNamespace, LONG lFlags, IWbemContext* pCtx,
                                                    IWbemServices** ppWorkingNamespace,
                                                    IWbemCallResult** ppResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink* pSink) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG lFlags, IWbemObjectSink** ppResponseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObject(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                                IWbemClassObject** ppObject, IWbemCallResult** ppCallResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                                     IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject* pObject, LONG lFlags, IWbemContext* pCtx,
                                               IWbemCallResult** ppCallResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject* pObject, LONG lFlags, IWbemContext* pCtx,
                                                    IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR strClass, LONG lFlags, IWbemContext* pCtx,
                                                  IWbemCallResult** ppCallResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR strClass, LONG lFlags, IWbemContext* pCtx,
                                                       IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR strSuperclass, LONG lFlags, IWbemContext* pCtx,
                                                      IEnumWbemClassObject** ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR strSuperclass, LONG lFlags, IWbemContext* pCtx,
                                                           IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject* pInst, LONG lFlags, IWbemContext* pCtx,
                                                  IWbemCallResult** ppCallResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject* pInst, LONG lFlags, IWbemContext* pCtx,
                                                       IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                                     IWbemCallResult** ppCallResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                                          IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                                         IEnumWbemClassObject** ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                                              IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                                IWbemContext* pCtx, IEnumWbemClassObject** ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                                     IWbemContext* pCtx, IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR strQueryLanguage, const BSTR strQuery,
                                                            LONG lFlags, IWbemContext* pCtx,
                                                            IEnumWbemClassObject** ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR strQueryLanguage, const BSTR strQuery,
                                                                 LONG lFlags, IWbemContext* pCtx,
                                                                 IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags,
                                                 IWbemContext* pCtx, IWbemClassObject* pInParams,
                                                 IWbemClassObject** ppOutParams, IWbemCallResult** ppCallResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR strObjectPath, const BSTR strMethodName,
                                                      LONG lFlags, IWbemContext* pCtx, IWbemClassObject* pInParams,
                                                      IWbemObjectSink* pResponseHandler) = 0;
};

// Next hands out up to uCount objects, reports how many in puReturned, and waits at most lTimeout
// (WBEM_INFINITE: without limit).
struct IEnumWbemClassObject : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects,
                                           ULONG* puReturned) = 0;
    virtual HRESULT STDMETHODCALLTYPE NextAsync(ULONG uCount, IWbemObjectSink* pSink) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject** ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(LONG lTimeout, ULONG nCount) = 0;
};

// Get reports a property's value, its CIM type and, through plFlavor, its WBEM_FLAVOR_ origin;
// GetObjectText writes the MOF text that a compiler can read back.
struct IWbemClassObject : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet** ppQualSet) = 0;
    virtual HRESULT STDMETHODCALLTYPE Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType,
                                          LONG* plFlavor) = 0;
    virtual HRESULT STDMETHODCALLTYPE Put(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE Type) = 0;
    virtual HRESULT STDMETHODCALLTYPE Delete(LPCWSTR wszName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR wszQualifierName, LONG lFlags, VARIANT* pQualifierVal,
                                               SAFEARRAY** pNames) = 0;
    virtual HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG lEnumFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Next(LONG lFlags, BSTR* strName, VARIANT* pVal, CIMTYPE* pType,
                                           LONG* plFlavor) = 0;
    virtual HRESULT STDMETHODCALLTYPE EndEnumeration() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR wszProperty, IWbemQualifierSet** ppQualSet) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject** ppCopy) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObjectText(LONG lFlags, BSTR* pstrObjectText) = 0;
    virtual HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG lFlags, IWbemClassObject** ppNewClass) = 0;
    virtual HRESULT STDMETHODCALLTYPE SpawnInstance(LONG lFlags, IWbemClassObject** ppNewInstance) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareTo(LONG lFlags, IWbemClassObject* pCompareTo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR wszName, BSTR* pstrClassName) = 0;
    virtual HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR strAncestor) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR wszName, LONG lFlags, IWbemClassObject** ppInSignature,
                                                IWbemClassObject** ppOutSignature) = 0;
    virtual HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR wszName, LONG lFlags, IWbemClassObject* pInSignature,
                                                IWbemClassObject* pOutSignature) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR wszName) = 0;
    virtual HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG lEnumFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE NextMethod(LONG lFlags, BSTR* pstrName, IWbemClassObject** ppInSignature,
                                                 IWbemClassObject** ppOutSignature) = 0;
    virtual HRESULT STDMETHODCALLTYPE EndMethodEnumeration() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR wszMethod, IWbemQualifierSet** ppQualSet) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR wszMethodName, BSTR* pstrClassName) = 0;
};

// A qualifier set of a class or of one of its properties; Get reports the flavour alongside the
// value.
struct IWbemQualifierSet : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, LONG* plFlavor) = 0;
    virtual HRESULT STDMETHODCALLTYPE Put(LPCWSTR wszName, VARIANT* pVal, LONG lFlavor) = 0;
    virtual HRESULT STDMETHODCALLTYPE Delete(LPCWSTR wszName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNames(LONG lFlags, SAFEARRAY** pNames) = 0;
    virtual HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG lFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Next(LONG lFlags, BSTR* pstrName, VARIANT* pVal, LONG* plFlavor) = 0;
    virtual HRESULT STDMETHODCALLTYPE EndEnumeration() = 0;
};

// COM library and security (ole32)
HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
// Undoes one successful CoInitializeEx; initialisations and uninitialisations are meant to
// balance.
void WINAPI CoUninitialize();
// The parameters kept in ComState::SecuritySettings mirror these; of the pointers only whether one
// was given is recorded.
HRESULT WINAPI CoInitializeSecurity(PSECURITY_DESCRIPTOR securityDescriptor, LONG authServiceCount,
                                    SOLE_AUTHENTICATION_SERVICE* authServices, void* reserved1, DWORD authnLevel,
                                    DWORD impLevel, void* authList, DWORD capabilities, void* reserved3);
// Creates the object of a class such as CLSID_WbemLocator and returns the interface iid asks for
// through object.
HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID iid, LPVOID* object);
// Sets the authentication of a proxy such as the services pointer; ComState::Blanket mirrors these
// arguments, with pointers recorded only as present or absent.
HRESULT WINAPI CoSetProxyBlanket(IUnknown* proxy, DWORD authnSvc, DWORD authzSvc, OLECHAR* serverPrincipalName,
                                 DWORD authnLevel, DWORD impLevel, RPC_AUTH_IDENTITY_HANDLE authInfo,
                                 DWORD capabilities);

// BSTR and VARIANT (oleaut32)
BSTR WINAPI SysAllocString(const OLECHAR* text);
// Frees a string from SysAllocString; each string allocated and not yet freed counts in ComState's
// liveStrings.
void WINAPI SysFreeString(BSTR text);
// Length in UTF-16 units, without the terminator.
UINT WINAPI SysStringLen(BSTR text);
// Sets vt to VT_EMPTY; a VARIANT must be initialised before Get or VariantClear reads it.
void WINAPI VariantInit(VARIANTARG* value);
// Frees what the VARIANT holds, such as a BSTR, and leaves it VT_EMPTY.
HRESULT WINAPI VariantClear(VARIANTARG* value);
// Converts source into dest as the given VT type; DISP_E_TYPEMISMATCH is the code for a value that
// cannot be converted.
HRESULT WINAPI VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, USHORT flags, VARTYPE type);

// Text between the process code page and UTF-16 (kernel32)
// The system's code pages: ANSI Windows-1252, OEM 437 (the console's).
UINT WINAPI GetACP(void);
// The OEM page is a different one from the ANSI page: the same byte can stand for another
// character in each.
UINT WINAPI GetOEMCP(void);
// A count of -1 reads up to and including the terminator; a wideCount of 0 asks only for the
// number of units needed.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByte, int multiByteCount, LPWSTR wide,
                               int wideCount);
// usedDefaultChar reports whether any unit had no byte in the page and was replaced by the default
// character.
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideCount, LPSTR multiByte,
                               int multiByteCount, LPCCH defaultChar, LPBOOL usedDefaultChar);
