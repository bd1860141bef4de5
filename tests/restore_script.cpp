/*
 * Runs an undo bundle's restore.cmd on the simulated machine, line by line, the way cmd would.
 * RunRestoreScript hands restore.cmd to RunBatch and puts the current directory back afterwards.
 * RunBatch reads each CR LF line, decodes it from the Cmd's code page to UTF-8, expands percent
 * references with ExpandBatchLine, and passes the result to Act. Act recognises a fixed set of
 * command shapes and fails the test on any other line: set, the nested for loop over step files,
 * if defined, if exist, cd, the bundle's program, exit, a powershell ACL restore and mofcomp. One
 * Cmd is shared by restore.cmd and every step file it calls; it holds the variables, both statuses
 * and the exited flag that stops all further reading.
 */
#include "restore_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <vector>

#include "record/restore_text.h"
#include "run/command_line.h"
#include "winsim/com.h"
#include "winsim/security.h"

namespace {

// State of one restore.cmd run, passed by reference to every batch file it calls, so a set or exit
// in a step file is seen by restore.cmd.
struct Cmd {
    winsim::Machine& m;
    std::string bundle;
    unsigned codePage = 437;  // a console starts in the OEM code page
    int status = -1;      // the restore program's exit status
    int exitStatus = -1;  // restore.cmd's own
    // Set by exit /b; each RunBatch loop checks it before reading a line, so nested batch files
    // and restore.cmd all stop reading.
    bool exited = false;
    // Variables from set lines plus errorlevel; ExpandBatchLine looks them up before the machine's
    // environment.
    std::map<std::string, std::string, winsim::CaseLess> variables;
};

// Bytes of a batch line in a code page, as UTF-8 (the simulated machine's names).
std::string Decode(const std::string& bytes, unsigned codePage)
{
    std::string out;
    for (char byte : bytes) {
        // The unit stays '?' when the code page has no mapping for the byte, and the failed
        // expectation names the code page.
        char16_t unit = '?';
        EXPECT_TRUE(winsim::ByteToUnit(codePage, static_cast<unsigned char>(byte), &unit)) << codePage;
        // UTF-8 by unit size: one byte below 0x80, two below 0x800, three otherwise; e.g. U+00E9
        // gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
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
    // The appended space flushes the last word through the same branch as every other word.
    for (char c : line + " ") {
        if (c == '"') {
            // A quote marks the word as present, so "" still yields an empty word.
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            // A word is kept only once a character or quote was seen, so runs of spaces add
            // nothing; the three redirection forms are dropped here.
            if (any && word != ">nul" && word != "2>nul" && word != "2>&1")
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    // An unbalanced quote fails the test, but the words found are still returned.
    EXPECT_FALSE(quoted) << line;
    return words;
}

std::string InBundle(const Cmd& cmd, const std::string& path)
{
    // A path without a colon is taken as relative to the bundle; e.g. steps\a.txt becomes
    // bundle\steps\a.txt, while C:\x is kept as it is.
    return path.find(':') == std::string::npos ? cmd.bundle + "\\" + path : path;
}

// mofcomp reads the bundle's UTF-16 MOF files; the simulated WMI keeps ANSI text.
std::string NarrowMofText(const std::string& bytes)
{
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::string text;
    // Each little-endian pair after the two-byte mark is one unit, converted to one ANSI byte; an
    // odd trailing byte is left out.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        char byte = '?';
        winsim::UnitToByte(CP_ACP, static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)),
                           &byte);
        text += byte;
    }
    return text;
}

// Declared ahead because Act calls RunBatch for the step files and RunBatch calls Act for each
// line.
void RunBatch(Cmd& cmd, const std::string& path);

std::string ExpandBatchLine(const Cmd& cmd, const std::string& line, const std::string& batchDirectory);

// One command line after its expansion.
void Act(Cmd& cmd, const std::string& line, const std::string& batchDirectory)
{
    winsim::Machine& m = cmd.m;
    std::smatch match;
    // Lines with no effect in the simulation: blank, echo off, remarks and setlocal.
    if (line.empty() || line == "@echo off" || line.rfind("rem ", 0) == 0 || line == "setlocal")
        return;
    // Everything after the first = is stored verbatim, an empty value included.
    if (std::regex_match(line, match, std::regex("set ([A-Za-z_]+)=(.*)"))) {
        cmd.variables[match[1]] = match[2];
        return;
    }
    // Only this exact line is recognised, after expansion has turned each %%d and %%s into %d and
    // %s.
    if (line == "for /f \"delims=\" %d in ('dir /b /o-n /ad \"steps\" 2^>nul') do for /f \"delims=\" %s in "
                "('dir /b /o-n \"steps\\%d\\*.cmd\" 2^>nul') do call \"steps\\%d\\%s\"") {
        // Folders newest first, and in each the steps newest first, as dir /o-n lists them.
        auto names = [](winsim::FileNode* folder, bool directories) {
            std::vector<std::string> names;
            // A missing folder yields no names, matching dir's empty output with its errors sent
            // to nul.
            if (folder) {
                for (const auto& entry : folder->children)
                    if (entry.second->directory == directories)
                        names.push_back(entry.second->name);
            }
            // Sorting through reverse iterators gives descending order, so e.g. 002.cmd runs
            // before 001.cmd.
            std::sort(names.rbegin(), names.rend());
            return names;
        };
        for (const std::string& shard : names(m.files.Find(cmd.bundle + "\\steps"), true)) {
            for (const std::string& step : names(m.files.Find(cmd.bundle + "\\steps\\" + shard), false))
                RunBatch(cmd, cmd.bundle + "\\steps\\" + shard + "\\" + step);
        }
        return;
    }
    // The rest of the line runs only when the variable is present and non-empty; a set with an
    // empty value counts as undefined.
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
    // A line left with no words after redirections are dropped fails the test and returns from
    // Act.
    ASSERT_FALSE(words.empty()) << line;
    const std::string& verb = words[0];
    // %~dp0 expands with its trailing backslash, so cd /d must name the bundle followed by one.
    if (verb == "cd" && words.size() == 3 && words[1] == "/d") {
        EXPECT_EQ(words[2], cmd.bundle + "\\") << "restore.cmd works in its own directory";
        m.files.currentDirectory = cmd.bundle;
    } else if (words.size() == 3 && winsim::Upper(verb) == winsim::Upper(cmd.bundle + "\\" + RestoreProgramName()) &&
               words[1] == "-u") {
        // The bundle's copy of the program, in its restore mode: the program's own code, run natively.
        EXPECT_TRUE(m.files.Exists(verb)) << "the bundle carries the program it runs: " << verb;
        // args outlives the call, so the pointers in argv stay valid; argv ends in nullptr like
        // main's.
        std::vector<std::string> args = {verb, words[1], words[2]};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        cmd.status = RunCommandLine(static_cast<int>(args.size()), argv.data());
        // errorlevel is set so a later %errorlevel% expands to the program's status.
        cmd.variables["errorlevel"] = std::to_string(cmd.status);
    } else if (verb == "exit" && words.size() == 3 && words[1] == "/b") {
        // Checked against the program's status in RunRestoreScript.
        cmd.exitStatus = std::stoi(words[2]);
        cmd.exited = true;
    } else if (verb == "powershell" && words.size() == 9 && words[5] == "restore-acl.ps1" &&
               words[6].rfind("Registry::HKEY_LOCAL_MACHINE\\", 0) == 0) {
        // As restore-acl.ps1 does with the restore privilege: the saved part, and only it, comes back.
        winsim::RegKeyNode* key = m.registry.Find(words[6].substr(10));
        ASSERT_NE(key, nullptr) << line;
        std::string sddl = m.files.Content(InBundle(cmd, words[7]));
        // Only the file's first line is the SDDL; it must start with O: when the last word is
        // Owner, and with D: otherwise.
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
    // The directory keeps its trailing backslash, which is what %~dp0 expands to; e.g.
    // C:\b\steps\1\a.cmd gives C:\b\steps\1\.
    std::string directory = path.substr(0, path.rfind('\\') + 1);
    std::stringstream in(cmd.m.files.Content(path));
    std::string line;
    while (!cmd.exited && std::getline(in, line)) {
        // A line without CR fails the test but is still acted on.
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "batch lines end in CR LF: " << path;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Decoding comes before expansion, so variable values, already UTF-8, are not decoded a
        // second time.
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
        // %% gives one percent sign; this is how %%d in the for line reaches Act as %d.
        if (at + 1 < line.size() && line[at + 1] == '%') {
            out += '%';
            at++;
        } else if (line.compare(at, 5, "%~dp0") == 0) {
            out += batchDirectory;
            at += 4;
        } else if (at + 1 < line.size() && isdigit(static_cast<unsigned char>(line[at + 1]))) {
            at++;  // no arguments
        } else {
            // The name runs up to the next percent sign; batch variables win over the machine's
            // environment, SYSTEMROOT falls back to the Windows directory, and an unknown name
            // expands to nothing.
            size_t close = line.find('%', at + 1);
            // Only this percent sign is dropped; the text after it is copied as usual.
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

int RunRestoreScript(winsim::Machine& m, const std::string& bundle)
{
    // Only the machine and bundle are given; the code page, statuses and flag take their defaults.
    Cmd cmd{m, bundle};
    // cd /d in restore.cmd changes the machine's current directory; it is put back so later code
    // sees the former one.
    std::string directory = m.files.currentDirectory;
    RunBatch(cmd, bundle + "\\restore.cmd");
    m.files.currentDirectory = directory;
    // A script that ends without exit /b leaves exitStatus at -1 and fails here.
    EXPECT_TRUE(cmd.exited) << "restore.cmd ends with the program's status";
    EXPECT_EQ(cmd.exitStatus, cmd.status) << "restore.cmd's status is the program's";
    return cmd.exitStatus;
}
