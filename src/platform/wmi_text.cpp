/*
 * Converts between narrow text in the process code page and the UTF-16 BSTRs that WMI uses. Any
 * VARIANT is read as narrow text, with a value that is not a string converted to one first.
 */
#include "platform/wmi_text.h"

#include <vector>

static BSTR WidenText(const char* text)
{
    if (!text)
        return nullptr;
    // Both calls pass -1, so each length counts the NUL and the BSTR ends where the text does.
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return nullptr;
    std::vector<WCHAR> wide(static_cast<size_t>(length));
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length) != length)
        return nullptr;
    return SysAllocString(wide.data());
}

WideText::WideText(const char* text) : ComString(WidenText(text)) {}

static bool NarrowText(BSTR wide, std::string* text, NameText* exact)
{
    // A null BSTR is WMI's empty string.
    if (exact)
        exact->assign(wide ? wide : NameText().c_str(), wide ? SysStringLen(wide) : 0);
    // An empty string gives empty text and true without calling the conversion.
    if (!wide || !*wide) {
        text->clear();
        return true;
    }
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return false;
    std::vector<char> narrow(static_cast<size_t>(size));
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, narrow.data(), size, nullptr, nullptr) != size)
        return false;
    // Takes the text up to the NUL that the -1 length put at the end of the buffer.
    text->assign(narrow.data());
    return true;
}

bool ValueText(const VARIANT& value, std::string* text, NameText* exact)
{
    if (value.vt == VT_BSTR)
        return NarrowText(value.bstrVal, text, exact);
    // converted is cleared on return, which frees the BSTR that VariantChangeType allocated.
    VariantValue converted;
    // Some headers declare the source without const; the call does not change it.
    if (FAILED(VariantChangeType(converted.Out(), const_cast<VARIANT*>(&value), 0, VT_BSTR)))
        return false;
    return NarrowText(converted.Get().bstrVal, text, exact);
}
