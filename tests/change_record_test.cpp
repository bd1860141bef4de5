// The preview, the undo bundle and the run report, on the scenarios of a whole
// cleanup: the preview names what the run then does, the bundle puts back what
// the run removed, and the report records every change the seam saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "restore_script.h"
#include "record/change_record.h"
#include "sim_fixture.h"
#include "winsim/scenario.h"

namespace {

const std::string kScenarios = std::string(PELLSWEEP_SOURCE_DIR) + "/tests/scenarios/";
const char* const kHotpaks[] = {"{1D2C5E7A-4B3F-4E61-9A0D-7C8B6E5F4A31}", "{9A4B7C21-3D5E-4F60-8172-93A4B5C6D7E8}"};

struct Record {
    std::string kind;  // change, step, summary
    std::string action;
    std::string target;
    bool succeeded = false;
    std::string line;
};

std::string Field(const std::string& line, const std::string& name)
{
    std::smatch match;
    std::regex pattern("\"" + name + "\":(\"(?:[^\"\\\\]|\\\\.)*\"|[^,}]*)");
    return std::regex_search(line, match, pattern) ? match[1].str() : std::string();
}

std::vector<Record> ReadReport(const std::string& bytes)
{
    std::vector<Record> records;
    std::stringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Record record;
        record.line = line;
        record.kind = Field(line, "record");
        record.action = Field(line, "action");
        record.target = Field(line, "target");
        record.succeeded = Field(line, "succeeded") == "true";
        records.push_back(record);
    }
    return records;
}

std::vector<std::string> Changes(const std::vector<Record>& records)
{
    std::vector<std::string> changes;
    for (const Record& record : records) {
        if (record.kind == "\"change\"" && record.succeeded)
            changes.push_back(record.action + " " + record.target);
    }
    return changes;
}

class ChangeRecordTest : public SimTest {
protected:
    // A fresh machine arranged from the scenario; returns its arguments.
    std::vector<std::string> Arrange(const std::string& name)
    {
        winsim::Reset();
        winsim::Scenario scenario;
        std::string error;
        // "full64": the full footprint on 64-bit Windows, run by the 64-bit build.
        std::string directory = name;
        if (name == "full64") {
            M().MakeWindows64();
            directory = "full";
        }
        EXPECT_TRUE(winsim::LoadScenario(M(), kScenarios + directory, &scenario, &error)) << error;
        if (name == "footprint")
            M().processes.installedProducts = {kHotpaks[0], kHotpaks[1]};
        return scenario.args;
    }

    std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& args)
    {
        options.insert(options.end(), args.begin(), args.end());
        return options;
    }
};

const char* const kWholeRuns[] = {"footprint", "drivers-cleanup", "wmi", "cleanup", "full", "adjacent-values"};

// "delete WMI class" "root\\QVXHW:Name" as namespace and class.
bool ParseClassLine(const std::string& line, std::string* space, std::string* name)
{
    std::smatch match;
    static const std::regex kClass("\"delete WMI class\" \"(.*):([^:]*)\"");
    if (!std::regex_match(line, match, kClass))
        return false;
    *space = std::regex_replace(match[1].str(), std::regex("\\\\\\\\"), "\\");
    *name = match[2];
    return true;
}

// A WMI class deleted together with a superclass the plan deleted before it: the
// preview lists it again when the sweep reaches it, where a real run finds it gone.
bool GoneWithSuperclass(const winsim::ComState& com, const std::vector<std::string>& earlier, const std::string& line)
{
    std::string space, name;
    if (!ParseClassLine(line, &space, &name))
        return false;
    auto found = com.namespaces.find(space);
    if (found == com.namespaces.end())
        return false;
    for (const std::string& before : earlier) {
        std::string otherSpace, other;
        if (ParseClassLine(before, &otherSpace, &other) && winsim::Upper(otherSpace) == winsim::Upper(space) &&
            winsim::Upper(other) != winsim::Upper(name) && found->second.DerivesFrom(name, other))
            return true;
    }
    return false;
}

TEST_F(ChangeRecordTest, PreviewNamesExactlyTheChangesOfTheRunAndChangesNothing)
{
    std::vector<std::string> runs(std::begin(kWholeRuns), std::end(kWholeRuns));
    // Keys both registry views share: the 32-bit view's goes with the 64-bit one.
    runs.push_back("full64");
    for (const std::string& name : runs) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = Arrange(name);
        std::string registryBefore = M().registry.Export();
        std::string filesBefore = M().files.Listing();
        std::string wmiBefore = M().com.Listing();
        ASSERT_EQ(Run(With({"-n", "-j", "C:\\plan.jsonl"}, args)), 0);
        std::vector<Record> plan = ReadReport(M().files.Content("C:\\plan.jsonl"));
        std::string console = M().console;
        EXPECT_EQ(M().registry.Export(), registryBefore);
        EXPECT_EQ(M().com.Listing(), wmiBefore);
        M().files.Remove(M().files.Find("C:\\"), "plan.jsonl");
        EXPECT_EQ(M().files.Listing(), filesBefore) << "the preview wrote nothing but its report";
        EXPECT_TRUE(M().messageBoxes.empty());

        // The console holds the plan alone: one line per change, then the counts.
        std::vector<std::string> planned = Changes(plan);
        ASSERT_FALSE(planned.empty());
        std::string lines = console.substr(0, console.find("\nPlanned changes:\n"));
        EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')), planned.size());
        EXPECT_NE(console.find("\nPlanned changes:\n"), std::string::npos);

        // The one difference the preview cannot see (README): subclasses of a deleted class.
        std::vector<std::string> expected;
        std::vector<std::string> listedAgain;
        for (const std::string& line : planned) {
            if (GoneWithSuperclass(M().com, expected, line))
                listedAgain.push_back(line);
            else
                expected.push_back(line);
        }

        Arrange(name);
        ASSERT_EQ(Run(With({"-j", "C:\\run.jsonl"}, args)), 0);
        std::vector<std::string> made = Changes(ReadReport(M().files.Content("C:\\run.jsonl")));
        EXPECT_EQ(expected, made);
        for (size_t i = 0; i < expected.size() || i < made.size(); i++) {
            std::string a = i < expected.size() ? expected[i] : "(end)";
            std::string b = i < made.size() ? made[i] : "(end)";
            if (a != b) {
                ADD_FAILURE() << "first difference at " << i << ":\n  plan: " << a << "\n  run:  " << b;
                break;
            }
        }
        // Each of those the run tried too, and found gone.
        std::vector<Record> runRecords = ReadReport(M().files.Content("C:\\run.jsonl"));
        for (const std::string& line : listedAgain) {
            bool foundGone = false;
            for (const Record& record : runRecords)
                foundGone |= record.action + " " + record.target == line && !record.succeeded &&
                             Field(record.line, "result") == std::to_string(0x80041002u);
            EXPECT_TRUE(foundGone) << line;
        }
        if (name == "full" || name == "wmi")
            EXPECT_FALSE(listedAgain.empty()) << "the fixture deletes a class with its superclass";
    }
}

// Wherever -n stands, also after the log options and the action: a preview writes no log.
TEST_F(ChangeRecordTest, PreviewWritesNoLog)
{
    for (size_t position : {0, 2, 3, 4}) {
        SCOPED_TRACE(position);
        std::vector<std::string> args = Arrange("wmi");  // -l C:\clean.log -d -c
        ASSERT_EQ(args.size(), 4u);
        args.insert(args.begin() + static_cast<long>(position), "-n");
        ASSERT_EQ(Run(args), 0);
        EXPECT_FALSE(M().files.Exists("C:\\clean.log"));
        EXPECT_FALSE(M().files.Exists("C:\\wmiclean.log"));
        EXPECT_NE(M().console.find("\nPlanned changes:\n"), std::string::npos);
        EXPECT_TRUE(M().messageBoxes.empty());
    }
}

// Registry state as a set: values restored by regedit come back at the end of
// their key, where the registry lists them after the ones that stayed.
std::set<std::string> RegistryState(const winsim::Registry& registry)
{
    std::set<std::string> state;
    std::vector<const winsim::RegKeyNode*> stack = {const_cast<winsim::Registry&>(registry).Root()};
    while (!stack.empty()) {
        const winsim::RegKeyNode* node = stack.back();
        stack.pop_back();
        // Spelt as the machine spells it: a restore puts a key back under its own name.
        std::string key = node->Path();
        state.insert(key);
        // Its owner and DACL, as the system reports them.
        std::string object = "MACHINE" + node->Path().substr(std::string("HKEY_LOCAL_MACHINE").size());
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        LPSTR sddl = nullptr;
        EXPECT_EQ(GetNamedSecurityInfoA(object.c_str(), SE_REGISTRY_KEY,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        nullptr, nullptr, &descriptor),
                  static_cast<DWORD>(ERROR_SUCCESS))
            << object;
        if (descriptor && ConvertSecurityDescriptorToStringSecurityDescriptorA(
                              descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &sddl, nullptr)) {
            state.insert(key + " security " + sddl);
            LocalFree(sddl);
        }
        LocalFree(descriptor);
        for (const winsim::RegValue& value : node->values) {
            std::string data(value.data.begin(), value.data.end());
            state.insert(key + " | " + value.name + " | " + std::to_string(value.type) + " | " + data);
        }
        for (const auto& child : node->subkeys)
            stack.push_back(child.second.get());
    }
    return state;
}

// The WMI repository as a set: classes with their own qualifiers and properties, instances with their values.
std::set<std::string> WmiState(const winsim::ComState& com)
{
    std::set<std::string> state;
    auto text = [](const winsim::WmiValue& value) {
        return std::to_string(value.kind) + ":" + value.text + ":" + std::to_string(value.number);
    };
    for (const auto& space : com.namespaces) {
        for (const winsim::WmiClass& entry : space.second.classes) {
            std::string name = winsim::Upper(space.first + ":" + entry.name);
            state.insert(name + " : " + entry.superclass);
            for (const auto& qualifier : entry.qualifiers)
                state.insert(name + " [" + qualifier.first + "=" + text(qualifier.second.value) +
                             (qualifier.second.toSubclass ? "" : " restricted") + "]");
            for (const auto& property : entry.properties)
                state.insert(name + "." + property.first + " = " + text(property.second));
        }
        for (const winsim::WmiInstance& entry : space.second.instances) {
            std::string name = winsim::Upper(space.first + ":" + entry.relativePath);
            state.insert(name);
            for (const auto& property : entry.properties)
                state.insert(name + " " + property.first + " = " + text(property.second));
        }
    }
    return state;
}

std::set<std::string> FileState(winsim::FileSystem& files)
{
    std::set<std::string> state;
    std::stringstream in(files.Listing());
    std::string line;
    while (std::getline(in, line)) {
        state.insert(line);
        size_t space = line.find(' ', 5);
        if (line.rfind("file ", 0) == 0 && space != std::string::npos)
            state.insert(line + " = " + files.Content(line.substr(space + 1)));
    }
    return state;
}

// The machine's registry, files and WMI store before a run, to hold against what a
// restore of its bundle leaves.
struct MachineBefore {
    std::set<std::string> registry;
    std::set<std::string> files;
    std::set<std::string> wmi;

    explicit MachineBefore(winsim::Machine& m)
        : registry(RegistryState(m.registry)), files(FileState(m.files)), wmi(WmiState(m.com))
    {
    }

    // After the bundle's restore: everything is as it was, but for the bundle and the
    // logs, and links the manifest says were not made again.
    void ExpectRestored(winsim::Machine& m, const std::string& manifest) const
    {
        // Restarting would delete the files scheduled for it; until then they are still there.
        for (const char* made : {"bundle", "clean.log", "run.log", "wmiclean.log"})
            m.files.Remove(m.files.Find("C:\\"), made);
        std::set<std::string> filesAfter = FileState(m.files);
        std::set<std::string> expected = files;
        expected.erase("file A C:\\clean.log = ");
        // A junction is removed alone and not made again (a plain directory would take its place): the manifest says so.
        for (auto line = expected.begin(); line != expected.end();) {
            if (line->rfind("link ", 0) == 0 && !filesAfter.count(*line)) {
                std::string path = line->substr(line->find(' ', 5) + 1);
                path = path.substr(0, path.find(" => "));
                EXPECT_NE(manifest.find("removed link " + path + "\r\n"), std::string::npos) << path;
                line = expected.erase(line);
            } else {
                ++line;
            }
        }
        EXPECT_EQ(RegistryState(m.registry), registry);
        EXPECT_EQ(filesAfter, expected);
        EXPECT_EQ(WmiState(m.com), wmi);
    }
};

TEST_F(ChangeRecordTest, BundleRestoresRegistryFilesAndListValues)
{
    for (const char* name : kWholeRuns) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = Arrange(name);
        // Fix packages are uninstalled by msiexec, which removes their entries itself: not undone.
        for (const char* code : kHotpaks)
            M().registry.Delete(std::string("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + code);
        M().processes.installedProducts.clear();
        MachineBefore before(M());

        ASSERT_EQ(Run(With({"-b", "C:\\bundle"}, args)), 0);
        ASSERT_TRUE(RegistryState(M().registry) != before.registry || FileState(M().files) != before.files)
            << "the run changed nothing";
        std::string manifest = M().files.Content("C:\\bundle\\manifest.txt");
        RunRestoreScript(M(), "C:\\bundle");
        // Run again (after a step that could not start its program, say), it puts back the same.
        auto registry = RegistryState(M().registry);
        auto files = FileState(M().files);
        auto wmi = WmiState(M().com);
        RunRestoreScript(M(), "C:\\bundle");
        EXPECT_EQ(RegistryState(M().registry), registry);
        EXPECT_EQ(FileState(M().files), files);
        EXPECT_EQ(WmiState(M().com), wmi);
        before.ExpectRestored(M(), manifest);
    }
}

// Files and registry names that the .reg and .cmd formats give meaning to, or that
// lie beyond ASCII or MAX_PATH, on the suite's install folder and key.
const std::string kHostileBin = "C:\\Program Files\\XQS\\Bin\\";
const char* const kHostileFiles[] = {
    "caf\xC3\xA9.txt",                  // café: in both code pages
    "\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9.TXT",  // Ünïcödé
    "\xE2\x82\xAC" "uro.txt",           // €: in the ANSI code page only
    "\xE6\x97\xA5\xE6\x9C\xAC.txt",      // in no code page of this machine
    "\xCE\xA9mega.txt", "Omega.txt",      // a name and its best-fit look-alike
    "100%.txt", "%PATH%.txt", "50%%off.txt", "%~dp0.txt",
    "a&b^c!d.txt", "semi;colon,=x.txt", "(paren) 'q' .x",
};
const char* const kCrNamedKey = "HKLM\\SOFTWARE\\Qarvex\\Service Board Helper";
const char* const kInjectedKey = "HKLM\\SOFTWARE\\Qarvex\\Headroom Planner";
const char* const kInjectedName = "inj\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\AdvCreated]\r\n@=dword:00000001";

void AddHostileNames(winsim::Machine& m)
{
    int number = 0;
    for (const char* name : kHostileFiles)
        m.files.AddFile(kHostileBin + name, "content " + std::to_string(++number));
    m.files.AddFile(kHostileBin + "ro%hid.txt", "kept attributes", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    std::string deep = kHostileBin + "\xCE\xA9" "dir";
    for (int level = 0; level < 6; level++)
        deep += "\\" + std::string(48, static_cast<char>('a' + level));
    m.files.AddFile(deep + "\\bottom.dat", "beyond MAX_PATH");
    m.environment["PATH"] = "C:\\WINDOWS";

    const std::string key = "HKLM\\SOFTWARE\\Qarvex\\XQS";
    m.registry.SetString(key, "quote\"name", "a \"quoted\" \\ value");
    m.registry.SetString(key, "back\\slash", "C:\\x\\");
    m.registry.SetString(key, "50%", "%PATH%");
    m.registry.SetString(key, "\xC3\x9Cn\xC3\xAF", "caf\xC3\xA9");
    m.registry.SetValue(key, "odd", REG_SZ, {'a', 'b', 'c'});
    m.registry.SetString(key, "euro \xE2\x82\xAC", "\xE2\x82\xAC 5 \xC5\x93");
    m.registry.SetValue(key, "unterminated list", REG_MULTI_SZ, {'x', 0, 'y'});
    m.registry.SetValue(key, "binary", REG_BINARY, {0, 0xFF, '\r', '\n', '"'});
    m.registry.SetValue(key, "none", REG_NONE, {});
    m.registry.SetString(key + "\\k]x", "[bracket", "]");
    m.registry.SetString(key + "\\[sub] key", "", "default");
    // A line break in string data is kept in hex; regedit ends a line at a lone CR too.
    m.registry.SetString(key, "lines", "one\r\ntwo");
    m.registry.SetString(key, "cr", "a\rb");
    m.registry.SetString(key, "lf", "a\nb");
    m.registry.SetString(key, "trailing", "end\r");
    m.registry.SetString(kCrNamedKey, "lone\rcr", "x");
    m.registry.SetString(kInjectedKey, kInjectedName, "x");
    m.registry.SetString(std::string(kInjectedKey) + "\\k]\r\n[HKEY_LOCAL_MACHINE", "v", "y");
}

// Names and data that the .reg and .cmd formats give meaning to, or that lie beyond
// ASCII, go through -b -c and the bundle's own restore: the machine comes back byte
// for byte. A name a .reg line cannot carry keeps what holds it from being removed.
TEST_F(ChangeRecordTest, HostileNamesAndDataComeBackExactly)
{
    std::vector<std::string> args = Arrange("cleanup");
    AddHostileNames(M());
    const std::string key = "HKLM\\SOFTWARE\\Qarvex\\XQS";
    const std::string crNamed = kCrNamedKey;
    const std::string hostile = kInjectedKey;
    const std::string injected = kInjectedName;
    const std::string bin = kHostileBin;
    MachineBefore before(M());

    ASSERT_EQ(Run(With({"-l", "C:\\clean.log", "-b", "C:\\bundle"}, args)), 0);
    for (const char* name : kHostileFiles)
        ASSERT_FALSE(M().files.Exists(bin + name)) << name;
    ASSERT_FALSE(M().registry.Exists(key));
    EXPECT_TRUE(M().registry.HasValue(hostile, injected)) << "its name cannot be backed up: it stays";
    EXPECT_TRUE(M().registry.HasValue(crNamed, "lone\rcr")) << "its name cannot be backed up: it stays";
    EXPECT_NE(M().console.find("\nNot removing " + hostile + ": the name " + hostile + "\\" + injected +
                               " cannot be backed up"),
              std::string::npos)
        << M().console;
    std::string manifest = M().files.Content("C:\\bundle\\manifest.txt");
    EXPECT_NE(manifest.find("not removed (its name cannot be backed up): delete key " + hostile), std::string::npos)
        << manifest;

    RunRestoreScript(M(), "C:\\bundle");
    EXPECT_FALSE(M().registry.Exists("HKLM\\SOFTWARE\\AdvCreated"));
    before.ExpectRestored(M(), manifest);
}

struct Killed {};

// A run that dies at any call leaves a bundle that puts back every change made
// before it died, and nothing else: the run is killed at a sample of its calls.
TEST_F(ChangeRecordTest, RunKilledAnywhereLeavesABundleThatRestoresWhatItChanged)
{
    for (bool hostile : {false, true}) {
        SCOPED_TRACE(hostile ? "hostile names" : "the cleanup fixture");
        auto arrange = [this, hostile] {
            std::vector<std::string> args = Arrange("cleanup");
            if (hostile)
                AddHostileNames(M());
            return args;
        };
        std::vector<std::string> args = arrange();
        uint64_t firstMove = 0;  // the first file moved into the bundle, numbered as the killed runs number calls
        M().faultableCalls = 0;
        M().countedFault = [&firstMove](uint64_t number, const std::string& call, const std::string&) -> DWORD {
            if (call == "MoveFileExW" && firstMove == 0)
                firstMove = number;
            return 0;
        };
        ASSERT_EQ(Run(With({"-b", "C:\\bundle"}, args)), 0);
        M().countedFault = nullptr;
        uint64_t calls = M().faultableCalls;
        ASSERT_GT(calls, 100u);
        std::vector<uint64_t> kills;
        for (uint64_t kill = 3; kill < calls; kill += calls / 23)
            kills.push_back(kill);
        // Every call around that move: its restore record is on disk before the file leaves its place.
        ASSERT_GT(firstMove, 4u);
        for (uint64_t kill = firstMove - 4; kill <= firstMove + 4; kill++)
            kills.push_back(kill);
        int restoredAfterChanges = 0;
        for (uint64_t kill : kills) {
            SCOPED_TRACE("killed at call " + std::to_string(kill) + " of " + std::to_string(calls));
            args = arrange();
            MachineBefore before(M());
            M().faultableCalls = 0;  // reading the state counted too
            // A call made while a handle is released, in a destructor, cannot end the run by
            // unwinding: the death falls on the next call instead.
            bool killed = false;
            M().countedFault = [kill, &killed](uint64_t number, const std::string& call, const std::string&) -> DWORD {
                if (number >= kill && !killed && call != "CloseServiceHandle") {
                    killed = true;
                    throw Killed();
                }
                return 0;
            };
            EXPECT_THROW(Run(With({"-b", "C:\\bundle"}, args)), Killed);
            M().countedFault = nullptr;
            FinishChangeRecord();  // what the dead process held goes with it
            std::set<std::string> files = FileState(M().files);
            for (auto line = files.begin(); line != files.end();)
                line = line->find(" C:\\bundle") != std::string::npos ? files.erase(line) : std::next(line);
            bool changed = RegistryState(M().registry) != before.registry || files != before.files;
            if (M().files.Exists("C:\\bundle\\restore.cmd")) {
                // Twice: a restore that stopped half-way is run again.
                EXPECT_EQ(RunRestoreScript(M(), "C:\\bundle"), 0) << M().console;
                EXPECT_EQ(RunRestoreScript(M(), "C:\\bundle"), 0) << M().console;
                restoredAfterChanges += changed ? 1 : 0;
            }
            before.ExpectRestored(M(), M().files.Content("C:\\bundle\\manifest.txt"));
        }
        EXPECT_GT(restoredAfterChanges, 10);
    }
}

// journal.txt's text: UTF-16LE after its byte-order mark, as UTF-8 and back.
std::string JournalText(const std::string& bytes)
{
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return winsim::Utf16ToUtf8(units.data(), units.size());
}

std::string JournalBytes(const std::string& text)
{
    std::u16string units = winsim::Utf8ToUtf16(text);
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// A power loss may cut journal.txt short in the middle of its last line: the restore
// passes over that line, rather than move its file to the part of the path written.
TEST_F(ChangeRecordTest, JournalLineCutShortIsPassedOver)
{
    std::vector<std::string> args = Arrange("cleanup");
    ASSERT_EQ(Run(With({"-b", "C:\\bundle"}, args)), 0);
    winsim::FileNode* journal = M().files.Find("C:\\bundle\\journal.txt");
    ASSERT_NE(journal, nullptr);
    std::string text = JournalText(journal->content);
    // The last file's line, cut in its destination; what came after it was never written.
    size_t last = text.rfind("\r\nf|");
    ASSERT_NE(last, std::string::npos) << text;
    std::string line = text.substr(last + 2);
    std::string saved = line.substr(2, line.find('|', 2) - 2);
    std::string destination = line.substr(line.find('|', 2) + 1);
    destination = destination.substr(0, destination.find('|'));
    ASSERT_EQ(destination.rfind("\\\\?\\", 0), 0u) << destination;
    destination = destination.substr(4);
    std::string cut = destination.substr(0, destination.size() - 3);
    journal->content = JournalBytes(text.substr(0, last + 2) + "f|" + saved + "|\\\\?\\" + cut);
    ASSERT_TRUE(M().files.Exists("C:\\bundle\\" + saved)) << saved;

    EXPECT_EQ(RunRestoreScript(M(), "C:\\bundle"), 0);
    EXPECT_FALSE(M().files.Exists(cut)) << cut;
    EXPECT_FALSE(M().files.Exists(destination)) << destination;
    EXPECT_TRUE(M().files.Exists("C:\\bundle\\" + saved)) << "left in the bundle: " << saved;
    // The lines before it were whole: their files are back.
    size_t first = text.find("f|");
    std::string firstLine = text.substr(first, text.find("\r\n", first) - first);
    std::string firstDestination = firstLine.substr(firstLine.find('|', 2) + 1);
    firstDestination = firstDestination.substr(4, firstDestination.find('|') - 4);
    EXPECT_TRUE(M().files.Exists(firstDestination)) << firstLine;
}

// A directory that cannot take a new bundle stops the run before any change, and says why.
TEST_F(ChangeRecordTest, BundleDirectoryInUseOrOfTheSystemStopsTheRun)
{
    const struct {
        const char* directory;
        const char* reason;
    } cases[] = {
        {"C:\\old", "it is not empty, and a bundle is never written over another"},
        {"C:\\old\\kept.txt", "it is not a directory"},
        {"C:\\", "it is a drive root or the Windows, system or profiles directory"},
        {"D:\\", "it is a drive root or the Windows, system or profiles directory"},
        {"c:\\windows", "it is a drive root or the Windows, system or profiles directory"},
        {"C:\\WINDOWS\\SYSTEM32\\", "it is a drive root or the Windows, system or profiles directory"},
        {"C:\\Docume~1", "it is a drive root or the Windows, system or profiles directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        std::vector<std::string> args = Arrange("cleanup");
        M().files.AddFile("C:\\old\\kept.txt", "an earlier bundle");
        M().files.AddDirectory("D:\\");
        M().files.AddDirectory("C:\\Documents and Settings");
        M().registry.SetString("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
                               "ProfilesDirectory", "%SystemDrive%\\Documents and Settings", REG_EXPAND_SZ);
        std::string registry = M().registry.Export();
        std::string files = M().files.Listing();
        ASSERT_EQ(Run(With({"-l", "C:\\clean.log", "-b", c.directory, "-j", "C:\\run.jsonl"}, args)), 0);
        std::string message =
            std::string("Unable to use ") + c.directory + " as the undo bundle: " + c.reason + "; the run stops here";
        EXPECT_NE(M().console.find("\n" + message), std::string::npos) << M().console;
        EXPECT_TRUE(HasLine(LogMessages("C:\\clean.log"), message));
        EXPECT_EQ(M().registry.Export(), registry);
        EXPECT_FALSE(M().files.Exists("C:\\run.jsonl")) << "the run stopped at -b";
        M().files.Remove(M().files.Find("C:\\"), "clean.log");
        EXPECT_EQ(M().files.Listing(), files);
    }
}

// A second run with the same bundle directory finds it in use: the first bundle stays whole.
// Each manifest line comes from its change's outcome, after the call: a stop refused
// and a link that could not be removed leave no line.
TEST_F(ChangeRecordTest, ManifestLinesFollowTheOutcomeOfTheirChange)
{
    M().services.Add("fmsl32").refuseStop = ERROR_INVALID_SERVICE_CONTROL;
    M().services.Add("offpower");
    M().files.AddDirectory("C:\\Target");
    M().files.AddDirectory("C:\\LOGS");
    M().files.AddLink("C:\\LOGS\\Shared", "C:\\Target");
    M().files.AddLink("C:\\LOGS\\Other", "C:\\Target");
    M().FailCall("RemoveDirectoryW", ERROR_ACCESS_DENIED, "C:\\LOGS\\Shared");
    ASSERT_EQ(Run({"-b", "C:\\bundle", "-c"}), 0);
    std::string manifest = M().files.Content("C:\\bundle\\manifest.txt");
    EXPECT_EQ(manifest.find("fmsl32"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("stopped, not started again by restore.cmd (sc start offpower): service offpower\r\n"),
              std::string::npos)
        << manifest;
    EXPECT_EQ(manifest.find("removed link C:\\LOGS\\Shared"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("removed link C:\\LOGS\\Other\r\n"), std::string::npos) << manifest;
    EXPECT_TRUE(M().files.Exists("C:\\LOGS\\Shared"));
}

TEST_F(ChangeRecordTest, SecondRunWithTheSameBundleChangesNothing)
{
    std::vector<std::string> args = Arrange("cleanup");
    ASSERT_EQ(Run(With({"-b", "C:\\bundle"}, args)), 0);
    std::string bundle = M().files.Listing("C:\\bundle");
    std::string files = M().files.Listing();
    std::string registry = M().registry.Export();
    ASSERT_NE(bundle.find("files\\00000"), std::string::npos);
    ASSERT_EQ(Run(With({"-b", "C:\\bundle"}, args)), 0);
    EXPECT_EQ(M().files.Listing(), files);
    EXPECT_EQ(M().registry.Export(), registry);
}

// With -n, -b makes nothing: the plan says what the bundle would hold, -j still writes the plan.
TEST_F(ChangeRecordTest, PreviewOfABundleWritesNothingAndSaysWhatItWouldHold)
{
    std::vector<std::string> args = Arrange("cleanup");
    std::string files = M().files.Listing();
    ASSERT_EQ(Run(With({"-n", "-b", "C:\\bundle", "-j", "C:\\plan.jsonl"}, args)), 0);
    EXPECT_FALSE(M().files.Exists("C:\\bundle"));
    EXPECT_FALSE(ReadReport(M().files.Content("C:\\plan.jsonl")).empty());
    M().files.Remove(M().files.Find("C:\\"), "plan.jsonl");
    EXPECT_EQ(M().files.Listing(), files);
    std::string console = M().console;
    size_t holds = console.find("\nThe undo bundle C:\\bundle would hold:\n");
    ASSERT_NE(holds, std::string::npos) << console;
    EXPECT_TRUE(std::regex_search(console.substr(holds), std::regex("\n +[1-9][0-9]* files\n"))) << console;
    EXPECT_TRUE(std::regex_search(console.substr(holds), std::regex("\n +[1-9][0-9]* directories to make again\n")))
        << console;

    // A preview on a bundle already there leaves it byte for byte.
    args = Arrange("cleanup");
    ASSERT_EQ(Run(With({"-b", "C:\\bundle"}, args)), 0);
    std::string bundle = M().files.Listing("C:\\bundle");
    std::string manifest = M().files.Content("C:\\bundle\\manifest.txt");
    std::string restore = M().files.Content("C:\\bundle\\restore.cmd");
    ASSERT_EQ(Run(With({"-n", "-b", "C:\\bundle"}, args)), 0);
    EXPECT_EQ(M().files.Listing("C:\\bundle"), bundle);
    EXPECT_EQ(M().files.Content("C:\\bundle\\manifest.txt"), manifest);
    EXPECT_EQ(M().files.Content("C:\\bundle\\restore.cmd"), restore);
}

TEST_F(ChangeRecordTest, ReportRecordsEveryChangeWithItsOutcome)
{
    std::vector<std::string> args = Arrange("footprint");
    ASSERT_EQ(Run(With({"-j", "C:\\run.jsonl"}, args)), 0);
    std::vector<Record> records = ReadReport(M().files.Content("C:\\run.jsonl"));
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.front().line, "{\"record\":\"step\",\"step\":\"RunWmiCleanup\"}");
    EXPECT_EQ(records.back().kind, "\"summary\"");
    int changes = 0;
    int unsucceeded = 0;
    int absent = 0;
    for (const Record& record : records) {
        if (record.kind != "\"change\"")
            continue;
        changes++;
        unsucceeded += record.succeeded ? 0 : 1;
        // Not found, path not found, no such WMI object: nothing was there to change.
        std::string result = Field(record.line, "result");
        if (!record.succeeded && (result == "2" || result == "3" || result == "2147749890"))
            absent++;
        // A key reported deleted is gone; one whose deletion failed was not there or stayed.
        if (record.action == "\"delete key\"" && record.succeeded) {
            std::string path = record.target.substr(1, record.target.size() - 2);
            path = std::regex_replace(path, std::regex("\\\\\\\\"), "\\");
            EXPECT_FALSE(M().registry.Exists(path)) << path;
        }
        EXPECT_EQ(record.succeeded, Field(record.line, "result") == "0") << record.line;
    }
    EXPECT_EQ(Field(records.back().line, "attempted"), std::to_string(changes));
    EXPECT_EQ(Field(records.back().line, "absent"), std::to_string(absent));
    EXPECT_GT(absent, 0);
    // Nothing waits for a restart here: every other change that did not succeed failed.
    EXPECT_EQ(Field(records.back().line, "awaitingRestart"), "0");
    EXPECT_EQ(Field(records.back().line, "failed"), std::to_string(unsucceeded - absent));
}

std::string ReportedPath(const std::string& target)
{
    return std::regex_replace(target.substr(1, target.size() - 2), std::regex("\\\\\\\\"), "\\");
}

TEST_F(ChangeRecordTest, FailedBackupStopsThatChangeOnly)
{
    struct Case {
        const char* scenario;
        const char* action;  // as the report names it: the first such change of the run is the one refused
        std::function<void(winsim::Machine&, const std::string&)> failBackup;
        DWORD result;  // the refused change's
        std::function<bool(winsim::Machine&, const std::string&)> stays;
    } cases[] = {
        // Moving it into the bundle fails: it stays, and is not deleted at the restart either.
        {"cleanup", "delete file",
         [](winsim::Machine& m, const std::string& file) { m.FailCall("MoveFileExW", ERROR_ACCESS_DENIED, file, 1); },
         ERROR_ACCESS_DENIED,
         [](winsim::Machine& m, const std::string& file) {
             std::vector<std::string> pending = m.PendingFileRenames();
             return m.files.Exists(file) &&
                    std::find(pending.begin(), pending.end(), "\\??\\" + file) == pending.end() &&
                    m.console.find("\nLeft in place " + file + ": its backup could not be written (Access is denied.)") !=
                        std::string::npos;
         }},
        // A part of the key cannot be read: its export would leave that part out.
        {"footprint", "delete key",
         [](winsim::Machine& m, const std::string& key) {
             m.FailCall("RegEnumValueW", ERROR_ACCESS_DENIED, key.substr(key.find('\\')));
         },
         // The key stays, and the console names it, as any key the run could not delete.
         ERROR_READ_FAULT,
         [](winsim::Machine& m, const std::string& key) {
             return m.registry.Exists(key) &&
                    m.console.find("\nFailed to delete the registry key " + key.substr(5) + "\n") != std::string::npos;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        std::vector<std::string> args = Arrange(c.scenario);
        ASSERT_EQ(Run(With({"-b", "C:\\bundle", "-j", "C:\\run.jsonl"}, args)), 0);
        std::string target;
        for (const Record& record : ReadReport(M().files.Content("C:\\run.jsonl")))
            if (record.action == std::string("\"") + c.action + "\"" && record.succeeded && target.empty())
                target = ReportedPath(record.target);
        ASSERT_FALSE(target.empty());

        args = Arrange(c.scenario);
        c.failBackup(M(), target);
        ASSERT_EQ(Run(With({"-b", "C:\\bundle", "-j", "C:\\run.jsonl"}, args)), 0);
        EXPECT_TRUE(c.stays(M(), target)) << target << ": its backup failed, so it stays";
        bool reported = false;
        int laterChanges = 0;
        for (const Record& record : ReadReport(M().files.Content("C:\\run.jsonl"))) {
            if (record.action == std::string("\"") + c.action + "\"" && ReportedPath(record.target) == target) {
                EXPECT_FALSE(record.succeeded) << record.line;
                reported = Field(record.line, "result") == std::to_string(c.result);
            } else if (reported && record.succeeded) {
                laterChanges++;
            }
        }
        EXPECT_TRUE(reported);
        EXPECT_GT(laterChanges, 0) << "the run goes on after the refused change";
    }
}

// The owner and DACL of a key are read for the bundle before they are replaced:
// when they cannot be, neither is replaced, and the keys they guard stay.
TEST_F(ChangeRecordTest, SecurityWhoseBackupFailsIsNotReplaced)
{
    std::vector<std::string> args = Arrange("full");
    const char* enumRoot = "MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root";
    winsim::RegKeyNode* key = M().registry.Find("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root");
    ASSERT_NE(key, nullptr);
    winsim::KeySecurity before = key->security;
    ASSERT_EQ(before.owner, winsim::kSystemSid) << "the fixture protects Enum\\Root";
    M().FailCall("GetNamedSecurityInfoA", ERROR_ACCESS_DENIED, enumRoot);

    ASSERT_EQ(Run(With({"-b", "C:\\bundle", "-j", "C:\\run.jsonl"}, args)), 0);
    EXPECT_EQ(key->security.owner, before.owner);
    EXPECT_EQ(key->security.aces.size(), before.aces.size());
    EXPECT_TRUE(M().registry.Exists("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_I2C"));
    int refused = 0;
    int made = 0;
    for (const Record& record : ReadReport(M().files.Content("C:\\run.jsonl"))) {
        if (record.target.find("Enum\\\\Root\"") != std::string::npos &&
            (record.action == "\"replace DACL of\"" || record.action == "\"replace owner of\"")) {
            EXPECT_FALSE(record.succeeded) << record.line;
            refused += Field(record.line, "result") == "5" ? 1 : 0;
        } else if (record.succeeded) {
            made++;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(made, 0) << "the run goes on";
    EXPECT_EQ(M().files.Content("C:\\bundle\\restore.cmd").find("Enum\\Root\""), std::string::npos);
}

// A WMI class is saved as MOF, with its subclasses and instances, before it goes:
// when its text cannot be read, it stays, and the sweep goes on.
TEST_F(ChangeRecordTest, WmiObjectWhoseBackupFailsIsNotDeleted)
{
    std::vector<std::string> args = Arrange("wmi");
    const HRESULT kFailed = static_cast<HRESULT>(0x80041001);
    M().FailCall("IWbemClassObject::GetObjectText", static_cast<DWORD>(kFailed), "QVXHW_Device");
    ASSERT_EQ(Run(With({"-b", "C:\\bundle", "-j", "C:\\run.jsonl"}, args)), 0);
    EXPECT_TRUE(M().com.HasClass("root\\QVXHW", "QVXHW_Device"));
    bool refused = false;
    int deleted = 0;
    for (const Record& record : ReadReport(M().files.Content("C:\\run.jsonl"))) {
        if (record.target == "\"root\\\\QVXHW:QVXHW_Device\"") {
            EXPECT_FALSE(record.succeeded);
            refused = Field(record.line, "result") == std::to_string(0x80041001u);
        } else if (refused && record.succeeded) {
            deleted++;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_GT(deleted, 0) << "the run goes on (the WMI step itself ends at a failed class deletion, as always)";
    EXPECT_EQ(M().files.Content("C:\\bundle\\restore.cmd").find("QVXHW_Device"), std::string::npos);
}

// A report or bundle put inside a directory the cleanup removes stays there, whole,
// like the -l log file; the rest of that directory goes.
TEST_F(ChangeRecordTest, ReportAndBundleInsideARemovedDirectoryStay)
{
    std::vector<std::string> args = Arrange("cleanup");
    ASSERT_TRUE(M().files.Exists("C:\\Program Files\\XQS\\Bin"));
    // The locked file of the fixture waits for the restart: nothing failed.
    ASSERT_EQ(Run(With({"-e", "-b", "C:\\PROGRA~1\\XQS\\Bin\\undo", "-j", "c:\\progra~1\\xqs\\run.jsonl"}, args)),
              ERROR_SUCCESS_REBOOT_REQUIRED);
    // The walk passes over the bundle's directories, and says in one line why each
    // directory holding the bundle or the report stays.
    EXPECT_EQ(M().console.find("Removing directory C:\\Program Files\\XQS\\Bin\\undo"), std::string::npos)
        << M().console;
    for (const char* kept : {"C:\\Program Files\\XQS\\Bin\\undo", "C:\\Program Files\\XQS\\Bin"}) {
        EXPECT_NE(M().console.find(std::string("\nKeeping directory ") + kept +
                                   ": it holds this run's log, run report or undo bundle"),
                  std::string::npos)
            << kept << M().console;
    }
    std::vector<Record> records = ReadReport(M().files.Content("C:\\Program Files\\XQS\\run.jsonl"));
    ASSERT_FALSE(records.empty()) << M().files.Listing();
    EXPECT_EQ(records.back().kind, "\"summary\"") << "the report was written to its end";
    EXPECT_TRUE(M().files.Exists("C:\\Program Files\\XQS\\Bin\\undo\\restore.cmd"));
    EXPECT_TRUE(M().files.Exists("C:\\Program Files\\XQS\\Bin\\undo\\manifest.txt"));
    int bundleFiles = 0;
    for (const Record& record : records) {
        std::string target = record.target;
        if (record.action == "\"delete file\"" && record.succeeded) {
            EXPECT_EQ(target.find("undo"), std::string::npos) << record.line;
            EXPECT_EQ(target.find("run.jsonl"), std::string::npos) << record.line;
        }
        std::string backup = Field(record.line, "backup");
        if (backup.find("files\\\\") != std::string::npos) {
            bundleFiles++;
            std::string copy = "C:\\Program Files\\XQS\\Bin\\undo\\" + std::regex_replace(backup.substr(1, backup.size() - 2), std::regex("\\\\\\\\"), "\\");
            EXPECT_TRUE(M().files.Exists(copy)) << copy;
        }
    }
    EXPECT_GT(bundleFiles, 0);
    EXPECT_FALSE(M().files.Exists("C:\\Program Files\\XQS\\Bin\\Agent.exe")) << "the rest of the directory goes";
    EXPECT_EQ(Field(records.back().line, "failed"), "0") << records.back().line;
}

}  // namespace
