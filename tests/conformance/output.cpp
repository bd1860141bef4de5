// How the probe prints a case and the values it shows.
#include "probe.h"

#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace probe {

// Counts every line printed; main reports the total at the end.
int g_cases = 0;

// stdout, not printf: natively printf is the simulated machine's console.
void Line(const char* name, const char* format, ...)
{
    // vsnprintf cuts the text to 2047 characters plus the NUL. Each case is one line: its name, a
    // space, then the formatted text.
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fputs(name, stdout);
    fputs(" ", stdout);
    fputs(text, stdout);
    fputs("\n", stdout);
    g_cases++;
}

// Each byte becomes one token: kFill becomes '.', NUL becomes \0, and '.' and '\' get a leading
// backslash so a real dot differs from an unwritten byte. Printable bytes stand as themselves, and
// the rest, space included, become \xNN. For example, "a.b" shows as a\.b.
std::string Escape(const void* bytes, size_t size)
{
    std::string out;
    const BYTE* p = static_cast<const BYTE*>(bytes);
    for (size_t i = 0; i < size; i++) {
        BYTE c = p[i];
        char hex[8];
        if (c == kFill) {
            out += '.';
        } else if (c == 0) {
            out += "\\0";
        } else if (c == '.' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c > 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// A DWORD out-parameter: its value, or "untouched" when the call left the poison.
std::string D(DWORD value)
{
    if (value == kPoison)
        return "untouched";
    char text[16];
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    return text;
}

std::string Hex(DWORD value)
{
    // Like D, but in hex, with kPoison shown as untouched.
    if (value == kPoison)
        return "untouched";
    char text[16];
    snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

unsigned Err()
{
    return static_cast<unsigned>(GetLastError());
}

Wide W(const std::string& utf8)
{
    // The count includes the NUL. A count of 1 or less, meaning empty input or a failed
    // conversion, gives an empty Wide. Otherwise the NUL is dropped: "C:" gives count 3 and 2
    // units.
    int count = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (count <= 1)
        return Wide();
    std::vector<WCHAR> units(count);
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, units.data(), count);
    return Wide(units.data(), count - 1);
}

// A space shows as <0020>, so that a trailing one is seen.
std::string Show(const WCHAR* text, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; i++) {
        unsigned unit = static_cast<unsigned>(text[i]);
        char hex[8];
        // kWidePoison shows as '.'. Printable ASCII stands as itself, and everything else, space
        // included, becomes <xxxx>.
        if (unit == kWidePoison) {
            out += '.';
        } else if (unit > 0x20 && unit < 0x7f) {
            out += static_cast<char>(unit);
        } else {
            snprintf(hex, sizeof hex, "<%04x>", unit);
            out += hex;
        }
    }
    return out;
}

std::string Error(unsigned code)
{
    // kPoison shows as untouched, so a call that left the last error alone is seen.
    return code == kPoison ? "untouched" : std::to_string(code);
}

}  // namespace probe
