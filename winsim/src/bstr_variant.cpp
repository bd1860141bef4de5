// BSTR and VARIANT: the strings and values that COM calls hand over.
#include <cstdlib>
#include <cstring>
#include <string>

#include "bstr.h"

using winsim::Current;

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

BSTR winsim::WidenToBstr(const std::string& text)
{
    std::u16string wide;
    for (char c : text)
        wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return winsim::AllocateBstr(wide.c_str());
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
    case VT_EMPTY: text = winsim::WidenToBstr(""); break;
    case VT_BSTR:
        if (source->bstrVal) {
            text = winsim::AllocateBstr(source->bstrVal);
        } else {
            text = winsim::WidenToBstr("");
        }
        break;
    case VT_I2: text = winsim::WidenToBstr(std::to_string(source->iVal)); break;
    case VT_I4: text = winsim::WidenToBstr(std::to_string(source->lVal)); break;
    case VT_UI1: text = winsim::WidenToBstr(std::to_string(source->bVal)); break;
    // Without VARIANT_ALPHABOOL a boolean becomes its number.
    case VT_BOOL: text = winsim::WidenToBstr(source->boolVal ? "-1" : "0"); break;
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
