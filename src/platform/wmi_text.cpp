#include "platform/wmi_text.h"

#include <vector>

WideText::WideText(const char* text)
{
    if (!text)
        return;
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return;
    std::vector<WCHAR> wide(static_cast<size_t>(length));
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length) != length)
        return;
    text_ = SysAllocString(wide.data());
}

static bool NarrowText(BSTR wide, std::string* text)
{
    // A null BSTR is WMI's empty string.
    if (!wide || !*wide) {
        text->clear();
        return true;
    }
    int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return false;
    std::vector<char> narrow(static_cast<size_t>(size));
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow.data(), size, nullptr, nullptr) != size)
        return false;
    text->assign(narrow.data());
    return true;
}

bool ValueText(const VARIANT& value, std::string* text)
{
    if (value.vt == VT_BSTR)
        return NarrowText(value.bstrVal, text);
    VariantValue converted;
    // Some headers declare the source without const; the call does not change it.
    if (FAILED(VariantChangeType(converted.Out(), const_cast<VARIANT*>(&value), 0, VT_BSTR)))
        return false;
    return NarrowText(converted.Get().bstrVal, text);
}
