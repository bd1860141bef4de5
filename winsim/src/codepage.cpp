// Windows-1252 and the Unicode names of the simulated file system, and the
// conversions between the code pages and UTF-16.
#include "winsim/codepage.h"

#include <algorithm>
#include <cstring>

#include "winsim/machine.h"

namespace winsim {

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls, as
// MultiByteToWideChar maps them.
const char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Code page 437, the OEM code page of the console, 0x80..0xFF.
const char16_t kOem[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Best-fit entries beyond the fullwidth block: Unicode letter, ANSI byte.
const struct {
    char32_t unicode;
    char ansi;
} kBestFit[] = {
    {0x0393, 'G'}, {0x0398, 'T'}, {0x03A3, 'S'}, {0x03A6, 'F'}, {0x03A9, 'O'}, {0x03B1, 'a'},
    {0x03B4, 'd'}, {0x03B5, 'e'}, {0x03C0, 'p'}, {0x03C3, 's'}, {0x03C4, 't'}, {0x03C6, 'f'},
};

void Append(std::string* out, char32_t c)
{
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The next code point of UTF-8 text; a malformed byte stands for itself.
char32_t Next(const std::string& text, size_t* at)
{
    unsigned char lead = static_cast<unsigned char>(text[*at]);
    // The lead byte's high bits give the sequence length: 110xxxxx means two bytes, 1110xxxx three
    // and 11110xxx four, while a continuation byte or anything from 0xF8 up gives 0.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    // A bad lead byte, or a sequence cut off by the end of the text, consumes only that one byte,
    // so each byte after it is read afresh; for example, a lone 0xC3 at the end comes back as the
    // code point 0xC3.
    if (length == 0 || *at + length > text.size()) {
        (*at)++;
        return lead;
    }
    // 0x7F >> length keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three
    // and 0x07 for four.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
        unsigned char more = static_cast<unsigned char>(text[*at + i]);
        // A byte that is not 10xxxxxx ends the sequence early; again only the lead is consumed, so
        // the offending byte starts the next read.
        if ((more & 0xC0) != 0x80) {
            (*at)++;
            return lead;
        }
        c = (c << 6) | (more & 0x3F);
    }
    *at += length;
    return c;
}

// The small letters that have a capital, as runs: every letter of a run moves by the
// same distance, or, in the alternating runs, each capital comes right before its small
// letter. Letters with no one-letter capital of their own stay (ß, ı, final sigma, µ).
struct CaseRun {
    char32_t first;
    char32_t last;
    // Shift adds shift to every letter of the run; PairsFromEven has its capitals on even code
    // points with the small letter one above, and PairsFromOdd the reverse.
    enum { Shift, PairsFromEven, PairsFromOdd } kind;
    int32_t shift;  // for Shift: capital minus small letter
};

// Runs are in ascending order and do not overlap, so the first run UpperChar matches is the only
// one; a code point between runs, such as the division sign 0xF7 or 0x0130, stays as it is.
constexpr CaseRun kCaseRuns[] = {
    {0x00E0, 0x00F6, CaseRun::Shift, -0x20},          // Latin-1, either side of the division sign
    {0x00F8, 0x00FE, CaseRun::Shift, -0x20},
    {0x00FF, 0x00FF, CaseRun::Shift, 0x178 - 0xFF},   // y with diaeresis
    {0x0100, 0x012F, CaseRun::PairsFromEven, 0},      // Latin Extended-A
    {0x0132, 0x0137, CaseRun::PairsFromEven, 0},
    {0x0139, 0x0148, CaseRun::PairsFromOdd, 0},
    {0x014A, 0x0177, CaseRun::PairsFromEven, 0},
    {0x0179, 0x017E, CaseRun::PairsFromOdd, 0},
    {0x03AC, 0x03AC, CaseRun::Shift, 0x386 - 0x3AC},  // Greek with tonos
    {0x03AD, 0x03AF, CaseRun::Shift, 0x388 - 0x3AD},
    {0x03B1, 0x03C1, CaseRun::Shift, -0x20},          // Greek
    {0x03C3, 0x03CB, CaseRun::Shift, -0x20},
    {0x03CC, 0x03CC, CaseRun::Shift, 0x38C - 0x3CC},
    {0x03CD, 0x03CE, CaseRun::Shift, 0x38E - 0x3CD},
    {0x0430, 0x044F, CaseRun::Shift, -0x20},          // Cyrillic
    {0x0450, 0x045F, CaseRun::Shift, -0x50},
    {0x0460, 0x0481, CaseRun::PairsFromEven, 0},
    {0x048A, 0x04BF, CaseRun::PairsFromEven, 0},
    {0x04C1, 0x04CE, CaseRun::PairsFromOdd, 0},
    {0x04CF, 0x04CF, CaseRun::Shift, 0x4C0 - 0x4CF},
    {0x04D0, 0x052F, CaseRun::PairsFromEven, 0},
    {0x0561, 0x0586, CaseRun::Shift, -0x30},          // Armenian
    {0x1E00, 0x1E95, CaseRun::PairsFromEven, 0},      // Latin Extended Additional
    {0x1EA0, 0x1EFF, CaseRun::PairsFromEven, 0},
    {0x2170, 0x217F, CaseRun::Shift, -0x10},          // small Roman numerals
    {0x24D0, 0x24E9, CaseRun::Shift, -0x1A},          // circled letters
    {0xFF41, 0xFF5A, CaseRun::Shift, -0x20},          // fullwidth Latin
};

// Examples: 0xE9 in the first Shift run gives 0xE9 - 0x20 = 0xC9, and 0xFF gives 0xFF + (0x178 -
// 0xFF) = 0x178; 0x0101 in a PairsFromEven run is odd, so small, and gives 0x0100; 0x013A in a
// PairsFromOdd run is even, so small, and gives 0x0139.
char32_t UpperChar(char32_t c)
{
    // ASCII first: nearly every character of a name.
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 0x20 : c;
    for (const CaseRun& run : kCaseRuns) {
        if (c < run.first || c > run.last)
            continue;
        if (run.kind == CaseRun::Shift)
            return static_cast<char32_t>(static_cast<int32_t>(c) + run.shift);
        // In a pair run the parity says which letters are small; a capital comes back unchanged,
        // so 0x0100 stays 0x0100.
        bool small = run.kind == CaseRun::PairsFromEven ? (c & 1) != 0 : (c & 1) == 0;
        return small ? c - 1 : c;
    }
    return c;
}

}  // namespace

// Bytes 0x80..0x9F go through kHigh, and every other byte is its own code point because
// Windows-1252 agrees with Latin-1 there; each code point is then written as UTF-8.
std::string AnsiToUtf8(const std::string& ansi)
{
    std::string out;
    for (char byte : ansi) {
        unsigned char b = static_cast<unsigned char>(byte);
        Append(&out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char32_t(b));
    }
    return out;
}

// Writes one byte for each code point: ASCII and 0xA0..0xFF stay as themselves, other code points
// below 0x10000 go through the Windows-1252 table and then best fit, and the rest become '?'. A
// malformed UTF-8 byte arrives from Next as its own value, so a stray byte from 0xA0 up comes out
// unchanged.
std::string Utf8ToAnsi(const std::string& utf8)
{
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        char32_t c = Next(utf8, &at);
        char ansi = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            ansi = static_cast<char>(c);
        } else if (c < 0x10000 && !UnitToByte(CP_ACP, static_cast<char16_t>(c), &ansi) &&
                   !BestFitByte(static_cast<char16_t>(c), &ansi)) {
            ansi = '?';
        }
        out += ansi;
    }
    return out;
}

// Fullwidth ASCII 0xFF01..0xFF5E maps to 0x21..0x7E by subtracting the block's start, so 0xFF21
// gives 0x41 'A'; otherwise kBestFit is searched. *byte is written only when a match is found.
bool BestFitByte(char16_t unit, char* byte)
{
    if (unit >= 0xFF01 && unit <= 0xFF5E) {
        *byte = static_cast<char>(unit - 0xFF01 + 0x21);
        return true;
    }
    for (const auto& fit : kBestFit) {
        if (fit.unicode == unit) {
            *byte = fit.ansi;
            return true;
        }
    }
    return false;
}

// Decodes count UTF-16 units; a high surrogate 0xD800..0xDBFF that is followed by a low one joins
// it into one code point, so 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any
// other unit, an unpaired surrogate included, is encoded on its own, and a NUL inside count is
// encoded too.
std::string Utf16ToUtf8(const char16_t* text, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; i++) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        Append(&out, c);
    }
    return out;
}

// Code points from 0x10000 up are split into a surrogate pair: 0x1F600 - 0x10000 = 0xF600, which
// gives 0xD800 + 0x3D and 0xDC00 + 0x200, that is 0xD83D 0xDE00. Every other value, a malformed
// byte's value included, becomes one unit.
std::u16string Utf8ToUtf16(const std::string& utf8)
{
    std::u16string out;
    for (size_t at = 0; at < utf8.size();) {
        char32_t c = Next(utf8, &at);
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Only the ANSI page (CP_ACP or 1252) and the OEM page (CP_OEMCP or 437) are known; any other page
// returns false and leaves *unit untouched. Every byte of a known page has a unit, which is why
// callers test support by converting byte 0.
bool ByteToUnit(unsigned page, unsigned char byte, char16_t* unit)
{
    if (page == CP_ACP || page == 1252) {
        *unit = byte >= 0x80 && byte < 0xA0 ? static_cast<char16_t>(kHigh[byte - 0x80]) : byte;
        return true;
    }
    if (page == CP_OEMCP || page == 437) {
        *unit = byte < 0x80 ? byte : kOem[byte - 0x80];
        return true;
    }
    return false;
}

// Inverts ByteToUnit by trying the bytes 0x80..0xFF in turn, so the lowest byte whose unit matches
// is chosen. Below 0x80 the unit is its own byte on both pages; *byte is written even for an
// unknown page, but false is returned then.
bool UnitToByte(unsigned page, char16_t unit, char* byte)
{
    if (unit < 0x80) {
        *byte = static_cast<char>(unit);
        return page == CP_ACP || page == 1252 || page == CP_OEMCP || page == 437;
    }
    for (unsigned b = 0x80; b < 0x100; b++) {
        char16_t candidate = 0;
        if (!ByteToUnit(page, static_cast<unsigned char>(b), &candidate))
            return false;
        if (candidate == unit) {
            *byte = static_cast<char>(b);
            return true;
        }
    }
    return false;
}

char16_t UpperUnit(char16_t unit)
{
    // A surrogate is one unit of a pair and has no case of its own: names compare unit by unit.
    return static_cast<char16_t>(UpperChar(unit));
}

// Uppercases UTF-8 text one code point at a time and re-encodes it; a malformed byte comes back as
// the UTF-8 of its own value, so a lone 0xC3 becomes 0xC3 0x83.
std::string UpperName(const std::string& utf8)
{
    std::string out;
    for (size_t at = 0; at < utf8.size();)
        Append(&out, UpperChar(Next(utf8, &at)));
    return out;
}

}  // namespace winsim

// ---------------------------------------------------------------- text calls

UINT WINAPI GetACP(void)
{
    // This is the page that ByteToUnit and UnitToByte implement for CP_ACP.
    return 1252;
}

UINT WINAPI GetOEMCP(void)
{
    // This is the page that kOem implements for CP_OEMCP.
    return 437;
}

// The ANSI code page is Windows-1252 and the OEM one 437; a unit a page has no byte
// for becomes the default character ('?'), and best fit is not modelled.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByte, int multiByteCount, LPWSTR wide,
                               int wideCount)
{
    (void)flags;
    // ByteToUnit with byte 0 serves only to test whether the page is known; CP_UTF8 is accepted on
    // its own.
    char16_t probe = 0;
    if (!multiByte || multiByteCount == 0 || wideCount < 0 || (wideCount > 0 && !wide) ||
        (codePage != CP_UTF8 && !winsim::ByteToUnit(codePage, 0, &probe))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A fault is looked for only after the arguments have passed.
    if (DWORD fault = winsim::Current().TakeFault("MultiByteToWideChar", "")) {
        SetLastError(fault);
        return 0;
    }
    // A negative count means NUL-terminated input: strlen plus one, so the NUL is converted and
    // counted too; "ab" with -1 gives 3 units.
    size_t count = multiByteCount < 0 ? strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
    std::u16string units;
    if (codePage == CP_UTF8) {
        // UTF-8 is decoded as a whole, so one multibyte sequence becomes one unit, or two for a
        // code point from 0x10000 up.
        units = winsim::Utf8ToUtf16(std::string(multiByte, count));
    } else {
        for (size_t i = 0; i < count; i++) {
            char16_t unit = 0;
            // The result is not checked because the page passed the probe above, and a known page
            // maps every byte.
            winsim::ByteToUnit(codePage, static_cast<unsigned char>(multiByte[i]), &unit);
            units += unit;
        }
    }
    // A zero wideCount only asks for the size: nothing is written and no error is set.
    if (wideCount == 0)
        return static_cast<int>(units.size());
    // A buffer that is too small receives nothing, not a truncated copy.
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
    // Unit 0 is converted to test the page, as MultiByteToWideChar does with byte 0; for CP_UTF8
    // the default-character arguments are refused as invalid parameters.
    char probe = 0;
    bool utf8 = codePage == CP_UTF8;
    if (!wide || wideCount == 0 || multiByteCount < 0 || (multiByteCount > 0 && !multiByte) ||
        (!utf8 && !winsim::UnitToByte(codePage, 0, &probe)) || (utf8 && (defaultChar || usedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (DWORD fault = winsim::Current().TakeFault("WideCharToMultiByte", "")) {
        SetLastError(fault);
        return 0;
    }
    size_t count = 0;
    // A negative wideCount counts up to and including the terminating NUL.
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
        // Each UTF-16 unit becomes one byte, so a surrogate pair gives two default characters. For
        // example, 0xFF21 with CP_ACP fits to 'A'; with CP_OEMCP, or with WC_NO_BEST_FIT_CHARS, it
        // becomes the default character and usedDefault is set.
        for (size_t i = 0; i < count; i++) {
            char byte = 0;
            if (!winsim::UnitToByte(codePage, wide[i], &byte) && !(bestFit && winsim::BestFitByte(wide[i], &byte))) {
                byte = defaultChar ? *defaultChar : '?';
                usedDefault = TRUE;
            }
            bytes += byte;
        }
    }
    // *usedDefaultChar is written before the size checks, so it is also set on a size query and
    // when the buffer is too small.
    if (usedDefaultChar)
        *usedDefaultChar = usedDefault;
    // A zero multiByteCount asks for the size in bytes, which includes the NUL when wideCount was
    // negative.
    if (multiByteCount == 0)
        return static_cast<int>(bytes.size());
    if (static_cast<size_t>(multiByteCount) < bytes.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(multiByte, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}
