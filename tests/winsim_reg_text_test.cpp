// The simulated registry read from and written to the text regedit exports.
#include "winsim_fixture.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

// Adds nothing to WinsimTest, so each test starts from the reset machine that its SetUp gives.
class WinsimRegText : public WinsimTest {};

TEST_F(WinsimRegText, ImportReadsEveryValueForm)
{
    // Both keys exist before the import so that the "Dropped"=- line and the [-...\Gone] section
    // have something to remove; Gone still holds Deeper, so removing it must take the whole
    // subtree.
    M().registry.SetString("HKLM\\SOFTWARE\\Imported", "Dropped", "x");
    M().registry.SetString("HKLM\\SOFTWARE\\Imported\\Gone\\Deeper", "v", "x");
    // Line ends mix \r\n and bare \n, hex data runs on over lines that end in a backslash and
    // continue indented, and the comment and blank lines must be skipped.
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment line\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Imported]\r\n"
        "@=\"top\"\r\n"
        "\"Quoted\"=\"say \\\"hi\\\" at C:\\\\x\\\\\"\r\n"
        "\"a=b\"=\"equals in the name\"\r\n"
        "\"Multi\"=hex(7):6f,00,6e,00,65,00,00,00,74,00,\\\r\n"
        "  77,00,6f,00,00,00,00,00\r\n"
        "\"Num\"=dword:0000002a\r\n"
        "\"Bin\"=hex:01,02,\\\n"
        "  ff,\\\n"
        "  00\n"
        "\"Exp\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,25,00,00,00\r\n"
        "\"Dropped\"=-\r\n"
        "\r\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Imported\\Gone]\r\n"
        "\r\n"
        "[HKEY_CLASSES_ROOT\\.pell]\r\n"
        "@=\"pellfile\"\r\n";
    M().registry.Import(text);

    // Expected bytes are single-byte text because Query reads through RegQueryValueExA, which
    // returns string types in the narrow code page even though the text gives them as UTF-16;
    // dword:0000002a is 42, stored little-endian as 2a 00 00 00.
    struct Case {
        const char* label;
        const char* name;
        DWORD type;
        Bytes data;
    } cases[] = {
        {"default value", nullptr, REG_SZ, B("top\0")},
        {"escaped quotes and backslashes", "Quoted", REG_SZ, B("say \"hi\" at C:\\x\\\0")},
        {"quoted name holding '='", "a=b", REG_SZ, B("equals in the name\0")},
        {"multi-string over two lines", "Multi", REG_MULTI_SZ, B("one\0two\0\0")},
        {"dword", "Num", REG_DWORD, B("\x2a\0\0\0")},
        {"binary over three lines", "Bin", REG_BINARY, B("\x01\x02\xff\0")},
        {"expandable string", "Exp", REG_EXPAND_SZ, B("%SystemRoot%\0")},
    };
    HKEY key = Open("SOFTWARE\\Imported");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A null name reads the default value, which the text writes as @.
        Value value = Query(key, c.name);
        EXPECT_EQ(ERROR_SUCCESS, value.code);
        EXPECT_EQ(c.type, value.type);
        EXPECT_EQ(c.data, value.data);
    }
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query(key, "Dropped").code);
    // Seven values remain: @, Quoted, a=b, Multi, Num, Bin and Exp. So the =- line removed Dropped
    // instead of adding an entry, and no continuation line became a value of its own.
    EXPECT_EQ(7u, M().registry.Find("HKLM\\SOFTWARE\\Imported")->values.size());
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    EXPECT_FALSE(M().registry.Exists("HKLM\\SOFTWARE\\Imported\\Gone"));
    // The HKEY_CLASSES_ROOT section is stored under HKLM\SOFTWARE\Classes.
    EXPECT_EQ("pellfile", M().registry.GetString("HKLM\\SOFTWARE\\Classes\\.pell", ""));
}

TEST_F(WinsimRegText, ExportWritesRegeditText)
{
    const char* const path = "HKLM\\SOFTWARE\\Pelltest";
    // An empty value name is the default value, exported as @.
    M().registry.SetString(path, "", "default");
    // The export escapes each backslash and each quote with a backslash.
    M().registry.SetString(path, "Path", "C:\\Program Files\\\"Q\"");
    M().registry.SetDword(path, "Count", 42);
    M().registry.SetValue(path, "Blob", REG_BINARY, {0xde, 0xad, 0xbe, 0xef});
    M().registry.SetMultiString(path, "List", {"a", "b"});
    M().registry.SetString(path, "Expand", "%W", REG_EXPAND_SZ);
    // Sub has no values but still gets its own section, after its parent's.
    M().registry.Create(std::string(path) + "\\Sub");
    // Values come out in the order they were set, each section ends with a blank line, and lines
    // end in bare \n. REG_MULTI_SZ and REG_EXPAND_SZ are written as UTF-16 hex: {"a","b"} is 5
    // units with terminators, which makes 10 bytes. The keys were set as HKLM, but the export is
    // asked for by the long root name.
    EXPECT_EQ("Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelltest]\n"
              "@=\"default\"\n"
              "\"Path\"=\"C:\\\\Program Files\\\\\\\"Q\\\"\"\n"
              "\"Count\"=dword:0000002a\n"
              "\"Blob\"=hex:de,ad,be,ef\n"
              "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
              "\"Expand\"=hex(2):25,00,57,00,00,00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelltest\\Sub]\n"
              "\n",
              M().registry.Export("HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelltest"));
}

TEST_F(WinsimRegText, ExportThenImportRestoresTheTree)
{
    const std::string path = "HKLM\\SOFTWARE\\Pelltest";
    // 200 bytes, wrapping past 255 in the BYTE cast, make a hex line far longer than 80 columns,
    // so the export has to wrap it.
    Bytes longBinary;
    for (int i = 0; i < 200; i++)
        longBinary.push_back(static_cast<BYTE>(i * 7));
    M().registry.SetString(path, "", "de\\fault \"quoted\"");
    M().registry.SetValue(path, "Long", REG_BINARY, longBinary);
    // Empty strings inside the list put NULs back to back in the middle of the data; same compares
    // raw bytes, so these must come back byte for byte.
    M().registry.SetMultiString(path, "PendingLike", {"\\??\\C:\\x", "", "\\??\\C:\\a long path\\to a file.dll", ""});
    M().registry.SetString(path, "Exp", "%SystemRoot%\\system32\\drivers\\pell.sys", REG_EXPAND_SZ);
    M().registry.SetDword(path + "\\Sub\\Deeper", "Max", 0xffffffff);
    // An empty binary value and a REG_NONE value that still carries two bytes must both keep their
    // type and their data through the round trip.
    M().registry.SetValue(path + "\\Sub", "Empty", REG_BINARY, {});
    M().registry.SetValue(path + "\\Sub", "Nothing", REG_NONE, {1, 2});

    const std::string exported = M().registry.Export(path);
    std::istringstream lines(exported);
    std::string line;
    int continuations = 0;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        EXPECT_LE(line.size(), 80u) << "regedit wraps hex data within 80 columns";
        // Counts lines that start with two spaces, the indent of a continuation line; rfind from
        // position 0 works as a prefix test.
        continuations += line.rfind("  ", 0) == 0;
    }
    EXPECT_GT(continuations, 0) << "the long values should have wrapped";

    // The lambda returns the vector by value, so top, sub and deeper are copies that outlive the
    // Delete below, which removes the nodes they came from.
    auto values = [&](const std::string& key) { return M().registry.Find(key)->values; };
    // Order counts: the values must come back in the same sequence, each with equal name, type and
    // data.
    auto same = [](const std::vector<winsim::RegValue>& a, const std::vector<winsim::RegValue>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); i++) {
            if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].data != b[i].data)
                return false;
        }
        return true;
    };
    const auto top = values(path), sub = values(path + "\\Sub"), deeper = values(path + "\\Sub\\Deeper");
    ASSERT_TRUE(M().registry.Delete(path));
    M().registry.Import(exported);
    // Asserted first because values() dereferences Find's result without a null check.
    ASSERT_TRUE(M().registry.Exists(path + "\\Sub\\Deeper"));
    EXPECT_TRUE(same(top, values(path)));
    EXPECT_TRUE(same(sub, values(path + "\\Sub")));
    EXPECT_TRUE(same(deeper, values(path + "\\Sub\\Deeper")));
    // Exporting the imported tree again gives exactly the first export.
    EXPECT_EQ(exported, M().registry.Export(path));
}

}  // namespace
