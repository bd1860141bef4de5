// pellsweep_footprint_table: prints, as a markdown table, what Pellsweep removes,
// read from the name tables compiled into the program; with --help-text, what the
// program prints for -h (run on the simulated machine). scripts/update-readme.sh puts
// both into README.md; a test fails when README's copy is out of date.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <set>
#include <string>
#include <vector>

#include "devices/legacy_driver_tables.h"
#include "files/file_tables.h"
#include "registry/footprint_tables.h"
#include "registry/registry_tables.h"
#include "run/command_line.h"
#include "run/run_tables.h"
#include "system/system_tables.h"
#include "winsim/machine.h"
#include "wmi/wmi_tables.h"

namespace {

// Markdown cell text: a name in code style, its vertical bars escaped for the table.
std::string Code(const std::string& text)
{
    // Wraps the text in backticks and writes each bar as "\|", so that it stays inside its cell:
    // a|b becomes `a\|b`.
    std::string out = "`";
    for (char c : text) {
        if (c == '|')
            out += "\\|";
        else
            out += c;
    }
    return out + "`";
}

// "%s\name" with the placeholder spelled for an administrator.
std::string Fill(const char* format, const char* with)
{
    // Only the first "%s" is replaced. A format without one comes back unchanged, and a second
    // "%s" stays as written: Fill("%s\\x.sys", "%WINDIR%") gives "%WINDIR%\x.sys".
    std::string text = format;
    size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, with);
    return text;
}

// Joins the names with ", " in the order they first appear, each in code style. An empty list
// gives an empty string, and a repeat is dropped before it is formatted.
std::string List(const std::vector<std::string>& names)
{
    std::string out;
    std::set<std::string> seen;
    for (const std::string& name : names) {
        // Some tables repeat a row on purpose; the reader needs it once.
        if (!seen.insert(name).second)
            continue;
        if (!out.empty())
            out += ", ";
        out += Code(name);
    }
    return out;
}

// All three cells are printed as they are, so callers pass text that is already markdown, with
// Code applied where it is needed.
void Row(const char* what, const std::string& where, const std::string& names)
{
    std::printf("| %s | %s | %s |\n", what, where.c_str(), names.c_str());
}

// Empty pieces are skipped, so "a,,b," gives {"a","b"} and "" gives nothing.
std::vector<std::string> Split(const char* commaSeparated)
{
    std::vector<std::string> names;
    std::string text = commaSeparated;
    size_t start = 0;
    // Using <= rather than < lets the last name, which has no comma after it, be taken. For "a,b"
    // (size 3), start 2 finds no comma, takes "b", and moves start to 4, which ends the loop.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        if (comma > start)
            names.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

// Removes every trailing backslash, so "SOFTWARE\X\\" becomes "SOFTWARE\X", and "\" becomes empty.
std::string TrimSlash(const char* path)
{
    std::string text = path;
    while (!text.empty() && text.back() == '\\')
        text.pop_back();
    return text;
}

}  // namespace

// The program's own -h output, without the line break it starts with.
static int PrintHelpText()
{
    // Reset comes before the run, as in pellsweep-sim, so that the console read below is the one
    // this run writes to.
    winsim::Reset();
    char program[] = "Pellsweep.exe";
    char help[] = "-h";
    // Ends in nullptr like a real argv; the count passed to RunCommandLine is 2 and leaves it out.
    char* argv[] = {program, help, nullptr};
    RunCommandLine(2, argv);
    const std::string& console = winsim::Current().console;
    std::fputs(console.c_str() + console.find_first_not_of('\n'), stdout);
    return 0;
}

int main(int argc, char* argv[])
{
    // --help-text is only recognised as the first argument. Any other argument prints the table.
    if (argc > 1 && std::strcmp(argv[1], "--help-text") == 0)
        return PrintHelpText();
    // The header row and the separator row. Each Row call below adds one line in this column
    // order.
    std::printf("| What | Where | Names |\n|---|---|---|\n");

    // -c, in the order it works.
    Row("WMI classes (`-c`)", Code(kSuiteNamespace) + ", " + Code(kMapperNamespace) + ", " + Code(kCimv2Namespace),
        "classes whose " + Code(kClassNameProperty) + " begins with " + Code(kSuiteWord) + " or whose " +
            Code(kProviderQualifier) + " qualifier begins with " + Code(kProviderWord) +
            " (letter case as written); " + Code(kMapperClass));
    // The three named classes come first, then every class in the registration table, and List
    // drops any repeats.
    std::vector<std::string> registrations = {kBindingClass, kProviderClass, kEventFilterClass};
    for (size_t i = 0; i < kRegistrationClassCount; i++)
        registrations.push_back(kRegistrationClasses[i]);
    Row("WMI registrations (`-c`)", Code(kCimv2Namespace),
        "instances of " + List(registrations) + " whose " + Code(kBindingProperty) + ", " + Code(kRegistrationProperty) +
            " or " + Code(kNameProperty) + " names " + Code(kSuiteWord) + " or " + Code(kProviderWord));
    std::vector<std::string> services(kStopList, kStopList + kStopListCount);
    std::vector<std::string> windowsServices(kWindowsServices, kWindowsServices + kWindowsServicesCount);
    Row("Services stopped, not removed (`-c`, `-r`)", "service manager",
        List(services) + "; of these, Windows' own " + List(windowsServices) +
            " are started again at the end of the action when it stopped them");
    // The kill list is one comma-separated string rather than an array.
    Row("Processes terminated (`-c`, `-r`)", "running processes, whole name, any letter case", List(Split(kKillList)));
    Row("Fix packages uninstalled (`-c`)", Code(std::string("HKLM\\") + TrimSlash(kUninstallKey)),
        "entries named by a product code whose " + Code(kDisplayNameValue) + " contains " + Code(kHotpakDisplayText) +
            ", with " + Code(Fill(kMsiexecCommandFormat, "<product code>")));
    std::vector<std::string> drivers, driverFiles, keptDrivers;
    // One pass collects every driver's name and file. Only those marked keptWithRestartFeature
    // also go into keptDrivers.
    for (size_t i = 0; i < kLegacyDriverCount; i++) {
        drivers.push_back(kLegacyDrivers[i].name);
        driverFiles.push_back(kLegacyDrivers[i].file);
        if (kLegacyDrivers[i].keptWithRestartFeature)
            keptDrivers.push_back(kLegacyDrivers[i].name);
    }
    // What other lists remove of a driver that this step keeps: they do not look at the restart feature.
    std::vector<std::string> takenAnyway;
    // For each kept driver, this looks for its removal in the key-tree and leftover-file tables,
    // which are applied without regard to the restart feature.
    for (size_t i = 0; i < kLegacyDriverCount; i++) {
        if (!kLegacyDrivers[i].keptWithRestartFeature)
            continue;
        // Compared as a whole path, ignoring letter case, with each machine key. A key that only
        // contains this path does not count.
        std::string serviceKey = std::string("SYSTEM\\CurrentControlSet\\Services\\") + kLegacyDrivers[i].name;
        for (size_t k = 0; k < kMachineKeyCount; k++) {
            if (strcasecmp(kMachineKeys[k], serviceKey.c_str()) == 0)
                takenAnyway.push_back(std::string(kLegacyDrivers[i].name) + "'s service key (registry key trees)");
        }
        // The leading backslash makes the match a whole file name. For abc.sys,
        // "%s\drivers\abc.sys" matches but "%s\xabc.sys" does not.
        std::string file = std::string("\\") + kLegacyDrivers[i].file;
        for (size_t f = 0; f < kLeftoverFileCount; f++) {
            std::string leftover = kLeftoverFiles[f].format;
            // The size test comes first, because the suffix pointer would otherwise fall before
            // the start of a shorter format.
            if (leftover.size() >= file.size() &&
                strcasecmp(leftover.c_str() + leftover.size() - file.size(), file.c_str()) == 0)
                takenAnyway.push_back(Code(kLegacyDrivers[i].file) + " (leftover files)");
        }
    }
    std::string kept = List(drivers) + "; kept while " + Code(std::string("HKLM\\") + kRestartFeatureServiceKey) +
        " exists: " + List(keptDrivers);
    if (!takenAnyway.empty()) {
        kept += ", except what other rows of this table remove whatever that key says: ";
        for (size_t i = 0; i < takenAnyway.size(); i++)
            kept += (i ? ", " : "") + takenAnyway[i];
    }
    Row("Legacy drivers (`-c`)", "root-enumerated devices, `HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_<name>`, "
                                 "`HKLM\\SYSTEM\\CurrentControlSet\\Services\\<name>`",
        kept);
    // Keeps everything before the last backslash as the folder, so "%s\System32\drivers\x.sys"
    // gives "%WINDIR%\System32\drivers". Without a backslash, the whole string is kept.
    std::string driverFolder = Fill(kDriverFileFormat, "%WINDIR%");
    driverFolder = driverFolder.substr(0, driverFolder.rfind('\\'));
    Row("Driver files (`-c`)", Code(driverFolder), List(driverFiles));
    Row("Directories (`-c`)", "the install paths recorded in the registry, else the defaults",
        Code(std::string("HKLM\\") + kXqsKey + "<Version>\\" + kXqsPathValue) + " or " +
            Code(Fill(kXqsDefaultFormat, "<Program Files>")) + ", " +
            Code(std::string("HKLM\\") + kPellitonKey + kPellitonRootValue) + " or " +
            Code(Fill(kPellitonDefaultFormat, "<Program Files>")) + ", " +
            Code(Fill(kLogsDirectoryFormat, "<system drive>\\")) + ", " +
            Code(Fill(kDeskreachDirectoryFormat, "<Program Files>")));
    std::vector<std::string> startMenu;
    for (size_t i = 0; i < kStartMenuFolderCount; i++)
        startMenu.push_back(Fill(kStartMenuFolderFormats[i], "<Common Programs>"));
    Row("Start-menu folders (`-c`)", "the all-users Start menu", List(startMenu));
    Row("Restart-feature DLL (`-c`)", "only when " + Code(std::string("HKLM\\") + kRbxServiceKey) + " is gone",
        Code(Fill(kRbxSharedFileFormat, "%WINDIR%")));
    std::vector<std::string> leftovers;
    for (size_t i = 0; i < kLeftoverFileCount; i++)
        leftovers.push_back(Fill(kLeftoverFiles[i].format, kLeftoverFiles[i].onSystemDrive ? "<system drive>" : "%WINDIR%"));
    Row("Leftover files (`-c`)", "named files", List(leftovers));
    std::vector<std::string> machineKeys(kMachineKeys, kMachineKeys + kMachineKeyCount);
    Row("Registry key trees (`-c`)", "`HKEY_LOCAL_MACHINE`", List(machineKeys));
    std::vector<std::string> classKeys(kClassKeys, kClassKeys + kClassKeyCount);
    Row("Registry key trees (`-c`)", "`HKEY_CLASSES_ROOT`", List(classKeys));
    std::vector<std::string> protectedKeys;
    for (size_t i = 0; i < kProtectedKeyCount; i++)
        protectedKeys.push_back(std::string(kProtectedKeys[i].parentPath) + kProtectedKeys[i].name);
    Row("Protected device keys (`-c`, after taking ownership)", "`HKEY_LOCAL_MACHINE`", List(protectedKeys));
    std::vector<std::string> snmp(kSnmpAgentData, kSnmpAgentData + kSnmpAgentDataCount);
    Row("SNMP extension agents (`-c`)", Code(std::string("HKLM\\") + TrimSlash(kSnmpExtensionAgentsKey)),
        "values whose data is exactly " + List(snmp));
    std::vector<std::string> shared(kSharedDllNames, kSharedDllNames + kSharedDllNameCount);
    Row("Shared-DLL counts (`-c`)", Code(std::string("HKLM\\") + TrimSlash(kSharedDllsKey)),
        "values whose name contains (letter case as written) " + List(shared));
    std::vector<std::string> named;
    for (size_t i = 0; i < kEnvironmentAndRunValueCount; i++)
        named.push_back(std::string("HKLM\\") + kEnvironmentAndRunValues[i].keyPath + kEnvironmentAndRunValues[i].name);
    Row("Run and environment values (`-c`)", "named values", List(named));
    std::vector<std::string> filters;
    for (size_t i = 0; i < kFilterEntryCount; i++)
        filters.push_back(std::string("HKLM\\") + kFilterEntries[i].classKey + " " + kUpperFiltersValue + ": " +
                          kFilterEntries[i].entry);
    Row("Filter-driver list entries (`-c`; the other entries stay)", "device-class keys", List(filters));
    Row("Service dependency entry (`-c`; the other entries stay)", Code(std::string("HKLM\\") + kWinmgmtKey),
        Code(std::string(kDependOnServiceValue) + ": " + kBhEntry));
    Row("WMI autorecover entries (`-c`; the other entries stay)",
        Code(std::string("HKLM\\") + kCimomKeyPath) + " " + Code(kAutorecoverValue),
        "entries under the recorded XQS install path (long or 8.3 form) and the suite's own MOF files");

    // -r.
    Row("SMBus (I2C) driver (`-r`)", "device, registry, drivers folder",
        "the root-enumerated " + Code(kI2cServiceName) + " device, " +
            Code(std::string("HKLM\\") + kEnumRootPath + kI2cEnumKeyName) + ", " +
            Code(std::string("HKLM\\") + kDriverServicesPath + kI2cServiceName) + ", " +
            Code(Fill(kI2cDriverFileFormat, "%WINDIR%")));
    return 0;
}
