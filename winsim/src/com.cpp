// The COM library (initialisation, security, proxy blankets), BSTR and VARIANT,
// and the conversions between the process code page and UTF-16.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "winsim/machine.h"

using winsim::Current;

// The documented identities of the interfaces and of the WMI locator class.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const CLSID CLSID_WbemLocator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID IID_IWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID IID_IWbemServices = {0x9556DC99, 0x828C, 0x11CF, {0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7}};
const IID IID_IEnumWbemClassObject = {0x027947E1, 0xD731, 0x11CE, {0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
const IID IID_IWbemClassObject = {0xDC12A681, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID IID_IWbemQualifierSet = {0xDC12A680, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// Defined with the WMI objects: makes a new locator.
IUnknown* WinsimNewLocator();

// ---------------------------------------------------------------- library

HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit)
{
    winsim::ComState& com = Current().com;
    if (reserved)
        return E_INVALIDARG;
    if (DWORD code = Current().TakeFault("CoInitializeEx", ""))
        return static_cast<HRESULT>(code);
    DWORD apartment = coInit & COINIT_APARTMENTTHREADED;
    if (com.initializeCount > 0 && com.apartment != apartment)
        return RPC_E_CHANGED_MODE;
    com.apartment = apartment;
    return com.initializeCount++ == 0 ? S_OK : S_FALSE;
}

void WINAPI CoUninitialize()
{
    winsim::ComState& com = Current().com;
    if (com.initializeCount == 0) {
        com.unbalancedUninitialize++;
        return;
    }
    if (--com.initializeCount == 0) {
        // The library goes away with its last initialisation; whatever the
        // program still holds now points at nothing.
        com.objectsAliveAtUninitialize += com.liveObjects;
        com.securityInitialized = false;
    }
}

HRESULT WINAPI CoInitializeSecurity(PSECURITY_DESCRIPTOR securityDescriptor, LONG authServiceCount,
                                    SOLE_AUTHENTICATION_SERVICE* authServices, void* reserved1, DWORD authnLevel,
                                    DWORD impLevel, void* authList, DWORD capabilities, void* reserved3)
{
    winsim::ComState& com = Current().com;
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
    com.securityCalls.push_back(winsim::ComState::SecuritySettings{securityDescriptor != nullptr, authServiceCount,
                                                                    authnLevel, impLevel, capabilities,
                                                                    authList != nullptr});
    return S_OK;
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID iid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (Current().com.initializeCount == 0)
        return CO_E_NOTINITIALIZED;
    if (DWORD code = Current().TakeFault("CoCreateInstance", ""))
        return static_cast<HRESULT>(code);
    if (clsid != CLSID_WbemLocator || !(clsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    IUnknown* locator = WinsimNewLocator();
    HRESULT result = locator->QueryInterface(iid, object);
    locator->Release();
    return result;
}

HRESULT WINAPI CoSetProxyBlanket(IUnknown* proxy, DWORD authnSvc, DWORD authzSvc, OLECHAR* serverPrincipalName,
                                 DWORD authnLevel, DWORD impLevel, RPC_AUTH_IDENTITY_HANDLE authInfo,
                                 DWORD capabilities)
{
    if (!proxy)
        return E_INVALIDARG;
    if (DWORD code = Current().TakeFault("CoSetProxyBlanket", ""))
        return static_cast<HRESULT>(code);
    Current().com.blankets.push_back(winsim::ComState::Blanket{authnSvc, authzSvc, serverPrincipalName != nullptr,
                                                               authnLevel, impLevel, authInfo != nullptr,
                                                               capabilities});
    return S_OK;
}

// ---------------------------------------------------------------- BSTR

// A BSTR is preceded by its length in bytes, as the system lays it out.
BSTR WINAPI SysAllocString(const OLECHAR* text)
{
    // Out of memory, as a sweep of faults may have it.
    if (text && Current().TakeFault("SysAllocString", ""))
        return nullptr;
    return winsim::AllocateBstr(text);
}

BSTR winsim::AllocateBstr(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    size_t length = 0;
    while (text[length])
        length++;
    char* block = static_cast<char*>(malloc(sizeof(DWORD) + (length + 1) * sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    DWORD bytes = static_cast<DWORD>(length * sizeof(OLECHAR));
    memcpy(block, &bytes, sizeof bytes);
    BSTR result = reinterpret_cast<BSTR>(block + sizeof(DWORD));
    memcpy(result, text, (length + 1) * sizeof(OLECHAR));
    Current().com.liveStrings++;
    return result;
}

void WINAPI SysFreeString(BSTR text)
{
    if (!text)
        return;
    free(reinterpret_cast<char*>(text) - sizeof(DWORD));
    Current().com.liveStrings--;
}

UINT WINAPI SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    DWORD bytes;
    memcpy(&bytes, reinterpret_cast<char*>(text) - sizeof(DWORD), sizeof bytes);
    return bytes / sizeof(OLECHAR);
}

// ---------------------------------------------------------------- VARIANT

void WINAPI VariantInit(VARIANTARG* value)
{
    value->vt = VT_EMPTY;
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
}

HRESULT WINAPI VariantClear(VARIANTARG* value)
{
    if (!value)
        return E_INVALIDARG;
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    else if (value->vt == VT_UNKNOWN && value->punkVal)
        value->punkVal->Release();
    value->vt = VT_EMPTY;
    return S_OK;
}

namespace {

BSTR NarrowToBstr(const std::string& text)
{
    std::u16string wide;
    for (char c : text)
        wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return winsim::AllocateBstr(wide.c_str());
}

}  // namespace

// Only the conversions to text are served: the program asks for nothing else.
HRESULT WINAPI VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, USHORT flags, VARTYPE type)
{
    (void)flags;
    if (!dest || !source)
        return E_INVALIDARG;
    if (type != VT_BSTR)
        return DISP_E_TYPEMISMATCH;
    if (DWORD fault = Current().TakeFault("VariantChangeType", ""))
        return static_cast<HRESULT>(fault);
    BSTR text = nullptr;
    switch (source->vt) {
    case VT_EMPTY: text = NarrowToBstr(""); break;
    case VT_BSTR:
        if (source->bstrVal) {
            text = winsim::AllocateBstr(source->bstrVal);
        } else {
            text = NarrowToBstr("");
        }
        break;
    case VT_I2: text = NarrowToBstr(std::to_string(source->iVal)); break;
    case VT_I4: text = NarrowToBstr(std::to_string(source->lVal)); break;
    case VT_UI1: text = NarrowToBstr(std::to_string(source->bVal)); break;
    // Without VARIANT_ALPHABOOL a boolean becomes its number.
    case VT_BOOL: text = NarrowToBstr(source->boolVal ? "-1" : "0"); break;
    default: return DISP_E_TYPEMISMATCH;  // VT_NULL among others has no text
    }
    if (!text)
        return E_OUTOFMEMORY;
    if (dest != source)
        VariantClear(dest);
    else if (dest->vt == VT_BSTR)
        SysFreeString(dest->bstrVal);
    dest->vt = VT_BSTR;
    dest->bstrVal = text;
    return S_OK;
}

// ---------------------------------------------------------------- code page

// The ANSI code page is Windows-1252 and the OEM one 437; a unit a page has no byte
// for becomes the default character ('?'), and best fit is not modelled.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByte, int multiByteCount, LPWSTR wide,
                               int wideCount)
{
    (void)flags;
    char16_t probe = 0;
    if (!multiByte || multiByteCount == 0 || wideCount < 0 || (wideCount > 0 && !wide) ||
        (codePage != CP_UTF8 && !winsim::ByteToUnit(codePage, 0, &probe))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (DWORD fault = Current().TakeFault("MultiByteToWideChar", "")) {
        SetLastError(fault);
        return 0;
    }
    size_t count = multiByteCount < 0 ? strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
    std::u16string units;
    if (codePage == CP_UTF8) {
        units = winsim::Utf8ToUtf16(std::string(multiByte, count));
    } else {
        for (size_t i = 0; i < count; i++) {
            char16_t unit = 0;
            winsim::ByteToUnit(codePage, static_cast<unsigned char>(multiByte[i]), &unit);
            units += unit;
        }
    }
    if (wideCount == 0)
        return static_cast<int>(units.size());
    if (static_cast<size_t>(wideCount) < units.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(units.begin(), units.end(), wide);
    return static_cast<int>(units.size());
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideCount, LPSTR multiByte,
                               int multiByteCount, LPCCH defaultChar, LPBOOL usedDefaultChar)
{
    char probe = 0;
    bool utf8 = codePage == CP_UTF8;
    if (!wide || wideCount == 0 || multiByteCount < 0 || (multiByteCount > 0 && !multiByte) ||
        (!utf8 && !winsim::UnitToByte(codePage, 0, &probe)) || (utf8 && (defaultChar || usedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (DWORD fault = Current().TakeFault("WideCharToMultiByte", "")) {
        SetLastError(fault);
        return 0;
    }
    size_t count = 0;
    if (wideCount < 0) {
        while (wide[count])
            count++;
        count++;
    } else {
        count = static_cast<size_t>(wideCount);
    }
    std::string bytes;
    BOOL usedDefault = FALSE;
    if (utf8) {
        bytes = winsim::Utf16ToUtf8(wide, count);
    } else {
        // The ANSI code page fits what it has no byte for to a look-alike, unless told not to.
        bool bestFit = !(flags & WC_NO_BEST_FIT_CHARS) && (codePage == CP_ACP || codePage == 1252);
        for (size_t i = 0; i < count; i++) {
            char byte = 0;
            if (!winsim::UnitToByte(codePage, wide[i], &byte) && !(bestFit && winsim::BestFitByte(wide[i], &byte))) {
                byte = defaultChar ? *defaultChar : '?';
                usedDefault = TRUE;
            }
            bytes += byte;
        }
    }
    if (usedDefaultChar)
        *usedDefaultChar = usedDefault;
    if (multiByteCount == 0)
        return static_cast<int>(bytes.size());
    if (static_cast<size_t>(multiByteCount) < bytes.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(multiByte, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}
