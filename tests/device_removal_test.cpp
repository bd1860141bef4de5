// Removal of devices by description through the setup API, on the simulated machine.
#include <gtest/gtest.h>

#include "devices/device_removal.h"
#include "sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The exact string loadedLibraries must hold: the library is loaded by its full system path, not
// by its bare name.
const char* const kSetupApiPath = "C:\\WINDOWS\\system32\\SETUPAPI.DLL";
// Expected texts are compared byte for byte. kNt4Debug belongs only in the all log, while kNt4Text
// also goes to the console and the app log.
const char* const kNt4Text = "Removing the legacy SMBUS (I2C) device driver is only supported on W2K and above";
const char* const kNt4Debug = "RemoveDeviceByName beleives that NT 4 and below is running";
const char* const kNoLibrary = "Failed to load SETUPAPI.DLL";
const char* const kNoEntryPoints = "Failed to dynamically load SETUPDI functions";

// Adds no members of its own. Tests reach the simulated machine through M() and winsim::Current().
class DeviceRemovalTest : public SimTest {};

// The machine that every row starts from: the device to remove among others.
void AddUsualDevices(winsim::Machine& m)
{
    // The order matters: the I2C device is second, so a case that indexes devices[1] targets it.
    // The other two must survive every removal.
    m.devices.Add("ROOT\\LEGACY_BEEP\\0000", "Beep");
    m.devices.Add("ROOT\\LEGACY_I2C\\0000", "I2C");
    m.devices.Add("PCI\\VEN_8086&DEV_7110\\3&61AAA01&0&38", "PCI to ISA bridge");
}

// Each case arranges the machine on top of the usual devices and calls RemoveDeviceByName("I2C")
// once. It then checks the result, all three texts, the removed instance paths, library loading,
// handles left and device sets left.
TEST_F(DeviceRemovalTest, EachOutcomeWithItsConsoleAndLogTexts)
{
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        // 1 when at least one device was removed, otherwise 0. "one of two devices refused" still
        // expects 1 because the second device goes.
        int result;
        // Each message is preceded by a newline, so two removals read "\nRemoved ...\nRemoved
        // ...".
        std::string console;
        // app holds the user-facing messages only. all also holds debug lines such as kNt4Debug
        // and the class installer's error with its code.
        Lines app;
        Lines all;
        Lines removed;
        bool libraryLoaded;  // LoadLibraryA was called, by full path
        size_t handlesLeft;  // the library stays loaded once its entry points were found
    } cases[] = {
        {"version unknown", [](winsim::Machine& m) { m.FailCall("GetVersionExA", ERROR_INVALID_PARAMETER); }, 0, "",
         {}, {"Failed to find OS Version in RemoveDeviceByName"}, {}, false, 0},
        {"Windows NT 4", [](winsim::Machine& m) { m.majorVersion = 4; }, 0, std::string("\n") + kNt4Text, {kNt4Text},
         {kNt4Text, kNt4Debug}, {}, false, 0},
        {"Windows 95 family", [](winsim::Machine& m) {
             // A Windows 95 family platform at version 4.10 gets the same refusal as NT 4, so the
             // version check rejects more than the NT platform.
             m.platformId = VER_PLATFORM_WIN32_WINDOWS;
             m.majorVersion = 4;
             m.minorVersion = 10;
         },
         0, std::string("\n") + kNt4Text, {kNt4Text}, {kNt4Text, kNt4Debug}, {}, false, 0},
        {"library missing", [](winsim::Machine& m) { m.missingModules.insert("SETUPAPI.DLL"); }, 0,
         std::string("\n") + kNoLibrary, {kNoLibrary}, {kNoLibrary, kNoLibrary}, {}, true, 0},
        {"entry point missing",
         [](winsim::Machine& m) { m.missingEntryPoints.insert("SETUPAPI.DLL!CM_Get_Device_ID_ExA"); }, 0,
         std::string("\n") + kNoEntryPoints, {kNoEntryPoints}, {kNoEntryPoints, kNoEntryPoints}, {}, true, 0},
        {"no device list", [](winsim::Machine& m) { m.FailCall("SetupDiGetClassDevsA", ERROR_NOT_ENOUGH_MEMORY); },
         0, "\nUnable to SCM device list for I2C device", {"Unable to SCM device list for I2C device"},
         {"SCM Unable to get an HDEVINFO handle while attempting to remove device I2C",
          "Unable to SCM device list for I2C device"},
         {}, true, 1},
        {"no device at all", [](winsim::Machine& m) { m.devices.devices.clear(); }, 0,
         "\nUnable to find device I2C SCM entry", {"Unable to find device I2C SCM entry"},
         {"Unable to find device I2C SCM entry"}, {}, true, 1},
        // The whole description, byte for byte: never the service name, the key name or another case.
        {"only look-alikes",
         [](winsim::Machine& m) {
             // Each look-alike misses "I2C" in one way: case, the key name, a trailing space, a
             // shorter description carrying the right service name, or a longer text that contains
             // I2C.
             m.devices.devices.clear();
             m.devices.Add("ROOT\\LEGACY_I2C\\0000", "i2c");
             m.devices.Add("ROOT\\LEGACY_I2C\\0001", "LEGACY_I2C");
             m.devices.Add("ROOT\\LEGACY_I2C\\0002", "I2C ");
             m.devices.Add("ROOT\\LEGACY_I2C\\0003", "I2").service = "I2C";
             m.devices.Add("ROOT\\LEGACY_I2C\\0004", "SMBus I2C");
         },
         0, "\nUnable to find device I2C SCM entry", {"Unable to find device I2C SCM entry"},
         {"Unable to find device I2C SCM entry"}, {}, true, 1},
        // Known to the system but not attached: not among the present devices.
        {"device not present", [](winsim::Machine& m) { m.devices.devices[1].present = false; }, 0,
         "\nUnable to find device I2C SCM entry", {"Unable to find device I2C SCM entry"},
         {"Unable to find device I2C SCM entry"}, {}, true, 1},
        {"one device", [](winsim::Machine&) {}, 1, "\nRemoved device I2C SCM entry", {"Removed device I2C SCM entry"},
         {"Removed device I2C SCM entry"}, {"ROOT\\LEGACY_I2C\\0000"}, true, 1},
        {"two devices described alike",
         [](winsim::Machine& m) { m.devices.Add("ROOT\\LEGACY_I2C\\0001", "I2C"); }, 1,
         "\nRemoved device I2C SCM entry\nRemoved device I2C SCM entry",
         {"Removed device I2C SCM entry", "Removed device I2C SCM entry"},
         {"Removed device I2C SCM entry", "Removed device I2C SCM entry"},
         {"ROOT\\LEGACY_I2C\\0000", "ROOT\\LEGACY_I2C\\0001"}, true, 1},
        // Unreadable descriptions after a match must not match again with what the buffer held.
        {"unreadable descriptions after a match",
         [](winsim::Machine& m) {
             // A matching device comes first, then two whose descriptions cannot be read. The
             // second is 3 + 253 = 256 characters long, one past the 255 that
             // DescriptionsAreReadWholeUpTo255Characters shows are read whole.
             m.devices.devices.clear();
             m.devices.Add("ROOT\\LEGACY_I2C\\0000", "I2C");
             m.devices.Add("ROOT\\UNKNOWN\\0000", "", false);
             m.devices.Add("ROOT\\UNKNOWN\\0001", "I2C" + std::string(253, 'x'));
         },
         1, "\nRemoved device I2C SCM entry", {"Removed device I2C SCM entry"}, {"Removed device I2C SCM entry"},
         {"ROOT\\LEGACY_I2C\\0000"}, true, 1},
        // A refused removal is reported as such, never as a removal.
        {"class installer refuses",
         [](winsim::Machine& m) { m.FailCall("SetupDiCallClassInstaller", ERROR_ACCESS_DENIED, "LEGACY_I2C"); }, 0,
         "\nUnable to remove device I2C SCM entry", {"Unable to remove device I2C SCM entry"},
         {"The class installer did not remove device I2C: 5", "Unable to remove device I2C SCM entry"}, {}, true, 1},
        {"one of two devices refused",
         [](winsim::Machine& m) {
             // The refusal applies only to the call whose argument contains LEGACY_I2C\0000. The
             // first device is refused and the second removed, and the messages follow device
             // order.
             m.devices.Add("ROOT\\LEGACY_I2C\\0001", "I2C");
             m.FailCall("SetupDiCallClassInstaller", ERROR_ACCESS_DENIED, "LEGACY_I2C\\0000");
         },
         1, "\nUnable to remove device I2C SCM entry\nRemoved device I2C SCM entry",
         {"Unable to remove device I2C SCM entry", "Removed device I2C SCM entry"},
         {"The class installer did not remove device I2C: 5", "Unable to remove device I2C SCM entry",
          "Removed device I2C SCM entry"},
         {"ROOT\\LEGACY_I2C\\0001"}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts at -2, a value no case expects, so a run that never reaches RemoveDeviceByName
        // fails the result check.
        int result = -2;
        size_t before = 0;
        LoggedRun run = RunLogged([&] {
            // The usual devices go in before arrange, so a case can clear them, add to them or
            // index them.
            AddUsualDevices(winsim::Current());
            c.arrange(winsim::Current());
            // Counted after arrange, so devices a case adds or clears are included. In "two
            // devices described alike", 4 are present before, 2 are removed and 2 must remain.
            before = winsim::Current().devices.devices.size();
            result = RemoveDeviceByName("I2C");
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(run.console, c.console);
        EXPECT_EQ(run.app, c.app);
        EXPECT_EQ(run.all, c.all);
        EXPECT_EQ(M().devices.removed, c.removed);
        // Every case that passes the version check expects exactly one load by kSetupApiPath. This
        // includes "library missing", where the attempt itself is recorded.
        EXPECT_EQ(M().loadedLibraries, c.libraryLoaded ? Lines{kSetupApiPath} : Lines{});
        EXPECT_EQ(M().OpenHandleCount(), c.handlesLeft);
        // Every device information set the call creates must be destroyed on every path, including
        // the paths after a failed removal.
        EXPECT_TRUE(M().devices.sets.empty());
        // The others are left alone.
        EXPECT_EQ(M().devices.devices.size() + c.removed.size(), before);
    }
}

TEST_F(DeviceRemovalTest, EveryEntryPointIsLookedUpByItsExactName)
{
    const char* const names[] = {
        "SetupDiGetClassDevsA",          "SetupDiEnumDeviceInfo",         "SetupDiGetDeviceRegistryPropertyA",
        "SetupDiGetDeviceInfoListDetailA", "SetupDiSetClassInstallParamsA", "SetupDiCallClassInstaller",
        "SetupDiGetDeviceInstallParamsA", "SetupDiDestroyDeviceInfoList", "CM_Get_Device_ID_ExA",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        LoggedRun run = RunLogged([&] {
            AddUsualDevices(winsim::Current());
            winsim::Current().missingEntryPoints.insert(std::string("SETUPAPI.DLL!") + name);
            EXPECT_EQ(RemoveDeviceByName("I2C"), 0);
        });
        // The all log holds the text twice whichever entry point is missing, as in the "entry
        // point missing" case.
        EXPECT_EQ(run.all, (Lines{kNoEntryPoints, kNoEntryPoints}));
        EXPECT_TRUE(M().devices.removed.empty());
        EXPECT_EQ(M().OpenHandleCount(), 0u);  // the library was freed again
    }
}

TEST_F(DeviceRemovalTest, DescriptionsAreReadWholeUpTo255Characters)
{
    struct Case {
        const char* label;
        std::string description;
        std::string name;
        bool removed;
    } cases[] = {
        {"255 characters", std::string(255, 'D'), std::string(255, 'D'), true},
        // Never cut to fit the buffer and then compared.
        {"256 characters, name its first 255", std::string(256, 'D'), std::string(255, 'D'), false},
        {"256 characters, name in full", std::string(256, 'D'), std::string(256, 'D'), false},
        {"empty description, empty name", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Reset per case, so the long-description device is the only one on the machine and no
        // usual device can match.
        winsim::Reset();
        // The description and the name passed in are set separately. A 256-character description
        // matches neither its first 255 characters nor its full 256, while an empty description
        // matches an empty name.
        M().devices.Add("ROOT\\LEGACY_LONG\\0000", c.description);
        EXPECT_EQ(RemoveDeviceByName(c.name.c_str()), c.removed ? 1 : 0);
        EXPECT_EQ(M().devices.removed.size(), c.removed ? 1u : 0u);
    }
}

// A removed device is gone from the machine, so the second call finds no match and returns 0. The
// console then holds both messages in call order.
TEST_F(DeviceRemovalTest, SecondCallFindsNothingLeft)
{
    AddUsualDevices(M());
    EXPECT_EQ(RemoveDeviceByName("I2C"), 1);
    EXPECT_EQ(RemoveDeviceByName("I2C"), 0);
    EXPECT_EQ(M().console, "\nRemoved device I2C SCM entry\nUnable to find device I2C SCM entry");
    // The listing shows that only the I2C device went and the other two keep their order.
    EXPECT_EQ(M().devices.Listing(), "ROOT\\LEGACY_BEEP\\0000 Beep\n"
                                     "PCI\\VEN_8086&DEV_7110\\3&61AAA01&0&38 PCI to ISA bridge\n");
}

}  // namespace
