// The COM library: initialisation, security, proxy blankets, and the one class
// it creates, the WMI locator.
#include "winsim/machine.h"

using winsim::Current;

// Defined with the WMI services: makes a new locator.
IUnknown* WinsimNewLocator();

// Nested initialisations are counted in com.initializeCount: the first returns S_OK and later ones
// S_FALSE, and each success needs its own CoUninitialize.
HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit)
{
    winsim::ComState& com = Current().com;
    if (reserved)
        return E_INVALIDARG;
    if (DWORD code = Current().TakeFault("CoInitializeEx", ""))
        return static_cast<HRESULT>(code);
    // Only the apartment-threaded bit decides the mode, so a call without it records apartment 0;
    // a later call asking for the other mode fails with RPC_E_CHANGED_MODE and is not counted.
    DWORD apartment = coInit & COINIT_APARTMENTTHREADED;
    if (com.initializeCount > 0 && com.apartment != apartment)
        return RPC_E_CHANGED_MODE;
    com.apartment = apartment;
    return com.initializeCount++ == 0 ? S_OK : S_FALSE;
}

void WINAPI CoUninitialize()
{
    winsim::ComState& com = Current().com;
    // A call with nothing to undo is recorded in unbalancedUninitialize instead of taking the
    // count below zero.
    if (com.initializeCount == 0) {
        com.unbalancedUninitialize++;
        return;
    }
    if (--com.initializeCount == 0) {
        // The library goes away with its last initialisation; whatever the
        // program still holds now points at nothing.
        com.objectsAliveAtUninitialize += com.liveObjects;
        // Clearing this flag lets a program that initialises again call CoInitializeSecurity once
        // more.
        com.securityInitialized = false;
    }
}

HRESULT WINAPI CoInitializeSecurity(PSECURITY_DESCRIPTOR securityDescriptor, LONG authServiceCount,
                                    SOLE_AUTHENTICATION_SERVICE* authServices, void* reserved1, DWORD authnLevel,
                                    DWORD impLevel, void* authList, DWORD capabilities, void* reserved3)
{
    winsim::ComState& com = Current().com;
    // An uninitialised library is reported before the arguments are checked; an authServiceCount
    // of -1 needs no array.
    if (com.initializeCount == 0)
        return CO_E_NOTINITIALIZED;
    if (reserved1 || reserved3 || (authServiceCount > 0 && !authServices) || authServiceCount < -1)
        return E_INVALIDARG;
    if (DWORD code = Current().TakeFault("CoInitializeSecurity", ""))
        return static_cast<HRESULT>(code);
    // Security is set once for the process, before the first interface is marshalled.
    if (com.securityInitialized)
        return RPC_E_TOO_LATE;
    com.securityInitialized = true;
    // For the descriptor and the authentication list, only whether each was given is kept,
    // alongside the count, levels and capabilities.
    com.securityCalls.push_back(winsim::ComState::SecuritySettings{securityDescriptor != nullptr, authServiceCount,
                                                                    authnLevel, impLevel, capabilities,
                                                                    authList != nullptr});
    return S_OK;
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID iid, LPVOID* object)
{
    // *object is cleared before any other check, so the caller sees null whatever the failure.
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (Current().com.initializeCount == 0)
        return CO_E_NOTINITIALIZED;
    if (DWORD code = Current().TakeFault("CoCreateInstance", ""))
        return static_cast<HRESULT>(code);
    // The WMI locator is the only class served, and only in-process.
    if (clsid != CLSID_WbemLocator || !(clsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    IUnknown* locator = WinsimNewLocator();
    // The creation reference is released whether or not QueryInterface succeeds, so the caller
    // holds only what QueryInterface handed out.
    HRESULT result = locator->QueryInterface(iid, object);
    locator->Release();
    return result;
}

HRESULT WINAPI CoSetProxyBlanket(IUnknown* proxy, DWORD authnSvc, DWORD authzSvc, OLECHAR* serverPrincipalName,
                                 DWORD authnLevel, DWORD impLevel, RPC_AUTH_IDENTITY_HANDLE authInfo,
                                 DWORD capabilities)
{
    // This call does not require COM to be initialised; each call's settings are appended, so
    // repeated calls are all kept.
    if (!proxy)
        return E_INVALIDARG;
    if (DWORD code = Current().TakeFault("CoSetProxyBlanket", ""))
        return static_cast<HRESULT>(code);
    Current().com.blankets.push_back(winsim::ComState::Blanket{authnSvc, authzSvc, serverPrincipalName != nullptr,
                                                               authnLevel, impLevel, authInfo != nullptr,
                                                               capabilities});
    return S_OK;
}
