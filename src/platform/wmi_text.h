// Text between the program's narrow strings and WMI's UTF-16, and owners for
// the COM strings, values and interfaces the WMI steps hold.
#pragma once

#include <string>

#include "platform/handles.h"
#include "platform/names.h"
#include "platform/win32.h"

// Narrow text widened through the process code page, as a BSTR owned here.
// A text that cannot be converted gives a null BSTR, which WMI refuses.
class WideText : public ComString {
public:
    explicit WideText(const char* text);
};

// A VARIANT cleared on every way out.
class VariantValue {
public:
    VariantValue() { VariantInit(&value_); }
    ~VariantValue() { VariantClear(&value_); }
    VariantValue(const VariantValue&) = delete;
    VariantValue& operator=(const VariantValue&) = delete;

    VARIANT* Out()
    {
        VariantClear(&value_);
        return &value_;
    }
    const VARIANT& Get() const { return value_; }

private:
    VARIANT value_;
};

// One reference to a COM interface, released on every way out.
template <class Interface>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    Interface** Out()
    {
        Reset();
        return &pointer_;
    }
    Interface* Get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    void Reset()
    {
        if (pointer_)
            pointer_->Release();
        pointer_ = nullptr;
    }

private:
    Interface* pointer_ = nullptr;
};

// A name as WMI gives it, in UTF-16, owned here as a BSTR.
class ExactText : public ComString {
public:
    // Empty text gives a null BSTR: no name to hand on.
    explicit ExactText(const NameText& text) : ComString(text.empty() ? nullptr : SysAllocString(text.c_str())) {}
};

// The text of a property or qualifier value, narrowed through the process code
// page without its best fit: a character the code page lacks becomes '?', so that
// a look-alike never matches the name it resembles. A string is taken as it is,
// anything else converted to one first. False when the value has no text form (a
// null value, say): it then matches nothing. exact, when given, receives the text
// in UTF-16 as WMI gave it.
bool ValueText(const VARIANT& value, std::string* text, NameText* exact = nullptr);
