/*
 * Converts names between the UTF-16 form Windows stores and the code page or UTF-8 forms used for
 * display. It also matches UTF-16 names against the program's ASCII table names unit by unit,
 * never through the code page. Code-page conversions size their buffer with a first call and fill
 * it with a second. ExactAnsi accepts a code-page spelling only when converting it back gives the
 * very same units.
 */
#include "platform/names.h"

#include <cstring>
#include <vector>

NameText WidenName(const char* ansi)
{
    if (!ansi || !*ansi)
        return NameText();
    // With -1 the count includes the NUL, so the text is taken up to it.
    int count = MultiByteToWideChar(CP_ACP, 0, ansi, -1, NULL, 0);
    if (count <= 0)
        return NameText();
    std::vector<WCHAR> wide(static_cast<size_t>(count));
    if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide.data(), count) != count)
        return NameText();
    return NameText(wide.data());
}

NameText ListedName(const WIN32_FIND_DATAW& entry)
{
    size_t length = 0;
    while (length < MAX_PATH && entry.cFileName[length])
        length++;
    return NameText(entry.cFileName, length);
}

std::string ShownName(const NameText& name)
{
    if (name.empty())
        return std::string();
    int length = static_cast<int>(name.size());
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), length, NULL, 0, NULL, NULL);
    // A failed conversion shows one '?' per UTF-16 unit, so a surrogate pair shows as two.
    if (size <= 0)
        return std::string(name.size(), '?');
    std::string shown(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), length, &shown[0], size, NULL, NULL) != size)
        return std::string(name.size(), '?');
    return shown;
}

std::string ShownName(const WCHAR* name)
{
    return name ? ShownName(NameText(name)) : std::string();
}

bool ExactAnsi(const NameText& name, std::string* ansi)
{
    ansi->clear();
    if (name.empty())
        return true;
    int length = static_cast<int>(name.size());
    BOOL usedDefault = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), length, NULL, 0, NULL, &usedDefault);
    // usedDefault is set when some character had to become the code page's default character.
    if (size <= 0 || usedDefault)
        return false;
    std::string text(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), length, &text[0], size, NULL, &usedDefault) !=
            size ||
        usedDefault)
        return false;
    // Back again to the very same units: a character the code page folds into another fails here.
    if (WidenName(text.c_str()) != name)
        return false;
    *ansi = text;
    return true;
}

std::string Utf8Name(const NameText& name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); i++) {
        unsigned long c = name[i];
        // A high surrogate followed by a low one is one code point: D83D DC00 gives 0x10000 +
        // (0x3D << 10) + 0 = 0x1F400, which is written in four bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        // U+00E9 takes two bytes: 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | 0x29 = 0xA9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

static WCHAR AsciiUpper(WCHAR c)
{
    return c >= 'a' && c <= 'z' ? static_cast<WCHAR>(c - 'a' + 'A') : c;
}

bool NameIs(const WCHAR* name, const char* tableName, bool anyCase)
{
    if (!name)
        return false;
    size_t i = 0;
    for (; tableName[i]; i++) {
        // Going through unsigned char keeps a table byte's number as the unit's, never
        // sign-extended.
        WCHAR wanted = static_cast<unsigned char>(tableName[i]);
        WCHAR c = name[i];
        if (c == 0 || (anyCase ? AsciiUpper(c) != AsciiUpper(wanted) : c != wanted))
            return false;
    }
    // All table characters matched, so the name must end here as well: a longer name fails.
    return name[i] == 0;
}

size_t FindText(const NameText& text, const char* tableText)
{
    size_t length = strlen(tableText);
    // An empty table text is found at 0; one longer than text gives npos at once.
    for (size_t at = 0; at + length <= text.size(); at++) {
        size_t i = 0;
        while (i < length && text[at + i] == static_cast<WCHAR>(static_cast<unsigned char>(tableText[i])))
            i++;
        if (i == length)
            return at;
    }
    return NameText::npos;
}
