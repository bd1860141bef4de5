// The size rules of the calls that fill a caller's buffer with a path or a name.
#pragma once

#include <cstring>
#include <string>

#include "winsim/machine.h"

namespace winsim {

// The length without the NUL when it fits, else the size needed with it and the
// buffer untouched.
inline DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size)
{
    if (!buffer || size <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// The same rules in UTF-16 units, for the W calls.
inline DWORD CopyOut(const std::u16string& text, WCHAR* buffer, DWORD size)
{
    if (!buffer || size <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(text.size());
}

}  // namespace winsim
