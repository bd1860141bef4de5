// Names on the simulated machine are Unicode, kept as UTF-8. The "A" calls
// convert from and to the ANSI code page, Windows-1252, as Windows does.
#pragma once

#include <string>

namespace winsim {

// ANSI (Windows-1252) text to UTF-8, as the "A" calls convert their arguments.
std::string AnsiToUtf8(const std::string& ansi);
// UTF-8 to ANSI with the code page's best-fit mapping, as FindFirstFileA reports
// names: fullwidth forms become their ASCII counterparts, a few Greek letters
// their Latin look-alikes, and anything else without a mapping becomes '?'.
std::string Utf8ToAnsi(const std::string& utf8);
// UTF-16 to UTF-8 and back. A lone surrogate, which Windows keeps in a name as
// any other unit, is carried through as its own three-byte sequence.
std::string Utf16ToUtf8(const char16_t* text, size_t count);
std::u16string Utf8ToUtf16(const std::string& utf8);
// Upper case of a UTF-8 name, for the case-insensitive comparison of names:
// ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic, Armenian, Latin Extended
// Additional, Roman numerals, circled and fullwidth letters. Characters beyond
// the 16-bit range stay: the file system compares names one UTF-16 unit at a time.
std::string UpperName(const std::string& utf8);
// The same for one UTF-16 unit, as CharUpperBuffW gives it.
char16_t UpperUnit(char16_t unit);

// A byte of code page 1252 (CP_ACP) or 437 (CP_OEMCP) as its UTF-16 unit, and back;
// false when the page has no byte for the unit, or is neither of those.
bool ByteToUnit(unsigned page, unsigned char byte, char16_t* unit);
bool UnitToByte(unsigned page, char16_t unit, char* byte);
// The byte the ANSI code page's best fit gives a unit it has no byte for (fullwidth
// forms, a few Greek letters); false when it has none either.
bool BestFitByte(char16_t unit, char* byte);

struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const { return UpperName(a) < UpperName(b); }
};

}  // namespace winsim
