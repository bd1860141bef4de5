// Text conversions of the system's ANSI code page, here Windows-1252.
#include "winsim/machine.h"

namespace {

char LowerOf(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char>(c + 0x20);
    switch (c) {
    case 0x8A: return static_cast<char>(0x9A);  // S with caron
    case 0x8C: return static_cast<char>(0x9C);  // OE
    case 0x8E: return static_cast<char>(0x9E);  // Z with caron
    case 0x9F: return static_cast<char>(0xFF);  // Y with diaeresis
    default: return static_cast<char>(c);
    }
}

}  // namespace

DWORD WINAPI CharLowerBuffA(LPSTR text, DWORD length)
{
    if (!text)
        return 0;
    for (DWORD i = 0; i < length; i++)
        text[i] = LowerOf(static_cast<unsigned char>(text[i]));
    return length;
}
