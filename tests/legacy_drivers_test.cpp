// Removal of the legacy drivers' devices, keys and files, on the simulated machine.
#include <gtest/gtest.h>

#include "devices/legacy_drivers.h"
#include "sim_fixture.h"
#include "test_support.h"
#include "winsim/scenario.h"

namespace {

using Lines = std::vector<std::string>;

// A driver's name, as used for its device ID and its keys, paired with its file under
// system32\drivers. The file name may lack an extension or differ in case from the name.
struct Driver {
    const char* name;
    const char* file;
};
// The nine drivers as an administrator would list them, in the order they are processed.
const Driver kDrivers[] = {
    {"I2C", "SBUSNT.SYS"},       {"LM78", "SENSNT.SYS"},       {"RAWMEM", "RAWMEM.SYS"},
    {"KZDGrab", "KZDGrab.sys"},  {"KZDSYSIN", "kzdsysin.sys"}, {"KZDIPC", "kzdipc"},
    {"XQSHTTPD", "xqshttpd"},    {"WEBSRVX", "websrvx"},       {"KZDSERVER", "kzdserver"},
};

const char* const kHeading = "Removing legacy device drivers and services";
const char* const kPermissionFailed = "Failed to change permissions for LEGACY_I2C registry key";
const char* const kRestartFeatureKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\qvxrbxsv";
// These prefixes end in a backslash, so names are appended directly.
const std::string kDriversDir = "C:\\WINDOWS\\system32\\drivers\\";
const std::string kEnumRoot = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\";
const std::string kServices = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\";

// Builds the device instance ID from the upper-cased name. For example, KZDGrab gives
// ROOT\LEGACY_KZDGRAB\0000, which matches the Enum\Root key that AddDriver writes.
std::string DeviceId(const Driver& d)
{
    return std::string("ROOT\\LEGACY_") + winsim::Upper(d.name) + "\\0000";
}

// Every trace of one driver: its device, its two keys and its file.
void AddDriver(winsim::Machine& m, const Driver& d)
{
    m.devices.Add(DeviceId(d), d.name).service = d.name;
    // The Enum\Root entry uses the upper-cased name, while the Services key keeps the name's own
    // case, as in LEGACY_KZDGRAB beside Services\KZDGrab.
    m.registry.SetString(kEnumRoot + "LEGACY_" + winsim::Upper(d.name) + "\\0000", "Service", d.name);
    m.registry.SetDword(kServices + d.name, "Start", 1);
    m.files.AddFile(kDriversDir + d.file);
}

// Names that only resemble the drivers' and must stay.
void AddLookAlikes(winsim::Machine& m)
{
    // Each look-alike differs from a driver by an added digit or suffix, or shares a name on
    // another device ID, like the SMBUS device named i2c. Removal must therefore match exactly.
    m.devices.Add("ROOT\\LEGACY_I2C2\\0000", "I2C2");
    m.devices.Add("ROOT\\SMBUS\\0000", "i2c");
    m.registry.Create(kEnumRoot + "LEGACY_I2C2");
    m.registry.Create(kServices + "RAWMEM2");
    m.files.AddFile(kDriversDir + "kzdipc.sys");
    m.files.AddFile(kDriversDir + "SBUSNT.SYS.bak");
}

void AddEverything(winsim::Machine& m)
{
    for (const Driver& d : kDrivers)
        AddDriver(m, d);
    AddLookAlikes(m);
}

void ExpectLookAlikesStay(winsim::Machine& m)
{
    EXPECT_NE(m.devices.FindById("ROOT\\LEGACY_I2C2\\0000"), nullptr);
    EXPECT_NE(m.devices.FindById("ROOT\\SMBUS\\0000"), nullptr);
    EXPECT_TRUE(m.registry.Exists(kEnumRoot + "LEGACY_I2C2"));
    EXPECT_TRUE(m.registry.Exists(kServices + "RAWMEM2"));
    EXPECT_TRUE(m.files.Exists(kDriversDir + "kzdipc.sys"));
    EXPECT_TRUE(m.files.Exists(kDriversDir + "SBUSNT.SYS.bak"));
}

// Whether wanted appears among lines in this order, other lines in between.
bool InOrder(const Lines& lines, const Lines& wanted)
{
    size_t at = 0;
    for (const std::string& line : lines) {
        if (at < wanted.size() && line == wanted[at])
            at++;
    }
    return at == wanted.size();
}

class LegacyDriversTest : public SimTest {};

// With the restart feature key present, the first two drivers, I2C and LM78, are skipped entirely:
// they get no output, and their devices and files stay. Every other driver is removed in table
// order.
TEST_F(LegacyDriversTest, TheRestartFeatureKeepsTheSmbusAndSensorDrivers)
{
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        size_t first;  // index of the first driver processed
    } cases[] = {
        {"restart feature absent", [](winsim::Machine&) {}, 0},
        {"restart feature installed", [](winsim::Machine& m) { m.registry.Create(kRestartFeatureKey); }, 2},
        // Installed means: opens with full access.
        {"restart feature key refuses full access",
         [](winsim::Machine& m) {
             m.registry.Create(kRestartFeatureKey);
             // The key exists, but the injected denial on opening it means it counts as absent, so
             // all nine drivers are processed.
             m.FailCall("RegOpenKeyExA", ERROR_ACCESS_DENIED, "qvxrbxsv");
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoggedRun run = RunLogged([&] {
            AddEverything(winsim::Current());
            c.arrange(winsim::Current());
            RemoveLegacyDrivers();
        });
        // The console has the heading after one newline and a Removed device line per processed
        // driver. The application log also gets a Deleted file line per driver, which the console
        // does not.
        std::string console = std::string("\n") + kHeading;
        Lines app = {kHeading};
        Lines removed;
        for (size_t i = c.first; i < sizeof kDrivers / sizeof kDrivers[0]; i++) {
            const Driver& d = kDrivers[i];
            console += std::string("\nRemoved device ") + d.name + " SCM entry";
            app.push_back(std::string("Removed device ") + d.name + " SCM entry");
            app.push_back("Deleted file " + kDriversDir + d.file);
            removed.push_back(DeviceId(d));
        }
        EXPECT_EQ(run.console, console);
        EXPECT_EQ(run.app, app);
        // The debug log may hold more lines than these, so only the order of the application lines
        // is checked there.
        EXPECT_TRUE(InOrder(run.all, app));
        // removed records removals in order, so this checks the processing order as well as the
        // set of devices removed.
        EXPECT_EQ(M().devices.removed, removed);
        for (size_t i = 0; i < sizeof kDrivers / sizeof kDrivers[0]; i++) {
            SCOPED_TRACE(kDrivers[i].name);
            bool kept = i < c.first;
            EXPECT_EQ(M().files.Exists(kDriversDir + kDrivers[i].file), kept);
            EXPECT_EQ(M().devices.FindById(DeviceId(kDrivers[i])) != nullptr, kept);
        }
        ExpectLookAlikesStay(M());
        EXPECT_TRUE(M().PendingFileRenames().empty());
        EXPECT_TRUE(M().devices.sets.empty());
    }
}

// On NT 4, or when GetVersionExA fails, RemoveLegacyDrivers does nothing: no heading, no removal
// and no library loaded. Only the version failure writes a debug line.
TEST_F(LegacyDriversTest, OlderSystemsAreLeftAsTheyAre)
{
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        Lines all;
    } cases[] = {
        {"Windows NT 4", [](winsim::Machine& m) { m.majorVersion = 4; }, {}},
        {"version unknown", [](winsim::Machine& m) { m.FailCall("GetVersionExA", ERROR_INVALID_PARAMETER); },
         {"Failed to find OS Version in Remove Pelliton Files"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoggedRun run = RunLogged([&] {
            AddEverything(winsim::Current());
            c.arrange(winsim::Current());
            RemoveLegacyDrivers();
        });
        EXPECT_EQ(run.console, "");
        EXPECT_EQ(run.app, Lines{});
        EXPECT_EQ(run.all, c.all);
        EXPECT_TRUE(M().devices.removed.empty());
        EXPECT_TRUE(M().loadedLibraries.empty());
        for (const Driver& d : kDrivers)
            EXPECT_TRUE(M().files.Exists(kDriversDir + d.file)) << d.file;
    }
}

// RemoveLegacyDriver tries the device, the keys and the file independently, so a missing or
// failing step does not stop the later ones. Each case lacks at least one key, so the return is
// -1.
TEST_F(LegacyDriversTest, EachEntryTriesEveryStepAndReportsItsOutcome)
{
    const std::string kzdipc = kDriversDir + "kzdipc";
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        std::string console;
        Lines app;
        Lines debug;  // lines that must also be in the debug log, in this order
        bool fileRemains;
        bool deviceRemoved;
    } cases[] = {
        {"every trace already gone", [](winsim::Machine&) {}, "\nUnable to find device KZDIPC SCM entry",
         {"Unable to find device KZDIPC SCM entry"},
         {"Unable to find device KZDIPC SCM entry", "Unable to find or delete file " + kzdipc}, false, false},
        // The file name has no extension: the look-alike with one stays.
        {"only the file left",
         [&](winsim::Machine& m) {
             m.files.AddFile(kzdipc);
             m.files.AddFile(kzdipc + ".sys");
         },
         "\nUnable to find device KZDIPC SCM entry", {"Unable to find device KZDIPC SCM entry", "Deleted file " + kzdipc},
         {"Unable to find device KZDIPC SCM entry", "Deleted file " + kzdipc}, false, false},
        {"only the device left", [](winsim::Machine& m) { m.devices.Add("ROOT\\LEGACY_KZDIPC\\0000", "KZDIPC"); },
         "\nRemoved device KZDIPC SCM entry", {"Removed device KZDIPC SCM entry"},
         {"Removed device KZDIPC SCM entry", "Unable to find or delete file " + kzdipc}, false, true},
        // A plain deletion: a file in use stays and nothing is scheduled for the restart.
        {"file in use",
         [&](winsim::Machine& m) {
             m.devices.Add("ROOT\\LEGACY_KZDIPC\\0000", "KZDIPC");
             m.files.AddFile(kzdipc);
             m.files.Lock(kzdipc);
         },
         "\nRemoved device KZDIPC SCM entry", {"Removed device KZDIPC SCM entry"},
         {"Removed device KZDIPC SCM entry", "Unable to find or delete file " + kzdipc}, true, true},
        // Without Enum\Root there is nothing to grant access to; the message names
        // LEGACY_I2C whatever the entry.
        {"permission change fails",
         [&](winsim::Machine& m) {
             // Deleting Enum\Root makes the permission change fail. The failure reaches only the
             // debug log, and the file is still deleted after it.
             m.registry.Delete("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root");
             m.devices.Add("ROOT\\LEGACY_KZDIPC\\0000", "KZDIPC");
             m.files.AddFile(kzdipc);
         },
         "\nRemoved device KZDIPC SCM entry", {"Removed device KZDIPC SCM entry", "Deleted file " + kzdipc},
         {"Removed device KZDIPC SCM entry", kPermissionFailed, "Deleted file " + kzdipc}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int result = 0;
        LoggedRun run = RunLogged([&] {
            c.arrange(winsim::Current());
            result = RemoveLegacyDriver("KZDIPC", "kzdipc");
        });
        // Every one of these lacks a key at least, so the entry fails.
        EXPECT_EQ(result, -1);
        EXPECT_EQ(run.console, c.console);
        EXPECT_EQ(run.app, c.app);
        EXPECT_TRUE(InOrder(run.all, c.debug)) << testing::PrintToString(run.all);
        EXPECT_EQ(M().files.Exists(kzdipc), c.fileRemains);
        // A count of 1 or 0 tells whether the device step found and removed the KZDIPC device.
        EXPECT_EQ(M().devices.removed.size(), c.deviceRemoved ? 1u : 0u);
        EXPECT_TRUE(M().PendingFileRenames().empty());
        if (std::string(c.label) == "only the file left")
            EXPECT_TRUE(M().files.Exists(kzdipc + ".sys"));
    }
}

// Loads the drivers-cleanup scenario from the source tree and adds the devices that the scenario
// cannot express. It then runs the program with the scenario's arguments and compares the watched
// tree with the stored expected tree. Every driver must also get its Removed device console line.
TEST_F(LegacyDriversTest, TheFullFootprintScenarioLosesItsDriversDevicesAndFiles)
{
    winsim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(winsim::LoadScenario(M(), std::string(PELLSWEEP_SOURCE_DIR) + "/tests/scenarios/drivers-cleanup",
                                     &scenario, &error))
        << error;
    // The devices Wine cannot have: one per driver, and two look-alikes.
    ASSERT_TRUE(winsim::ApplyDeviceList(M(),
                                        "device ROOT\\LEGACY_I2C\\0000 I2C\n"
                                        "device ROOT\\LEGACY_LM78\\0000 LM78\n"
                                        "device ROOT\\LEGACY_RAWMEM\\0000 RAWMEM\n"
                                        "device ROOT\\LEGACY_KZDGRAB\\0000 KZDGrab\n"
                                        "device ROOT\\LEGACY_KZDSYSIN\\0000 KZDSYSIN\n"
                                        "device ROOT\\LEGACY_KZDIPC\\0000 KZDIPC\n"
                                        "device ROOT\\LEGACY_XQSHTTPD\\0000 XQSHTTPD\n"
                                        "device ROOT\\LEGACY_WEBSRVX\\0000 WEBSRVX\n"
                                        "device ROOT\\LEGACY_KZDSERVER\\0000 KZDSERVER\n"
                                        "device ROOT\\LEGACY_KZDGRAB\\0001 kzdgrab\n"
                                        "device ROOT\\SYSTEM\\0000 System board\n",
                                        &error))
        << error;
    EXPECT_EQ(Run(scenario.args), 0);
    // Only the second instance under LEGACY_KZDGRAB and the unrelated system board survive.
    EXPECT_EQ(M().devices.Listing(), "ROOT\\LEGACY_KZDGRAB\\0001 kzdgrab\nROOT\\SYSTEM\\0000 System board\n");
    EXPECT_EQ(winsim::WatchedTree(M(), scenario.watch),
              ReadSource("tests/scenarios/drivers-cleanup/expected/tree.txt"));
    for (const Driver& d : kDrivers) {
        std::string line = std::string("\nRemoved device ") + d.name + " SCM entry";
        EXPECT_NE(M().console.find(line), std::string::npos) << line;
    }
}

// The key outcomes need the real key deletion and permission change, which
// arrive with the registry and security branches.

TEST_F(LegacyDriversTest, KeysGoWithTheirDriver)
{
    // Enum\Root is created first, so the permission change has a key to act on.
    M().registry.Create(kEnumRoot);
    AddDriver(M(), kDrivers[2]);
    AddLookAlikes(M());
    // Returns 0 only when every step succeeds. The second call below finds nothing and returns -1.
    EXPECT_EQ(RemoveLegacyDriver("RAWMEM", "RAWMEM.SYS"), 0);
    EXPECT_FALSE(M().registry.Exists(kEnumRoot + "LEGACY_RAWMEM"));
    EXPECT_FALSE(M().registry.Exists(kServices + "RAWMEM"));
    ExpectLookAlikesStay(M());

    // A second run finds nothing left and fails on every step.
    EXPECT_EQ(RemoveLegacyDriver("RAWMEM", "RAWMEM.SYS"), -1);
}

// Runs the whole program for each action and checks which drivers keep their Enum\Root and
// Services keys. Cleanup with the restart feature keeps I2C and LM78, but a later step removes
// Services\LM78. SMBus removal with -r removes only I2C's keys.
TEST_F(LegacyDriversTest, KeysOfBothActions)
{
    struct Case {
        const char* label;
        std::vector<std::string> args;
        bool restartFeature;
        std::vector<std::string> keptDrivers;  // whose keys stay
        std::vector<std::string> serviceKeyGone;  // of those, whose service key a later step removes
    } cases[] = {
        {"cleanup", {"-c"}, false, {}, {}},
        // The registry footprint lists Services\LM78 (not I2C) and removes it after the driver step kept it.
        {"cleanup with the restart feature", {"-c"}, true, {"I2C", "LM78"}, {"LM78"}},
        {"SMBus driver removal", {"-r"}, false, {"LM78", "RAWMEM", "KZDGrab", "KZDSYSIN", "KZDIPC", "XQSHTTPD",
                                                  "WEBSRVX", "KZDSERVER"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a reset machine, since the previous run's deletions would
        // otherwise leave this case's keys already gone.
        winsim::Reset();
        M().registry.Create(kEnumRoot);
        AddEverything(M());
        if (c.restartFeature)
            M().registry.Create(kRestartFeatureKey);
        EXPECT_EQ(Run(c.args), 0);
        for (const Driver& d : kDrivers) {
            SCOPED_TRACE(d.name);
            bool kept = std::find(c.keptDrivers.begin(), c.keptDrivers.end(), d.name) != c.keptDrivers.end();
            EXPECT_EQ(M().registry.Exists(kEnumRoot + "LEGACY_" + winsim::Upper(d.name)), kept);
            bool serviceKeyGone = std::find(c.serviceKeyGone.begin(), c.serviceKeyGone.end(), d.name) !=
                                  c.serviceKeyGone.end();
            // A kept driver's Services key exists unless a later step removes it. A processed
            // driver's Services key never does.
            EXPECT_EQ(M().registry.Exists(kServices + d.name), kept && !serviceKeyGone);
        }
        ExpectLookAlikesStay(M());
    }
}

}  // namespace
