// Letter case in the system's ANSI code page, here Windows-1252: the upper-casing
// that name comparisons go through, and CharUpperBuffA and CharLowerBuffA; and
// CharUpperBuffW, the upper case of UTF-16 by which the file system compares names.
#include <array>
#include <cstring>

#include "winsim/machine.h"

namespace {

// Each run of capitals and the run of small letters it pairs with.
struct CaseRun {
    unsigned char upperFirst;
    unsigned char upperLast;
    unsigned char lowerFirst;
};

constexpr CaseRun kCaseRuns[] = {
    {'A', 'Z', 'a'},
    {0xC0, 0xD6, 0xE0},  // Latin-1 letters, either side of the multiplication sign
    {0xD8, 0xDE, 0xF8},
    {0x8A, 0x8A, 0x9A},  // S with caron
    {0x8C, 0x8C, 0x9C},  // OE
    {0x8E, 0x8E, 0x9E},  // Z with caron
    {0x9F, 0x9F, 0xFF},  // Y with diaeresis
};

struct CaseTables {
    std::array<char, 256> upper;
    std::array<char, 256> lower;
};

const CaseTables& Tables()
{
    static const CaseTables tables = [] {
        CaseTables built;
        for (int c = 0; c < 256; c++)
            built.upper[c] = built.lower[c] = static_cast<char>(c);
        for (const CaseRun& run : kCaseRuns) {
            for (int offset = 0; offset <= run.upperLast - run.upperFirst; offset++) {
                built.upper[run.lowerFirst + offset] = static_cast<char>(run.upperFirst + offset);
                built.lower[run.upperFirst + offset] = static_cast<char>(run.lowerFirst + offset);
            }
        }
        return built;
    }();
    return tables;
}

}  // namespace

std::string winsim::Upper(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        c = Tables().upper[static_cast<unsigned char>(c)];
    return result;
}

DWORD WINAPI CharUpperBuffA(LPSTR text, DWORD length)
{
    if (!text)
        return 0;
    std::string upper = winsim::Upper(std::string(text, length));
    memcpy(text, upper.data(), length);
    return length;
}

DWORD WINAPI CharUpperBuffW(WCHAR* text, DWORD length)
{
    if (!text)
        return 0;
    for (DWORD i = 0; i < length; i++)
        text[i] = winsim::UpperUnit(text[i]);
    return length;
}

DWORD WINAPI CharLowerBuffA(LPSTR text, DWORD length)
{
    if (!text)
        return 0;
    for (DWORD i = 0; i < length; i++)
        text[i] = Tables().lower[static_cast<unsigned char>(text[i])];
    return length;
}
