#include "restore_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <vector>

#include "winsim/com.h"
#include "winsim/security.h"

namespace {

struct Cmd {
    winsim::Machine& m;
    std::string bundle;
    unsigned codePage = 437;  // a console starts in the OEM code page
    std::map<std::string, std::string, winsim::CaseLess> variables;
};

// Bytes of a batch line in a code page, as UTF-8 (the simulated machine's names).
std::string Decode(const std::string& bytes, unsigned codePage)
{
    std::string out;
    for (char byte : bytes) {
        char16_t unit = '?';
        EXPECT_TRUE(winsim::ByteToUnit(codePage, static_cast<unsigned char>(byte), &unit)) << codePage;
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | (unit >> 6));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (unit >> 12));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

// The words of a command line: quotes group, and are taken off; redirections dropped.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool any = false;
    for (char c : line + " ") {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any && word != ">nul" && word != "2>nul" && word != "2>&1")
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    EXPECT_FALSE(quoted) << line;
    return words;
}

std::string InBundle(const Cmd& cmd, const std::string& path)
{
    return path.find(':') == std::string::npos ? cmd.bundle + "\\" + path : path;
}

// regedit reads the bundle's UTF-16 files; the simulated registry's text is UTF-8.
std::string RegText(const std::string& bytes)
{
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return winsim::Utf16ToUtf8(units.data(), units.size());
}

// mofcomp reads the bundle's UTF-16 MOF files; the simulated WMI keeps ANSI text.
std::string NarrowMofText(const std::string& bytes)
{
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        char byte = '?';
        winsim::UnitToByte(CP_ACP, static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)),
                           &byte);
        text += byte;
    }
    return text;
}

void RunBatch(Cmd& cmd, const std::string& path);

// The lines of the bundle's journal.txt as for /f "delims=|" gives them: split at
// each run of bars, leading ones dropped, a line beginning with ';' passed over,
// the first count fields and empty ones for the missing. No file, no lines.
std::vector<std::vector<std::string>> JournalRecords(const Cmd& cmd, size_t count)
{
    std::vector<std::vector<std::string>> records;
    std::string path = cmd.bundle + "\\journal.txt";
    if (!cmd.m.files.Exists(path))
        return records;
    std::stringstream in(cmd.m.files.Content(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = Decode(line, cmd.codePage);
        if (line.empty() || line[0] == ';')
            continue;
        std::vector<std::string> fields;
        std::string field;
        for (char c : line + "|") {
            if (c != '|') {
                field += c;
            } else if (!field.empty()) {
                fields.push_back(field);
                field.clear();
            }
        }
        if (fields.empty())
            continue;
        fields.resize(count);
        records.push_back(fields);
    }
    return records;
}
std::string ExpandBatchLine(const Cmd& cmd, const std::string& line, const std::string& batchDirectory);

// One command line after its expansion.
void Act(Cmd& cmd, const std::string& line, const std::string& batchDirectory)
{
    winsim::Machine& m = cmd.m;
    std::smatch match;
    if (line.empty() || line == "@echo off" || line.rfind("rem ", 0) == 0 || line == "setlocal")
        return;
    if (std::regex_match(line, match, std::regex("set ([A-Za-z_]+)=(.*)"))) {
        cmd.variables[match[1]] = match[2];
        return;
    }
    if (line == "for /f \"tokens=2 delims=:.\" %c in ('chcp') do set PELLSWEEP_CODEPAGE=%c") {
        cmd.variables["PELLSWEEP_CODEPAGE"] = " " + std::to_string(cmd.codePage);
        return;
    }
    if (line == "for /f \"delims=\" %d in ('dir /b /o-n /ad \"steps\" 2^>nul') do for /f \"delims=\" %s in "
                "('dir /b /o-n \"steps\\%d\\*.cmd\" 2^>nul') do call \"steps\\%d\\%s\"") {
        // Folders newest first, and in each the steps newest first, as dir /o-n lists them.
        auto names = [](winsim::FileNode* folder, bool directories) {
            std::vector<std::string> names;
            if (folder) {
                for (const auto& entry : folder->children)
                    if (entry.second->directory == directories)
                        names.push_back(entry.second->name);
            }
            std::sort(names.rbegin(), names.rend());
            return names;
        };
        for (const std::string& shard : names(m.files.Find(cmd.bundle + "\\steps"), true)) {
            for (const std::string& step : names(m.files.Find(cmd.bundle + "\\steps\\" + shard), false))
                RunBatch(cmd, cmd.bundle + "\\steps\\" + shard + "\\" + step);
        }
        return;
    }
    if (line == "for /f \"usebackq tokens=1-3 delims=|\" %a in (\"journal.txt\") do if \"%a\"==\"d\" if "
                "\"%c\"==\".\" mkdir \"%b\" 2>nul") {
        for (const std::vector<std::string>& fields : JournalRecords(cmd, 3)) {
            if (fields[0] == "d" && fields[2] == ".")
                Act(cmd, "mkdir \"" + fields[1] + "\" 2>nul", batchDirectory);
        }
        return;
    }
    if (line == "for /f \"usebackq tokens=1-4 delims=|\" %a in (\"journal.txt\") do if \"%a\"==\"f\" if "
                "\"%d\"==\".\" if exist \"%b\" move /y \"%b\" \"%c\" >nul") {
        for (const std::vector<std::string>& fields : JournalRecords(cmd, 4)) {
            if (fields[0] == "f" && fields[3] == ".")
                Act(cmd, "if exist \"" + fields[1] + "\" move /y \"" + fields[1] + "\" \"" + fields[2] + "\" >nul",
                    batchDirectory);
        }
        return;
    }
    if (std::regex_match(line, match, std::regex("if defined ([A-Za-z_]+) (.*)"))) {
        if (cmd.variables.count(match[1]) && !cmd.variables[match[1]].empty())
            Act(cmd, match[2], batchDirectory);
        return;
    }
    if (std::regex_match(line, match, std::regex("if exist \"([^\"]*)\" (.*)"))) {
        if (m.files.Exists(InBundle(cmd, match[1])))
            Act(cmd, match[2], batchDirectory);
        return;
    }
    std::vector<std::string> words = Words(line);
    ASSERT_FALSE(words.empty()) << line;
    const std::string& verb = words[0];
    if (verb == "cd" && words.size() == 3 && words[1] == "/d") {
        EXPECT_EQ(words[2], cmd.bundle + "\\") << "restore.cmd works in its own directory";
    } else if (verb == "chcp" && words.size() == 2) {
        cmd.codePage = static_cast<unsigned>(std::stoul(words[1]));
        char16_t unit = 0;
        EXPECT_TRUE(winsim::ByteToUnit(cmd.codePage, 'a', &unit)) << line;
    } else if (verb == "regedit" && words.size() == 3 && words[1] == "/s") {
        m.registry.Import(RegText(m.files.Content(InBundle(cmd, words[2]))));
    } else if (verb == "move" && words.size() == 4 && words[1] == "/y") {
        std::string from = winsim::Utf8ToAnsi(InBundle(cmd, words[2]));
        std::string to = winsim::Utf8ToAnsi(InBundle(cmd, words[3]));
        EXPECT_EQ(winsim::AnsiToUtf8(to), InBundle(cmd, words[3])) << "a name the ANSI calls cannot spell: " << line;
        EXPECT_TRUE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) << line;
    } else if (verb == "copy" && words.size() == 4 && words[1] == "/y") {
        ASSERT_TRUE(m.files.Exists(InBundle(cmd, words[2]))) << line;
        m.files.AddFile(InBundle(cmd, words[3]), m.files.Content(InBundle(cmd, words[2])));
    } else if (verb == "mkdir" && words.size() == 2) {
        if (!m.files.Exists(words[1]))
            m.files.AddDirectory(words[1]);
    } else if (verb == "attrib" && words.size() >= 3) {
        winsim::FileNode* node = m.files.Find(words.back());
        ASSERT_NE(node, nullptr) << line;
        for (size_t i = 1; i + 1 < words.size(); i++) {
            ASSERT_TRUE(std::regex_match(words[i], std::regex("[-+][RHSA]"))) << line;
            DWORD flag = words[i][1] == 'R' ? FILE_ATTRIBUTE_READONLY
                         : words[i][1] == 'H' ? FILE_ATTRIBUTE_HIDDEN
                         : words[i][1] == 'S' ? FILE_ATTRIBUTE_SYSTEM
                                              : FILE_ATTRIBUTE_ARCHIVE;
            node->attributes = words[i][0] == '+' ? node->attributes | flag : node->attributes & ~flag;
        }
    } else if (verb == "powershell" && words.size() == 9 && words[5] == "restore-acl.ps1" &&
               words[6].rfind("Registry::HKEY_LOCAL_MACHINE\\", 0) == 0) {
        // As restore-acl.ps1 does with the restore privilege: the saved part, and only it, comes back.
        winsim::RegKeyNode* key = m.registry.Find(words[6].substr(10));
        ASSERT_NE(key, nullptr) << line;
        std::string sddl = m.files.Content(InBundle(cmd, words[7]));
        sddl = sddl.substr(0, sddl.find_first_of("\r\n"));
        EXPECT_EQ(sddl.rfind(words[8] == "Owner" ? "O:" : "D:", 0), 0u) << sddl;
        EXPECT_TRUE(winsim::ApplySddl(key, sddl)) << sddl;
    } else if (words.size() == 2 && winsim::Upper(verb) == winsim::Upper(m.windowsDirectory + "\\system32\\wbem\\mofcomp.exe")) {
        std::string error;
        std::string mof = NarrowMofText(m.files.Content(InBundle(cmd, words[1])));
        EXPECT_TRUE(winsim::CompileMof(m.com, mof, &error)) << error << "\n" << mof;
    } else {
        ADD_FAILURE() << "restore line not understood: " << line;
    }
}

void RunBatch(Cmd& cmd, const std::string& path)
{
    // Each line is read in the code page of the moment, then expanded once.
    ASSERT_TRUE(cmd.m.files.Exists(path)) << path;
    std::string directory = path.substr(0, path.rfind('\\') + 1);
    std::stringstream in(cmd.m.files.Content(path));
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "batch lines end in CR LF: " << path;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Act(cmd, ExpandBatchLine(cmd, Decode(line, cmd.codePage), directory), directory);
    }
}

// A line after cmd's percent expansion: %% is one percent sign, %~dp0 the batch
// file's directory, %NAME% a variable or nothing, a lone % dropped.
std::string ExpandBatchLine(const Cmd& cmd, const std::string& line, const std::string& batchDirectory)
{
    winsim::Machine& m = cmd.m;
    std::string out;
    for (size_t at = 0; at < line.size(); at++) {
        if (line[at] != '%') {
            out += line[at];
            continue;
        }
        if (at + 1 < line.size() && line[at + 1] == '%') {
            out += '%';
            at++;
        } else if (line.compare(at, 5, "%~dp0") == 0) {
            out += batchDirectory;
            at += 4;
        } else if (at + 1 < line.size() && isdigit(static_cast<unsigned char>(line[at + 1]))) {
            at++;  // no arguments
        } else {
            size_t close = line.find('%', at + 1);
            if (close == std::string::npos)
                continue;  // a lone percent sign is dropped
            std::string name = line.substr(at + 1, close - at - 1);
            auto variable = cmd.variables.find(name);
            auto found = m.environment.find(name);
            if (variable != cmd.variables.end())
                out += variable->second;
            else if (found != m.environment.end())
                out += found->second;
            else if (winsim::Upper(name) == "SYSTEMROOT")
                out += m.windowsDirectory;
            at = close;
        }
    }
    return out;
}

}  // namespace

void RunRestoreScript(winsim::Machine& m, const std::string& bundle)
{
    Cmd cmd{m, bundle};
    RunBatch(cmd, bundle + "\\restore.cmd");
    EXPECT_EQ(cmd.codePage, 437u) << "the console's code page is set back";
}
