// Files under C:\probe\w through the W calls beside their A twins: names outside the
// code page, names only a "\\?\" path reaches (a trailing dot or space), paths
// longer than MAX_PATH, the full and long forms of each path spelling, deletions
// scheduled for the restart with such names, and the letter case names compare by.
//
// No wide literals: the same source builds where wchar_t has 32 bits, so every
// UTF-16 string is made from UTF-8 text (MultiByteToWideChar) or from units.
#include "probe.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace probe {
namespace {

// Probes how the wide-character file calls treat names and paths under C:\probe\w, logging one
// keyed line per case through Line so that runs can be compared. WideFileCases drives it:
// RemoveTreeW clears the directory, the sections then run in a fixed order, and the tree is
// removed again. Later sections rely on what earlier ones leave behind: MakeNames creates the
// Greek, Latin, fullwidth and CJK files that the listing, attribute, move, pending and deletion
// sections go on to read, rename, schedule and delete. Before most probed calls the last error is
// set to kPoison and out-buffers are filled with kFill or kWidePoison, so each line shows whether
// the call wrote them.
const std::string kDir = "C:\\probe\\w";

// A plain path below the probe's directory, and the same path after "\\?\".
Wide P(const std::string& rest)
{
    // An empty rest names the probe directory itself; any other rest is joined to it with one
    // backslash. For example, P("a.txt") spells C:\probe\w\a.txt.
    return W(rest.empty() ? kDir : kDir + "\\" + rest);
}

Wide V(const std::string& rest)
{
    // The prefix goes in front of the whole plain path, so V("dot.") spells \\?\C:\probe\w\dot.
    // and keeps the trailing dot that a plain path would lose.
    return W("\\\\?\\") + P(rest);
}

// Code-page bytes as text: printable ASCII as it is, any other byte as <xx>.
std::string ShowA(const char* text, size_t length)
{
    // Each byte becomes one character or a four-character "<xx>" group, so the output can be
    // longer than length.
    std::string out;
    for (size_t i = 0; i < length; i++) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        char hex[8];
        // The fill byte is tested first, so bytes the call never wrote show as '.' even when the
        // fill value is printable. A real byte equal to kFill also shows as '.'.
        if (byte == kFill) {
            out += '.';
        } else if (byte > 0x20 && byte < 0x7f) {
            out += static_cast<char>(byte);
        } else {
            // Space (0x20), control bytes and bytes of 0x7f and above take this branch. A space
            // therefore shows as "<20>", which keeps a trailing space in a name visible.
            snprintf(hex, sizeof hex, "<%02x>", byte);
            out += hex;
        }
    }
    return out;
}

std::string AttrA(const std::string& path)
{
    // The last error is poisoned first so that a failure reports the error this call set, not one
    // left over from an earlier call.
    SetLastError(kPoison);
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return "missing(" + Error(Err()) + ")";
    return Hex(attributes);
}

void BoolCase(const char* name, Outcome outcome, const std::string& after)
{
    // The error comes from the Outcome captured at call time, not from the current last error,
    // because building the after text calls AttrW, which resets it.
    Line(name, "ret=%d err=%s then=%s", outcome.result ? 1 : 0, Error(outcome.error).c_str(), after.c_str());
}

// A file with one byte, made under an ASCII name and renamed to its W name.
Outcome MakeW(const Wide& path)
{
    // A missing or leftover made.tmp does no harm: mode "w" truncates it, and if fopen fails the
    // rename reports the failure instead.
    std::string temp = kDir + "\\made.tmp";
    FILE* file = fopen(temp.c_str(), "w");
    if (file) {
        fputs("x", file);
        fclose(file);
    }
    SetLastError(kPoison);
    // Flags of 0 make the rename fail when the target already exists, so the returned outcome
    // tells whether the W name was newly made.
    return Took(MoveFileExW(W(temp).c_str(), path.c_str(), 0));
}

// Upper-cased ASCII first, so that the host's directory order does not show.
bool Before(const std::string& a, const std::string& b)
{
    // Only ASCII a-z is folded, so "b.txt" against "A.TXT" compares "B.TXT" with "A.TXT" and A
    // comes first. Bytes outside ASCII compare by their char value.
    std::string x = a, y = b;
    for (char& c : x)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    for (char& c : y)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return x < y;
}

std::string Sorted(std::vector<std::string> entries)
{
    // The vector is taken by value, so the caller's entries stay in host order.
    std::sort(entries.begin(), entries.end(), Before);
    std::string out;
    for (size_t i = 0; i < entries.size(); i++)
        out += (i ? "," : "") + entries[i];
    return out;
}

void ListA(const char* name, const std::string& pattern)
{
    WIN32_FIND_DATAA data;
    // The whole record is filled before the first call and again before each next call, so fields
    // a call leaves alone show as '.' through ShowA.
    memset(&data, kFill, sizeof data);
    SetLastError(kPoison);
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        unsigned error = Err();
        Line(name, "handle=invalid err=%s", Error(error).c_str());
        return;
    }
    std::vector<std::string> entries;
    do {
        // strlen relies on the call having written a terminated name into cFileName.
        entries.push_back(ShowA(data.cFileName, strlen(data.cFileName)) + ":" + Hex(data.dwFileAttributes));
        memset(&data, kFill, sizeof data);
        SetLastError(kPoison);
    } while (FindNextFileA(find, &data));
    // The error is read straight after the FindNextFileA that ended the loop and before FindClose,
    // which could replace it.
    unsigned end = Err();
    FindClose(find);
    Line(name, "[%s] end=%s", Sorted(entries).c_str(), Error(end).c_str());
}

// The names outside the code page: Greek, fullwidth Latin and CJK; each has a
// look-alike or a default-character spelling in the code page.
const char kNihon[] = u8"\u65E5\u672C.txt";
// Omega.txt, made beside it in Latin letters, is what the code page's best-fit spelling of the
// Greek name can reach. kFull is four fullwidth letters followed by an ASCII ".txt".
const char kOmega[] = u8"\u03A9mega.txt";
const char kOmegaDir[] = u8"\u03A9dir";
const char kFull[] = u8"\uFF46\uFF55\uFF4C\uFF4C.txt";

void MakeNames()
{
    SetLastError(kPoison);
    // RemoveTreeW has already run, so the root is created afresh here and each name below is made
    // from nothing.
    Outcome made = Took(CreateDirectoryW(P("").c_str(), nullptr));
    BoolCase("wfile.mkdir.root", made, AttrW(P("")));
    SetLastError(kPoison);
    made = Took(CreateDirectoryW(P(kOmegaDir).c_str(), nullptr));
    BoolCase("wfile.mkdir.omega_dir", made, AttrW(P(kOmegaDir)));
    SetLastError(kPoison);
    // The same directory is created a second time to record the result and error that an existing
    // directory gives.
    made = Took(CreateDirectoryW(P(kOmegaDir).c_str(), nullptr));
    BoolCase("wfile.mkdir.omega_dir_again", made, AttrW(P(kOmegaDir)));
    const struct {
        const char* name;
        const char* file;
    } files[] = {
        {"wfile.make.nihon", kNihon},
        {"wfile.make.omega", kOmega},
        {"wfile.make.latin_omega", "Omega.txt"},
        {"wfile.make.fullwidth", kFull},
    };
    // Files are made in table order. The Latin Omega.txt comes after the Greek name, so the Greek
    // file already exists when its Latin look-alike is made.
    for (const auto& file : files) {
        Outcome result = MakeW(P(file.file));
        BoolCase(file.name, result, AttrW(P(file.file)));
    }
    // Only the Greek name is hidden, so that each line shows whose attributes it read.
    SetLastError(kPoison);
    made = Took(SetFileAttributesW(P(kOmega).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    // Both files are read after the change, so the line shows whether the hidden bit landed on the
    // Greek file alone.
    BoolCase("wfile.setattr.omega", made, AttrW(P(kOmega)) + " latin=" + AttrW(P("Omega.txt")));
}

void ListingCases()
{
    // The W and A listings of the same directory are set side by side, showing how the A call
    // spells each name that falls outside the code page.
    ListW("wfile.find.w_all", P("*"));
    ListA("wfile.find.a_all", kDir + "\\*");
    ListW("wfile.find.w_omega", P(kOmega));
    // This pattern is the code page's spelling of the Greek name. The Latin file exists too, so
    // the hidden bit in each entry shows which file matched.
    ListA("wfile.find.a_omega_best_fit", kDir + "\\Omega.txt");
    // The pattern uses fullwidth capitals against the stored fullwidth lower case, to test
    // case-insensitive matching outside ASCII.
    ListW("wfile.find.w_fullwidth_upper", P(u8"\uFF26\uFF35\uFF2C\uFF2C.*"));
    ListW("wfile.find.w_ascii_for_fullwidth", P("full.*"));
    // The two question marks can only match a two-unit base name, and the CJK name is the one with
    // two units before ".txt".
    ListW("wfile.find.w_question_marks", P("??.txt"));
    // No name begins with two Greek capitals, so this records the failure a W listing gives when
    // nothing matches.
    ListW("wfile.find.w_missing", P(u8"\u03A9\u03A9*"));
}

void AttributeCases()
{
    const struct {
        const char* name;
        const char* path;
    } rows[] = {
        {"wfile.attr.omega", kOmega},
        {"wfile.attr.omega_other_case", u8"\u03C9MEGA.TXT"},
        {"wfile.attr.latin_omega", "Omega.txt"},
        {"wfile.attr.fullwidth_upper", u8"\uFF26\uFF35\uFF2C\uFF2C.TXT"},
        {"wfile.attr.fullwidth_as_ascii", "full.txt"},
        {"wfile.attr.fullwidth_as_ascii_upper", "FULL.TXT"},
        {"wfile.attr.nihon", kNihon},
        {"wfile.attr.omega_dir", kOmegaDir},
        {"wfile.attr.omega_dir_other_case", u8"\u03C9DIR"},
        {"wfile.attr.omega_dir_trailing_backslash", u8"\u03A9dir\\"},
    };
    // Each row is read through the plain path, so changing the case or adding a trailing backslash
    // is the only difference from the stored name.
    for (const auto& row : rows)
        Line(row.name, "%s", AttrW(P(row.path)).c_str());
    // The code page's spellings of the same names reach other files, or none.
    Line("wfile.attr.a_omega_best_fit", "%s", AttrA(kDir + "\\Omega.txt").c_str());
    // Both best-fit spellings are plain ASCII names. Omega.txt exists as a real file, while
    // full.txt exists only as the fullwidth name.
    Line("wfile.attr.a_fullwidth_best_fit", "%s", AttrA(kDir + "\\full.txt").c_str());
    // This is the default-character spelling of the CJK name, each unit replaced by a question
    // mark. Here it is a literal path for GetFileAttributesA.
    Line("wfile.attr.a_nihon_default_char", "%s", AttrA(kDir + "\\??.txt").c_str());
}

// Upper case as names compare, one row per script: letters with a capital, and the
// ones that have no one-letter capital of their own and stay.
void UpperCases()
{
    // Each row ends with a 0 unit, and at most seven letters come before it, so the 8-unit array
    // always holds the terminator.
    const struct {
        const char* name;
        WCHAR letters[8];
    } rows[] = {
        {"wfile.upper.latin1", {'a', 'z', 0xE0, 0xE9, 0xFE, 0xFF, 0}},
        {"wfile.upper.latin_extended_a", {0x101, 0x133, 0x13E, 0x14B, 0x17E, 0x177, 0}},
        {"wfile.upper.greek", {0x3B1, 0x3C9, 0x3CA, 0x3AC, 0x3AF, 0x3CC, 0x3CE, 0}},
        {"wfile.upper.cyrillic", {0x430, 0x44F, 0x451, 0x45F, 0x461, 0x4C2, 0x4D1, 0}},
        {"wfile.upper.fullwidth", {0xFF41, 0xFF5A, 0xFF21, 0xFF10, 0}},
        {"wfile.upper.other_scripts", {0x561, 0x586, 0x1E01, 0x1EF3, 0x2170, 0x24D0, 0x24E9, 0}},
        {"wfile.upper.no_capital", {0xB5, 0xDF, 0xF7, 0x131, 0x3C2, 0x17F, 0x1F1, 0}},
        {"wfile.upper.surrogate_pair", {0xD801, 0xDC28, 0}},
    };
    for (const auto& row : rows) {
        // The copy gets one poison unit after the letters, so a call that wrote past count would
        // be seen. Nine units leave room for seven letters plus the poison.
        WCHAR text[9];
        size_t count = 0;
        // The length is counted up to the 0 terminator. For the surrogate row that gives 2, so the
        // pair is passed as two units.
        while (row.letters[count])
            count++;
        memcpy(text, row.letters, count * sizeof(WCHAR));
        text[count] = kWidePoison;
        SetLastError(kPoison);
        // The call upper-cases exactly count units in place. The text logged is count+1 units
        // long, so the poison unit after them is shown as well.
        DWORD result = CharUpperBuffW(text, static_cast<DWORD>(count));
        Line(row.name, "ret=%u text=%s", static_cast<unsigned>(result), Show(text, count + 1).c_str());
    }
    WCHAR one[2] = {0xFF41, kWidePoison};
    // A length of zero tests whether the call touches the buffer at all; the poison in the second
    // unit is shown as a sentinel.
    DWORD result = CharUpperBuffW(one, 0);
    Line("wfile.upper.zero_length", "ret=%u text=%s", static_cast<unsigned>(result), Show(one, 2).c_str());
}

// WideCharToMultiByte into the ANSI code page, with and without best fit: whether
// the default character was used is how a caller tells a name that does not survive.
void CodePageCases()
{
    const struct {
        const char* name;
        const char* text;
        DWORD flags;
    } rows[] = {
        {"wfile.wctomb.omega_best_fit", u8"\u03A9mega", 0},
        {"wfile.wctomb.omega_no_best_fit", u8"\u03A9mega", WC_NO_BEST_FIT_CHARS},
        {"wfile.wctomb.fullwidth_best_fit", u8"\uFF46\uFF55\uFF4C\uFF4C", 0},
        {"wfile.wctomb.fullwidth_no_best_fit", u8"\uFF46\uFF55\uFF4C\uFF4C", WC_NO_BEST_FIT_CHARS},
        {"wfile.wctomb.nihon", u8"\u65E5\u672C", 0},
        {"wfile.wctomb.nihon_no_best_fit", u8"\u65E5\u672C", WC_NO_BEST_FIT_CHARS},
        {"wfile.wctomb.cafe_no_best_fit", u8"caf\u00E9 \u20AC", WC_NO_BEST_FIT_CHARS},
    };
    for (const auto& row : rows) {
        Wide text = W(row.text);
        char bytes[32];
        memset(bytes, kFill, sizeof bytes);
        // The flag is poisoned so that the log tells whether the call wrote it.
        BOOL used = static_cast<BOOL>(kPoison);
        SetLastError(kPoison);
        // The source length excludes the terminator, so the output bytes are not terminated. The
        // log then shows result+1 bytes, one past the output: for "Ωmega", 5 units and 5 bytes, 6
        // bytes are shown. A failure (0) shows one byte.
        int result = WideCharToMultiByte(CP_ACP, row.flags, text.c_str(), static_cast<int>(text.size()), bytes,
                                         sizeof bytes, nullptr, &used);
        // The null default-character argument lets the code page's own default be used. The row
        // labels match the flag column: 0 allows best fit and WC_NO_BEST_FIT_CHARS forbids it.
        Line(row.name, "ret=%d bytes=%s used_default=%s", result, ShowA(bytes, result > 0 ? result + 1 : 1).c_str(),
             D(static_cast<DWORD>(used)).c_str());
    }
}

void PathFormCases()
{
    struct Row {
        const char* name;
        std::string path;
    };
    const Row rows[] = {
        {"wfile.fullpath.verbatim_dot_dot", "\\\\?\\C:\\probe\\w\\..\\x"},
        {"wfile.fullpath.device_dot_dot", "\\\\.\\C:\\probe\\w\\..\\x"},
        {"wfile.fullpath.slashes_dot_dot", "C:/probe//w/../x"},
        {"wfile.fullpath.trailing_dots_spaces", "C:\\probe\\w\\x. ."},
        {"wfile.fullpath.verbatim_trailing_dot", "\\\\?\\C:\\probe\\w\\x."},
        {"wfile.fullpath.verbatim_slashes", "\\\\?\\C:/probe/w"},
        {"wfile.fullpath.unc", "\\\\server\\share\\x\\..\\y"},
        {"wfile.fullpath.omega", kDir + "\\" + kOmega},
        {"wfile.fullpath.trailing_backslash", "C:\\probe\\w\\"},
    };
    for (const Row& row : rows) {
        Wide path = W(row.path);
        WCHAR buffer[MAX_PATH];
        for (WCHAR& unit : buffer)
            unit = kWidePoison;
        // The final-part pointer starts at a sentinel, so the log tells apart a call that left it
        // alone, one that set it to null, and one that pointed into the buffer.
        WCHAR* part = reinterpret_cast<WCHAR*>(kPoisonPointer);
        SetLastError(kPoison);
        DWORD result = GetFullPathNameW(path.c_str(), MAX_PATH, buffer, &part);
        unsigned error = Err();
        // The offset is in units from the start of the buffer. A result of C:\probe\x, for
        // example, gives 9, the position of the x after "C:\probe\".
        std::string partText = part == reinterpret_cast<WCHAR*>(kPoisonPointer) ? "untouched"
                               : !part ? "null"
                                       : std::to_string(part - buffer);
        // The same call with a buffer one unit too small, then exactly large enough.
        WCHAR small[MAX_PATH];
        for (WCHAR& unit : small)
            unit = kWidePoison;
        // A successful result counts the text without its terminator. With a 10-unit result, this
        // call gets 10 units, one short of the 11 needed, and the next gets exactly 11. A result
        // of 0 skips both calls and logs 0.
        DWORD tooSmall = result ? GetFullPathNameW(path.c_str(), result, small, nullptr) : 0;
        // Only the first unit is checked, which is enough to show whether the too-small call wrote
        // anything at all.
        bool smallUntouched = small[0] == kWidePoison;
        DWORD exact = result ? GetFullPathNameW(path.c_str(), result + 1, small, nullptr) : 0;
        // The buffer is shown with its terminator (result+1 units), and shown empty when result
        // reaches MAX_PATH and the text was not stored.
        Line(row.name, "ret=%u err=%s buffer=%s part=%s too_small=%u/%s exact=%u", static_cast<unsigned>(result),
             Error(error).c_str(), Show(buffer, result < MAX_PATH ? result + 1 : 0).c_str(), partText.c_str(),
             static_cast<unsigned>(tooSmall), smallUntouched ? "untouched" : "written", static_cast<unsigned>(exact));
    }

    // The long form: each component as stored, whatever case or spelling reached it.
    const Row longRows[] = {
        {"wfile.longpath.plain_other_case", "C:\\PROBE\\W\\" + std::string(u8"\u65E5\u672C.TXT")},
        {"wfile.longpath.verbatim_other_case", "\\\\?\\C:\\PROBE\\W\\" + std::string(u8"\u03C9MEGA.TXT")},
        {"wfile.longpath.verbatim_lower_drive", "\\\\?\\c:\\probe\\W"},
        {"wfile.longpath.device", "\\\\.\\C:\\PROBE\\w"},
        {"wfile.longpath.dot_dot", "C:\\probe\\..\\probe\\w"},
        {"wfile.longpath.verbatim_dot_dot", "\\\\?\\C:\\probe\\w\\..\\W"},
        {"wfile.longpath.missing", "C:\\probe\\w\\none.txt"},
        {"wfile.longpath.missing_verbatim", "\\\\?\\C:\\probe\\none\\x"},
        {"wfile.longpath.trailing_backslash", "C:\\PROBE\\w\\"},
    };
    // Each row feeds a different spelling, case, dot-dot or missing component to the long form of
    // the name, and the call reports the components as stored.
    for (const Row& row : longRows) {
        Wide path = W(row.path);
        WCHAR buffer[MAX_PATH];
        for (WCHAR& unit : buffer)
            unit = kWidePoison;
        SetLastError(kPoison);
        DWORD result = GetLongPathNameW(path.c_str(), buffer, MAX_PATH);
        unsigned error = Err();
        WCHAR small[4] = {kWidePoison, kWidePoison, kWidePoison, kWidePoison};
        // The three-unit buffer is tried only when the full result is longer than 3, so the text
        // can never fit in it. The first unit shows whether the call wrote partway anyway.
        DWORD tooSmall = result > 3 ? GetLongPathNameW(path.c_str(), small, 3) : 0;
        Line(row.name, "ret=%u err=%s buffer=%s too_small=%u/%s", static_cast<unsigned>(result), Error(error).c_str(),
             Show(buffer, result && result < MAX_PATH ? result + 1 : 0).c_str(), static_cast<unsigned>(tooSmall),
             small[0] == kWidePoison ? "untouched" : "written");
    }

    // Short forms of names that are already 8.3, so that no generated alias shows.
    const Row shortRows[] = {
        {"wfile.shortpath.plain", "C:\\probe\\w"},
        {"wfile.shortpath.verbatim", "\\\\?\\C:\\probe\\w"},
        {"wfile.shortpath.missing", "C:\\probe\\none"},
    };
    for (const Row& row : shortRows) {
        Wide path = W(row.path);
        WCHAR buffer[MAX_PATH];
        for (WCHAR& unit : buffer)
            unit = kWidePoison;
        SetLastError(kPoison);
        // As in the other tables, a successful result excludes the terminator, so the shown text
        // runs through result+1 units.
        DWORD result = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
        unsigned error = Err();
        Line(row.name, "ret=%u err=%s buffer=%s", static_cast<unsigned>(result), Error(error).c_str(),
             Show(buffer, result && result < MAX_PATH ? result + 1 : 0).c_str());
    }
}

// What each path spelling reaches: "\\?\" passes the path on as written, "\\.\"
// is normalised as a plain path is; a network path has nothing behind it here.
void SpellingCases()
{
    // These rows are whole paths passed straight through W without P, so each spelling reaches
    // GetFileAttributesW exactly as written.
    const struct {
        const char* name;
        const char* path;
    } rows[] = {
        {"wfile.spelling.plain_slashes", "C:/probe/w"},
        {"wfile.spelling.verbatim", "\\\\?\\C:\\probe\\w"},
        {"wfile.spelling.verbatim_lower_drive", "\\\\?\\c:\\probe\\w"},
        {"wfile.spelling.verbatim_slashes", "\\\\?\\C:/probe/w"},
        {"wfile.spelling.verbatim_dot_dot", "\\\\?\\C:\\probe\\w\\..\\w"},
        {"wfile.spelling.verbatim_dot", "\\\\?\\C:\\probe\\.\\w"},
        {"wfile.spelling.verbatim_double_backslash", "\\\\?\\C:\\probe\\\\w"},
        {"wfile.spelling.verbatim_trailing_backslash", "\\\\?\\C:\\probe\\w\\"},
        {"wfile.spelling.device_dot_dot", "\\\\.\\C:\\probe\\w\\..\\w"},
        {"wfile.spelling.device_slashes", "\\\\.\\C:/probe/w"},
        {"wfile.spelling.unc", "\\\\server\\share\\x"},
        {"wfile.spelling.verbatim_unc", "\\\\?\\UNC\\server\\share\\x"},
        {"wfile.spelling.empty", ""},
        {"wfile.spelling.wildcard", "C:\\probe\\w\\*"},
    };
    for (const auto& row : rows)
        Line(row.name, "%s", AttrW(W(row.path)).c_str());
}

// Names with a trailing dot or space: only a "\\?\" path makes or reaches them; a
// plain path loses the dot or space and names another file.
void VerbatimNameCases()
{
    const struct {
        const char* label;
        const char* name;
    } names[] = {{"dot", "dot."}, {"space", "space "}};
    // The sequence for each name is: make it verbatim, read it three ways, add a hidden plain
    // twin, read again, list, then delete plainly and then verbatim. Each step sees the files left
    // by the steps before it.
    for (const auto& entry : names) {
        std::string prefix = std::string("wfile.verbatim.") + entry.label;
        Outcome made = MakeW(V(entry.name));
        BoolCase((prefix + ".make").c_str(), made, AttrW(V(entry.name)));
        // Here no plain twin exists yet, so this shows what the plain spelling reaches when only
        // the verbatim name is there.
        Line((prefix + ".attr_plain").c_str(), "%s", AttrW(P(entry.name)).c_str());
        Line((prefix + ".attr_a").c_str(), "%s", AttrA(kDir + "\\" + entry.name).c_str());
        // The plain name beside it, hidden so that each line shows which of the two it reached.
        MakeW(P(entry.label));
        SetFileAttributesW(P(entry.label).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
        Line((prefix + ".attr_plain_beside").c_str(), "%s", AttrW(P(entry.name)).c_str());
        // A prefix pattern matches both the verbatim name and its plain twin, so the listing shows
        // how each entry's name and attributes are reported.
        ListW((prefix + ".find_w").c_str(), P(std::string(entry.label) + "*"));
        ListA((prefix + ".find_a").c_str(), kDir + "\\" + entry.label + "*");
        ListW((prefix + ".find_exact_verbatim").c_str(), V(entry.name));
        ListW((prefix + ".find_exact_plain").c_str(), P(entry.name));
        SetLastError(kPoison);
        Outcome deleted = Took(DeleteFileW(P(entry.name).c_str()));
        // Both files are read afterwards, so the line shows which of the two the plain-spelled
        // delete removed.
        BoolCase((prefix + ".delete_plain").c_str(), deleted, AttrW(V(entry.name)) + " plain=" + AttrW(P(entry.label)));
        SetLastError(kPoison);
        deleted = Took(DeleteFileW(V(entry.name).c_str()));
        BoolCase((prefix + ".delete_verbatim").c_str(), deleted, AttrW(V(entry.name)));
    }
    // A directory of that kind, and the plain name beside it.
    SetLastError(kPoison);
    // The directory is created with a trailing dot, and the plain read of "vdir" shows whether a
    // plain name was made alongside it.
    Outcome made = Took(CreateDirectoryW(V("vdir.").c_str(), nullptr));
    BoolCase("wfile.verbatim.mkdir_dot", made, AttrW(V("vdir.")) + " plain=" + AttrW(P("vdir")));
    SetLastError(kPoison);
    // The plain spelling is tried first and the verbatim one second, so each after-read shows
    // whether that removal reached the dotted directory.
    Outcome removed = Took(RemoveDirectoryW(P("vdir.").c_str()));
    BoolCase("wfile.verbatim.rmdir_plain", removed, AttrW(V("vdir.")));
    SetLastError(kPoison);
    removed = Took(RemoveDirectoryW(V("vdir.").c_str()));
    BoolCase("wfile.verbatim.rmdir_verbatim", removed, AttrW(V("vdir.")));
}

// Paths longer than MAX_PATH: "C:\probe\w\" is 11 characters. Each plain call that
// the limits refuse is made on a name of its own, so that where it is let through
// nothing changes for the "\\?\" calls beside it.
std::string Length(const std::string& rest)
{
    // The length is counted in UTF-16 units of the plain path, which for an ASCII rest is 11 plus
    // its length. For example, d1 of 120 characters gives 131.
    return std::to_string(P(rest).size());
}

void MakeDirectoryCase(const char* name, const Wide& path, const Wide& check)
{
    SetLastError(kPoison);
    // Plain creates are checked through V (see the calls below), so the check itself is never
    // refused by the length limit of a plain path.
    Outcome result = Took(CreateDirectoryW(path.c_str(), nullptr));
    BoolCase(name, result, AttrW(check));
}

void LongPathCases()
{
    // Plain lengths: d1 is 131, d2 is 131+1+120 = 252, file and other are 252+1+20+4 = 277, fits
    // is 252+1+6 = 259 and over is 260.
    const std::string d1 = std::string(120, 'd');
    const std::string d2 = d1 + "\\" + std::string(120, 'e');
    const std::string file = d2 + "\\" + std::string(20, 'f') + ".txt";
    const std::string other = d2 + "\\" + std::string(20, 'k') + ".txt";
    const std::string fits = d2 + "\\" + std::string(6, 'n');  // one short of MAX_PATH
    const std::string over = d2 + "\\" + std::string(7, 'n');
    Line("wfile.long.lengths", "d1=%s d2=%s file=%s fits=%s over=%s", Length(d1).c_str(), Length(d2).c_str(),
         Length(file).c_str(), Length(fits).c_str(), Length(over).c_str());

    // A directory must leave room for an 8.3 name below MAX_PATH: 248 characters at most.
    MakeDirectoryCase("wfile.long.mkdir_131", P(d1), P(d1));
    // 131+1+116 gives 248, the largest directory length the existing comment allows. The next rows
    // try 249 and 252, each under a name no later row uses.
    MakeDirectoryCase("wfile.long.mkdir_248_plain", P(d1 + "\\" + std::string(116, 'h')),
                      V(d1 + "\\" + std::string(116, 'h')));
    MakeDirectoryCase("wfile.long.mkdir_249_plain", P(d1 + "\\" + std::string(117, 'h')),
                      V(d1 + "\\" + std::string(117, 'h')));
    MakeDirectoryCase("wfile.long.mkdir_252_plain", P(d1 + "\\" + std::string(120, 'x')),
                      V(d1 + "\\" + std::string(120, 'x')));
    // d2 must exist before any file below it, so it is made verbatim. The plain 252 try above uses
    // 'x' names so it cannot create d2 first.
    MakeDirectoryCase("wfile.long.mkdir_252_verbatim", V(d2), V(d2));
    // 252+1+20 = 273. The plain and verbatim tries use different names ('x' and 'g') so neither
    // one's result changes the other.
    MakeDirectoryCase("wfile.long.mkdir_273_plain", P(d2 + "\\" + std::string(20, 'x')),
                      V(d2 + "\\" + std::string(20, 'x')));
    MakeDirectoryCase("wfile.long.mkdir_273_verbatim", V(d2 + "\\" + std::string(20, 'g')),
                      V(d2 + "\\" + std::string(20, 'g')));
    const struct {
        const char* name;
        // The rows point at the strings above, which stay alive to the end of the function.
        const std::string* rest;
    } made[] = {
        {"wfile.long.make_file", &file},
        {"wfile.long.make_other", &other},
        {"wfile.long.make_fits", &fits},
        {"wfile.long.make_over", &over},
    };
    // Every file is made through V, so fits (259) and over (260) both exist and the plain reads
    // below differ only in path length.
    for (const auto& entry : made) {
        Outcome result = MakeW(V(*entry.rest));
        BoolCase(entry.name, result, AttrW(V(*entry.rest)));
    }
    // The rename target is a plain path of 252+1+9 = 262 units, and the result is checked through
    // the verbatim spelling.
    Outcome result = MakeW(P(d2 + "\\plain.txt"));
    BoolCase("wfile.long.move_to_plain", result, AttrW(V(d2 + "\\plain.txt")));

    Line("wfile.long.attr_plain_fits", "%s", AttrW(P(fits)).c_str());
    Line("wfile.long.attr_plain_over", "%s", AttrW(P(over)).c_str());
    Line("wfile.long.attr_plain", "%s", AttrW(P(file)).c_str());
    Line("wfile.long.attr_verbatim", "%s", AttrW(V(file)).c_str());
    Line("wfile.long.attr_a", "%s", AttrA(kDir + "\\" + file).c_str());
    Line("wfile.long.attr_plain_dot_dot_shortens", "%s", AttrW(P(d2 + "\\..\\..\\" + d1)).c_str());
    ListW("wfile.long.find_in_dir_plain", P(d2 + "\\n*"));
    ListW("wfile.long.find_exact_plain", P(file));
    ListW("wfile.long.find_exact_verbatim", V(file));
    {
        Wide path = P(file);
        // 400 units is enough for the 277-unit path plus its terminator.
        std::vector<WCHAR> buffer(400, kWidePoison);
        SetLastError(kPoison);
        DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        // same=1 means the full path came back unchanged from the plain input. A length at or past
        // the buffer size compares an empty string instead.
        Line("wfile.long.fullpath_plain", "ret=%u same=%d", static_cast<unsigned>(length),
             Wide(buffer.data(), length < buffer.size() ? length : 0) == path ? 1 : 0);
        // Upper case: a long name stays as written, an 8.3 one takes the stored spelling.
        Wide upper = V(d2 + "\\" + std::string(20, 'F') + ".TXT");
        SetLastError(kPoison);
        length = GetLongPathNameW(upper.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        unsigned error = Err();
        Line("wfile.long.longpath_verbatim", "ret=%u err=%s same_as_given=%d", static_cast<unsigned>(length),
             Error(error).c_str(), Wide(buffer.data(), length < buffer.size() ? length : 0) == upper ? 1 : 0);
        SetLastError(kPoison);
        // The same query through the plain 277-unit path shows what GetLongPathNameW does with a
        // plain path past MAX_PATH.
        length = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        error = Err();
        Line("wfile.long.longpath_plain", "ret=%u err=%s", static_cast<unsigned>(length), Error(error).c_str());
    }
    SetLastError(kPoison);
    // other is used for the plain set-attributes call so that whatever it does, file keeps the
    // attributes the verbatim calls below expect.
    result = Took(SetFileAttributesW(P(other).c_str(), FILE_ATTRIBUTE_HIDDEN));
    BoolCase("wfile.long.setattr_plain", result, AttrW(V(other)));
    SetLastError(kPoison);
    result = Took(SetFileAttributesW(V(file).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    BoolCase("wfile.long.setattr_verbatim", result, AttrW(V(file)));
    // The loop opens the file verbatim first (1), then plainly (0), with the same read each time.
    for (int verbatim = 1; verbatim >= 0; verbatim--) {
        SetLastError(kPoison);
        HANDLE opened = CreateFileW((verbatim ? V(file) : P(file)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        unsigned error = Err();
        // At most 7 bytes are read into a zeroed 8-byte buffer, so content stays terminated for
        // %s. MakeW wrote the single byte "x".
        char content[8] = {0};
        DWORD read = kPoison;
        // ReadFile runs only on an opened handle. Otherwise ok is false and read keeps its poison
        // value.
        BOOL ok = opened != INVALID_HANDLE_VALUE && ReadFile(opened, content, sizeof content - 1, &read, nullptr);
        Line(verbatim ? "wfile.long.createfile_verbatim" : "wfile.long.createfile_plain",
             "opened=%d err=%s read=%d count=%s content=%s", opened != INVALID_HANDLE_VALUE ? 1 : 0,
             Error(error).c_str(), ok ? 1 : 0, D(read).c_str(), content);
        if (opened != INVALID_HANDLE_VALUE)
            CloseHandle(opened);
    }
    SetLastError(kPoison);
    result = Took(DeleteFileW(P(other).c_str()));
    BoolCase("wfile.long.delete_plain", result, "-");
    SetLastError(kPoison);
    // The A call gets the plain 277-byte path, and the after-read shows whether file survived it.
    result = Took(DeleteFileA((kDir + "\\" + file).c_str()));
    BoolCase("wfile.long.delete_a", result, AttrW(V(file)));
    // The attributes set by setattr_verbatim are cleared before the verbatim delete; that call's
    // own result is not checked.
    SetFileAttributesW(V(file).c_str(), FILE_ATTRIBUTE_NORMAL);
    SetLastError(kPoison);
    result = Took(DeleteFileW(V(file).c_str()));
    BoolCase("wfile.long.delete_verbatim", result, AttrW(V(file)));
    SetLastError(kPoison);
    // This removes the 273-unit directory that mkdir_273_plain tried to make, spelled plainly. The
    // 'g' one is removed verbatim below.
    result = Took(RemoveDirectoryW(P(d2 + "\\" + std::string(20, 'x')).c_str()));
    BoolCase("wfile.long.rmdir_plain", result, "-");
    SetLastError(kPoison);
    result = Took(RemoveDirectoryW(V(d2 + "\\" + std::string(20, 'g')).c_str()));
    BoolCase("wfile.long.rmdir_verbatim", result, AttrW(V(d2 + "\\" + std::string(20, 'g'))));
}

// Immediate moves between W names, and CreateFileW reading a file by its W name.
void MoveAndOpenCases()
{
    const char kMoved[] = u8"\u65E5\u672C\u03A9.txt";
    SetLastError(kPoison);
    // The first move renames the CJK file. The second tries to move it onto the existing fullwidth
    // file with flags 0. The third moves it back under the CJK name, so kNihon is there again for
    // WidePendingCases.
    Outcome result = Took(MoveFileExW(P(kNihon).c_str(), P(kMoved).c_str(), 0));
    BoolCase("wfile.move.rename", result, AttrW(P(kNihon)) + " new=" + AttrW(P(kMoved)));
    SetLastError(kPoison);
    result = Took(MoveFileExW(P(kMoved).c_str(), P(kFull).c_str(), 0));
    BoolCase("wfile.move.onto_existing", result, AttrW(P(kMoved)));
    SetLastError(kPoison);
    result = Took(MoveFileExW(P(kMoved).c_str(), P(kNihon).c_str(), MOVEFILE_REPLACE_EXISTING));
    BoolCase("wfile.move.back_replacing", result, AttrW(P(kMoved)) + " new=" + AttrW(P(kNihon)));
    SetLastError(kPoison);
    // Neither name exists, so this records the error from a move whose source is absent.
    result = Took(MoveFileExW(P("none.txt").c_str(), P("other.txt").c_str(), 0));
    BoolCase("wfile.move.missing", result, AttrW(P("other.txt")));

    const struct {
        const char* name;
        std::string path;
    } rows[] = {
        {"wfile.createfile.nihon", kDir + "\\" + kNihon},
        {"wfile.createfile.fullwidth_other_case", kDir + "\\" + u8"\uFF26\uFF35\uFF2C\uFF2C.txt"},
        {"wfile.createfile.missing", kDir + "\\none.txt"},
        {"wfile.createfile.directory", kDir + "\\" + kOmegaDir},
    };
    for (const auto& row : rows) {
        SetLastError(kPoison);
        // The directory row is opened with OPEN_EXISTING and FILE_ATTRIBUTE_NORMAL only, to record
        // what CreateFileW returns for a directory with those flags.
        HANDLE opened = CreateFileW(W(row.path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        unsigned error = Err();
        char content[8] = {0};
        DWORD read = kPoison;
        // As in LongPathCases, ReadFile runs only on an open handle, and at most 7 bytes go into
        // the zeroed buffer.
        BOOL ok = opened != INVALID_HANDLE_VALUE && ReadFile(opened, content, sizeof content - 1, &read, nullptr);
        Line(row.name, "opened=%d err=%s read=%d count=%s content=%s", opened != INVALID_HANDLE_VALUE ? 1 : 0,
             Error(error).c_str(), ok ? 1 : 0, D(read).c_str(), content);
        if (opened != INVALID_HANDLE_VALUE)
            CloseHandle(opened);
    }
}

void DeletionCases()
{
    // The code page's spelling of the Greek name deletes the Latin file.
    SetLastError(kPoison);
    // This runs first, while the Latin and Greek files both still exist, so the after-read shows
    // which of the two the A spelling removed.
    Outcome result = Took(DeleteFileA((kDir + "\\Omega.txt").c_str()));
    BoolCase("wfile.delete.a_best_fit", result, AttrW(P("Omega.txt")) + " greek=" + AttrW(P(kOmega)));
    SetLastError(kPoison);
    result = Took(DeleteFileW(P(kOmega).c_str()));
    BoolCase("wfile.delete.w_omega", result, AttrW(P(kOmega)));
    SetLastError(kPoison);
    // The second delete of the same name records the error when the file is already gone.
    result = Took(DeleteFileW(P(kOmega).c_str()));
    BoolCase("wfile.delete.w_again", result, AttrW(P(kOmega)));
    SetLastError(kPoison);
    result = Took(DeleteFileW(P(kOmegaDir).c_str()));
    BoolCase("wfile.delete.w_directory", result, AttrW(P(kOmegaDir)));
    SetLastError(kPoison);
    // A missing file inside an existing directory and a file under a directory that does not exist
    // are tried one after the other, so their errors can be compared.
    result = Took(DeleteFileW(P(std::string(kOmegaDir) + "\\none").c_str()));
    BoolCase("wfile.delete.w_missing_in_dir", result, AttrW(P(kOmegaDir)));
    SetLastError(kPoison);
    result = Took(DeleteFileW(P("nodir\\none").c_str()));
    BoolCase("wfile.delete.w_missing_parent", result, "-");
    SetLastError(kPoison);
    // A trailing backslash makes the file name look like a directory; the after-read shows whether
    // the file survived.
    result = Took(DeleteFileW(P(std::string(kNihon) + "\\").c_str()));
    BoolCase("wfile.delete.w_trailing_backslash", result, AttrW(P(kNihon)));
    SetLastError(kPoison);
    result = Took(RemoveDirectoryW(P(kNihon).c_str()));
    BoolCase("wfile.rmdir.w_file", result, AttrW(P(kNihon)));
    SetLastError(kPoison);
    // The directory is named in another case, and the after-read uses the stored case to show
    // whether the case-insensitive match removed it.
    result = Took(RemoveDirectoryW(P(u8"\u03C9DIR").c_str()));
    BoolCase("wfile.rmdir.w_other_case", result, AttrW(P(kOmegaDir)));
}

// Deletions scheduled for the restart under names outside the code page: the value
// keeps them in UTF-16, so the W read gives them back exactly and the A read does not.
void WidePendingCases()
{
    PendingSetAside pending;
    // The key handle comes from pending and is only used while pending is in scope.
    HKEY session = pending.Session();
    SetLastError(kPoison);
    // A null target with MOVEFILE_DELAY_UNTIL_REBOOT schedules a deletion instead of a rename, and
    // the after-read shows whether the file is still there now.
    Outcome result = Took(MoveFileExW(P(kNihon).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    BoolCase("wfile.pending.delete_nihon", result, AttrW(P(kNihon)));
    SetLastError(kPoison);
    // The source here is spelled with a lower-case drive letter and the target is the existing
    // Greek file, so the pending entry records the source as given.
    result = Took(MoveFileExW(W("c:\\probe\\w\\" + std::string(kFull)).c_str(), P(kOmega).c_str(),
                              MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    BoolCase("wfile.pending.rename_fullwidth", result, AttrW(P(kFull)));
    SetLastError(kPoison);
    // This name was already deleted verbatim in VerbatimNameCases, so the line records how a
    // pending delete of a "\\?\" name that does not exist is answered.
    result = Took(MoveFileExW(V("dot.").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    BoolCase("wfile.pending.delete_verbatim", result, "-");

    // The value name is built from units, not from a wide literal, matching the file's rule on
    // literals.
    WCHAR name[] = {'P', 'e', 'n', 'd', 'i', 'n', 'g', 'F', 'i', 'l', 'e', 'R', 'e', 'n', 'a', 'm', 'e',
                    'O', 'p', 'e', 'r', 'a', 't', 'i', 'o', 'n', 's', 0};
    // The data is filled and the type poisoned, so bytes past the returned size and a type the
    // call never set stay recognisable.
    std::vector<BYTE> data(1024, kFill);
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = kPoison;
    LSTATUS code = RegQueryValueExW(session, name, nullptr, &type, data.data(), &size);
    // The returned byte count is halved into UTF-16 units, so 20 bytes become 10 units, and an odd
    // final byte is dropped.
    std::vector<WCHAR> units(size / 2);
    memcpy(units.data(), data.data(), units.size() * 2);
    Line("wfile.pending.value_w", "rc=%d type=%s size=%s data=%s", static_cast<int>(code), D(type).c_str(),
         D(size).c_str(), Show(units.data(), units.size()).c_str());
    std::fill(data.begin(), data.end(), kFill);
    size = static_cast<DWORD>(data.size());
    // The A read reuses the same buffer refilled with kFill, and its bytes are shown one by one
    // through ShowA.
    code = RegQueryValueExA(session, kPendingValue, nullptr, &type, data.data(), &size);
    Line("wfile.pending.value_a", "rc=%d size=%s data=%s", static_cast<int>(code), D(size).c_str(),
         ShowA(reinterpret_cast<const char*>(data.data()), size).c_str());
}

// The system's folders and the environment in UTF-16: the A call's text, with the
// same buffer rules.
void SystemTextCases()
{
    // Function-pointer types let each row pair an A folder call with its W twin.
    typedef UINT(WINAPI * FolderA)(LPSTR, UINT);
    typedef UINT(WINAPI * FolderW)(WCHAR*, UINT);
    const struct {
        const char* name;
        FolderA a;
        FolderW w;
    } folders[] = {
        {"wfile.folder.windows", GetWindowsDirectoryA, GetWindowsDirectoryW},
        {"wfile.folder.system", GetSystemDirectoryA, GetSystemDirectoryW},
        {"wfile.folder.wow64", GetSystemWow64DirectoryA, GetSystemWow64DirectoryW},
    };
    for (const auto& folder : folders) {
        char narrow[MAX_PATH];
        UINT narrowLength = folder.a(narrow, MAX_PATH);
        WCHAR wide[MAX_PATH];
        for (WCHAR& unit : wide)
            unit = kWidePoison;
        SetLastError(kPoison);
        UINT length = folder.w(wide, MAX_PATH);
        unsigned error = Err();
        // same needs equal lengths, a length below MAX_PATH, a terminator at that length, and text
        // that matches the A result converted to wide.
        bool same = length == narrowLength && length < MAX_PATH && wide[length] == 0 &&
                    Wide(wide, length) == W(std::string(narrow, narrowLength));
        WCHAR small[4] = {kWidePoison, kWidePoison, kWidePoison, kWidePoison};
        // A 3-unit buffer is too small for any of these folders. The return value and the first
        // unit show the size the call asks for and whether it wrote anyway. The null, 0 call shows
        // the size asked for with no buffer.
        UINT needed = folder.w(small, 3);
        UINT none = folder.w(nullptr, 0);
        Line(folder.name, "ret=%u err=%s same_as_a=%d too_small=%u/%s null=%u", length, Error(error).c_str(),
             same ? 1 : 0, needed, small[0] == kWidePoison ? "untouched" : "written", none);
    }

    // The source holds a variable that is set, one that is not, and a lone '%', so each way of
    // handling a reference shows up in the result.
    const char source[] = "%SystemRoot%|%PELLSWEEP_PROBE_UNSET%|%";
    char narrow[MAX_PATH];
    DWORD narrowLength = ExpandEnvironmentStringsA(source, narrow, MAX_PATH);
    WCHAR wide[MAX_PATH];
    for (WCHAR& unit : wide)
        unit = kWidePoison;
    SetLastError(kPoison);
    DWORD length = ExpandEnvironmentStringsW(W(source).c_str(), wide, MAX_PATH);
    unsigned error = Err();
    // Both calls count the terminator in their return value, so the comparison drops one unit: a
    // return of 12 means 11 characters.
    bool same = length == narrowLength && length > 0 && length <= MAX_PATH &&
                Wide(wide, length - 1) == W(std::string(narrow, narrowLength - 1));
    WCHAR small[4] = {kWidePoison, kWidePoison, kWidePoison, kWidePoison};
    DWORD needed = ExpandEnvironmentStringsW(W(source).c_str(), small, 3);
    // The tail shows 25 units ending at index length-1, which is the terminator, so it holds the
    // last 24 characters plus that terminator.
    Line("wfile.expand.w", "ret=%u err=%s same_as_a=%d too_small=%u/%s tail=%s", static_cast<unsigned>(length),
         Error(error).c_str(), same ? 1 : 0, static_cast<unsigned>(needed), Show(small, 4).c_str(),
         Show(wide + (length > 25 ? length - 25 : 0), length > 25 ? 25 : length).c_str());
}

}  // namespace

std::string AttrW(const Wide& path)
{
    // This is the W twin of AttrA: the error is poisoned first so that a failure reports this
    // call's own error.
    SetLastError(kPoison);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return "missing(" + Error(Err()) + ")";
    return Hex(attributes);
}

// Every entry a W listing yields, as "name:attributes", and how the listing ended.
void ListW(const char* name, const Wide& pattern)
{
    WIN32_FIND_DATAW data;
    // The fill is done before the call, so a failed FindFirstFileW can be checked for having
    // written into data.
    memset(&data, kFill, sizeof data);
    SetLastError(kPoison);
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        unsigned error = Err();
        Line(name, "handle=invalid err=%s data=%s", Error(error).c_str(),
             data.cFileName[0] == kWidePoison ? "untouched" : "written");
        return;
    }
    std::vector<std::string> entries;
    do {
        size_t length = 0;
        // The scan stops at MAX_PATH, since a record that was not written holds only fill and may
        // have no terminator.
        while (length < MAX_PATH && data.cFileName[length])
            length++;
        entries.push_back(Show(data.cFileName, length) + ":" + Hex(data.dwFileAttributes));
        memset(&data, kFill, sizeof data);
        SetLastError(kPoison);
    } while (FindNextFileW(find, &data));
    unsigned end = Err();
    // This is checked after the call that ended the loop, so the line tells whether that final
    // FindNextFileW wrote into the record.
    bool untouched = data.cFileName[0] == kWidePoison;
    FindClose(find);
    Line(name, "[%s] end=%s data=%s", Sorted(entries).c_str(), Error(end).c_str(), untouched ? "untouched" : "written");
}

// Removes what the section made below a directory, by "\\?\" paths so that every
// name and length is reached.
void RemoveTreeW(const Wide& verbatim)
{
    WIN32_FIND_DATAW data;
    // Every path below the given one is built with "\\?\", so long names and names with a trailing
    // dot or space can be removed. Results are ignored and removal goes on past any failures.
    HANDLE find = FindFirstFileW((verbatim + W("\\*")).c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            Wide name = data.cFileName;
            // The "." and ".." entries are skipped; following them would recurse into the same
            // directory or its parent.
            if (name == W(".") || name == W(".."))
                continue;
            Wide child = verbatim + W("\\") + name;
            // Attributes are cleared first so that hidden or other bits set by the sections do not
            // get in the way of the delete.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            // Directories are emptied depth-first before their own RemoveDirectoryW, because only
            // an empty directory can be removed.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTreeW(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    // The directory passed in is removed last, after everything below it.
    RemoveDirectoryW(verbatim.c_str());
}

void WideFileCases()
{
    // Leftovers from an earlier run are removed first, so the first create in MakeNames starts
    // with no directory at all.
    RemoveTreeW(V(""));
    MakeNames();
    ListingCases();
    AttributeCases();
    UpperCases();
    CodePageCases();
    PathFormCases();
    SpellingCases();
    VerbatimNameCases();
    LongPathCases();
    MoveAndOpenCases();
    // Pending entries are written while the CJK, fullwidth and Greek files still exist, before
    // DeletionCases removes the Greek file.
    WidePendingCases();
    DeletionCases();
    SystemTextCases();
    // The final removal is followed by a read of the root, so the log shows whether cleanup left
    // the directory in place.
    RemoveTreeW(V(""));
    Line("wfile.cleanup", "%s", AttrW(P("")).c_str());
}

}  // namespace probe
