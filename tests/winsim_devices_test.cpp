// Conformance of the simulated setup API with the calls it stands in for.
// Out-parameters and the last error are poisoned before each call, so a check
// also shows what a failing call leaves alone.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32.h"
#include "winsim/machine.h"
#include "winsim/scenario.h"

namespace {

// Compared with what a call leaves in the last error or in an out-parameter: finding it unchanged
// shows the call did not write there.
constexpr DWORD kPoison = 0xdeadbeef;

// Each test starts from four devices added in a fixed order, and the tests rely on that order. A
// present, all-classes list holds the I2C device at index 0, the one without a description at 1
// and the bridge at 2. The absent device only appears once DIGCF_PRESENT is dropped.
class WinsimDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset first, so the counts the tests expect (3 present, 4 with the absent one) come from
        // the devices added below alone.
        winsim::Reset();
        // Add hands back the new device, so its service can be set here; SPDRP_SERVICE reads it
        // back as "I2C".
        M().devices.Add("ROOT\\LEGACY_I2C\\0000", "I2C").service = "I2C";
        // An empty description: asking this device for SPDRP_DEVICEDESC fails with
        // ERROR_INVALID_DATA.
        M().devices.Add("ROOT\\UNKNOWN\\0000", "", false);
        // The only device outside ROOT, so the root-enumerated list has 2 members and the "PCI\\"
        // fault in the installer test reaches only this one.
        M().devices.Add("PCI\\VEN_8086&DEV_7110\\3&61AAA01&0&38", "PCI to ISA bridge");
        // Marked not present, so lists made with DIGCF_PRESENT skip it; that is why the
        // root-enumerated count stays at 2.
        M().devices.Add("ROOT\\LEGACY_OLD\\0000", "Old").present = false;
    }
    winsim::Machine& M() { return winsim::Current(); }

    // The list most tests use: present devices of every class. The caller destroys it, since tests
    // check that no handle stays open.
    HDEVINFO AllPresent() { return SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES); }

    // Filled with 0xcc so a field that a failed call left alone still reads 0xcccccccc; only
    // cbSize is set, because enumeration checks it.
    static SP_DEVINFO_DATA Element()
    {
        SP_DEVINFO_DATA data;
        memset(&data, 0xcc, sizeof data);
        data.cbSize = sizeof data;
        return data;
    }

    // The element at an index, failing the test when there is none.
    SP_DEVINFO_DATA At(HDEVINFO set, DWORD index)
    {
        SP_DEVINFO_DATA data = Element();
        // EXPECT rather than ASSERT, so a missing index logs its number and the test goes on with
        // the still-poisoned element.
        EXPECT_TRUE(SetupDiEnumDeviceInfo(set, index, &data)) << index;
        return data;
    }

    // The description as a string, or "" when the call fails; error gets 0 on success and the last
    // error otherwise. The 256-byte buffer holds at most 255 characters plus the NUL.
    std::string Description(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD* error)
    {
        char buffer[256];
        memset(buffer, 'x', sizeof buffer);
        SetLastError(kPoison);
        // Neither the type nor the required size is asked for; the call has only the buffer size
        // to go on.
        if (SetupDiGetDeviceRegistryPropertyA(set, data, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<PBYTE>(buffer),
                                              sizeof buffer, nullptr)) {
            *error = 0;
            return buffer;
        }
        *error = GetLastError();
        return "";
    }

    // Zeroed parameters for DIF_REMOVE with the header size the call expects; a test that wants a
    // bad header overwrites cbSize afterwards.
    static SP_REMOVEDEVICE_PARAMS RemoveParams(DWORD scope)
    {
        SP_REMOVEDEVICE_PARAMS params;
        memset(&params, 0, sizeof params);
        params.ClassInstallHeader.cbSize = sizeof params.ClassInstallHeader;
        params.ClassInstallHeader.InstallFunction = DIF_REMOVE;
        params.Scope = scope;
        return params;
    }
};

TEST_F(WinsimDevicesTest, ListsOfDevicesByFlagsAndEnumerator)
{
    // One row per way of asking for a list; a row with an error expects no list at all.
    struct Case {
        const char* label;
        const char* enumerator;
        DWORD flags;
        size_t members;  // 0 with error set: no list
        DWORD error;
    } cases[] = {
        {"present, all classes", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES, 3, 0},
        {"all classes, phantoms too", nullptr, DIGCF_ALLCLASSES, 4, 0},
        {"root-enumerated", "Root", DIGCF_PRESENT | DIGCF_ALLCLASSES, 2, 0},
        {"no class and not all classes", nullptr, DIGCF_PRESENT, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetLastError(kPoison);
        // No class GUID is given, so only DIGCF_ALLCLASSES makes the call valid; the last row
        // drops it and expects ERROR_INVALID_PARAMETER.
        HDEVINFO set = SetupDiGetClassDevsA(nullptr, c.enumerator, nullptr, c.flags);
        if (c.error) {
            EXPECT_EQ(set, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        // ASSERT, since enumerating a handle that is not a list would mean nothing.
        ASSERT_NE(set, INVALID_HANDLE_VALUE);
        size_t count = 0;
        SP_DEVINFO_DATA data = Element();
        // Indices are asked for from 0 upward until the call fails, so the count ends as the
        // number of members.
        while (SetupDiEnumDeviceInfo(set, static_cast<DWORD>(count), &data))
            count++;
        // The end of a list is reported as a failure with ERROR_NO_MORE_ITEMS, not by leaving the
        // poison in place.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
        EXPECT_EQ(count, c.members);
        EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    }
    // Every list was destroyed in the loop, so the machine holds no handle any more.
    EXPECT_EQ(M().OpenHandleCount(), 0u);

    // With an empty argument and a count of 1, the next SetupDiGetClassDevsA fails once with the
    // given code.
    M().FailCall("SetupDiGetClassDevsA", ERROR_NOT_ENOUGH_MEMORY, "", 1);
    SetLastError(kPoison);
    EXPECT_EQ(AllPresent(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(WinsimDevicesTest, ElementsNeedTheirSizeAndAValidList)
{
    HDEVINFO set = AllPresent();
    SP_DEVINFO_DATA data = Element();
    // A size 4 bytes too large is refused, and DevInst keeps its 0xcc fill.
    data.cbSize = sizeof data + 4;
    SetLastError(kPoison);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    EXPECT_EQ(data.DevInst, 0xccccccccu);

    SetLastError(kPoison);
    // A handle no list was given, so the call fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(SetupDiEnumDeviceInfo(reinterpret_cast<HDEVINFO>(0x4321), 0, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    data = At(set, 0);
    // A successful enumeration writes Reserved as 0 over the fill.
    EXPECT_EQ(data.Reserved, 0u);
    SP_DEVINFO_LIST_DETAIL_DATA_A detail;
    memset(&detail, 0xcc, sizeof detail);
    detail.cbSize = sizeof detail;
    // A local list: no remote machine handle and an empty machine name.
    EXPECT_TRUE(SetupDiGetDeviceInfoListDetailA(set, &detail));
    EXPECT_EQ(detail.RemoteMachineHandle, nullptr);
    EXPECT_STREQ(detail.RemoteMachineName, "");
    // A size below the structure's is refused just like one above it.
    detail.cbSize = 8;
    SetLastError(kPoison);
    EXPECT_FALSE(SetupDiGetDeviceInfoListDetailA(set, &detail));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));

    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    SetLastError(kPoison);
    // The second destroy no longer finds the handle.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(WinsimDevicesTest, DescriptionsAndTheirBufferSizes)
{
    HDEVINFO set = AllPresent();
    SP_DEVINFO_DATA i2c = At(set, 0);
    SP_DEVINFO_DATA unknown = At(set, 1);
    DWORD error = kPoison;
    EXPECT_EQ(Description(set, &i2c, &error), "I2C");
    EXPECT_EQ(error, 0u);
    // A device with an empty description yields no string but ERROR_INVALID_DATA.
    EXPECT_EQ(Description(set, &unknown, &error), "");
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA));

    // Too small: the size needed (NUL included) and the type, the buffer untouched.
    char small[3];
    memset(small, 'x', sizeof small);
    DWORD type = kPoison;
    DWORD required = kPoison;
    SetLastError(kPoison);
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &i2c, SPDRP_DEVICEDESC, &type, reinterpret_cast<PBYTE>(small),
                                                   sizeof small, &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // "I2C" needs 3 characters plus the NUL, so 4 bytes, one more than the buffer has.
    EXPECT_EQ(required, 4u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The too-small buffer keeps its 'x' fill: nothing is written partway.
    EXPECT_EQ(std::string(small, 3), "xxx");

    char service[16];
    EXPECT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &i2c, SPDRP_SERVICE, nullptr, reinterpret_cast<PBYTE>(service),
                                                  sizeof service, nullptr));
    EXPECT_STREQ(service, "I2C");

    // A description of 256 characters does not fit 256 bytes with its NUL.
    M().devices.Add("ROOT\\LONG\\0000", std::string(256, 'L'));
    // A fresh list, because the one above was made before this device existed. Present devices in
    // order give it index 3, after I2C, the one without a description and the bridge.
    HDEVINFO withLong = AllPresent();
    SP_DEVINFO_DATA longOne = At(withLong, 3);
    // 256 characters plus the NUL make 257 bytes, one more than Description's buffer, so the call
    // fails with ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(Description(withLong, &longOne, &error), "");
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(withLong));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(WinsimDevicesTest, TheClassInstallerRemovesByItsParameters)
{
    HDEVINFO set = AllPresent();
    SP_DEVINFO_DATA i2c = At(set, 0);
    SP_DEVINFO_DATA bridge = At(set, 2);

    struct Case {
        const char* label;
        DWORD headerSize;
        DWORD size;
        DWORD scope;
        DWORD error;
    } refused[] = {
        {"header size wrong", 12, sizeof(SP_REMOVEDEVICE_PARAMS), DI_REMOVEDEVICE_GLOBAL, ERROR_INVALID_USER_BUFFER},
        {"parameter size wrong", sizeof(SP_CLASSINSTALL_HEADER), 24, DI_REMOVEDEVICE_GLOBAL, ERROR_INVALID_PARAMETER},
        {"scope unknown", sizeof(SP_CLASSINSTALL_HEADER), sizeof(SP_REMOVEDEVICE_PARAMS), 7, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        SP_REMOVEDEVICE_PARAMS params = RemoveParams(c.scope);
        // RemoveParams set the correct header size; this row's value replaces it.
        params.ClassInstallHeader.cbSize = c.headerSize;
        SetLastError(kPoison);
        // The size passed is the row's, not the structure's, so the second row tests a wrong total
        // size.
        EXPECT_FALSE(SetupDiSetClassInstallParamsA(set, &i2c, &params.ClassInstallHeader, c.size));
        EXPECT_EQ(GetLastError(), c.error);
    }

    // Removed from one hardware profile only: the device stays.
    SP_REMOVEDEVICE_PARAMS profile = RemoveParams(DI_REMOVEDEVICE_CONFIGSPECIFIC);
    EXPECT_TRUE(SetupDiSetClassInstallParamsA(set, &bridge, &profile.ClassInstallHeader, sizeof profile));
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &bridge));
    EXPECT_NE(M().devices.Find(bridge.DevInst), nullptr);

    SP_REMOVEDEVICE_PARAMS global = RemoveParams(DI_REMOVEDEVICE_GLOBAL);
    EXPECT_TRUE(SetupDiSetClassInstallParamsA(set, &i2c, &global.ClassInstallHeader, sizeof global));
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &i2c));
    // A global removal records the instance ID among the removed devices, and the machine no
    // longer finds it.
    EXPECT_EQ(M().devices.removed, std::vector<std::string>{"ROOT\\LEGACY_I2C\\0000"});
    EXPECT_EQ(M().devices.FindById("ROOT\\LEGACY_I2C\\0000"), nullptr);

    // The element stays in the list, so the indices after it do not move; the device behind it is gone.
    EXPECT_EQ(At(set, 2).DevInst, bridge.DevInst);
    DWORD error = kPoison;
    EXPECT_EQ(Description(set, &i2c, &error), "");
    // The element stays but points at nothing, so a property read fails with
    // ERROR_NO_SUCH_DEVINST.
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));
    SetLastError(kPoison);
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, set, &i2c));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));

    // A new list no longer holds it.
    HDEVINFO after = AllPresent();
    SP_DEVINFO_DATA first = At(after, 0);
    // Index 0 of a new list is no longer the I2C device.
    EXPECT_NE(first.DevInst, i2c.DevInst);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(after));

    // A refusing class installer changes nothing.
    M().FailCall("SetupDiCallClassInstaller", ERROR_ACCESS_DENIED, "PCI\\");
    SetLastError(kPoison);
    // Setting the parameters is a separate call and still succeeds; only the installer call is
    // refused.
    EXPECT_TRUE(SetupDiSetClassInstallParamsA(set, &bridge, &global.ClassInstallHeader, sizeof global));
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, set, &bridge));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_NE(M().devices.Find(bridge.DevInst), nullptr);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(M().OpenHandleCount(), 0u);
    // Destroying the last list leaves no handle and no device set behind.
    EXPECT_TRUE(M().devices.sets.empty());
}

TEST_F(WinsimDevicesTest, InstanceIdsFromTheConfigurationManager)
{
    HDEVINFO set = AllPresent();
    SP_DEVINFO_DATA i2c = At(set, 0);
    char id[MAX_DEVICE_ID_LEN];
    EXPECT_EQ(CM_Get_Device_ID_ExA(i2c.DevInst, id, sizeof id, 0, nullptr), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_STREQ(id, "ROOT\\LEGACY_I2C\\0000");
    char small[8];
    memset(small, 'x', sizeof small);
    // The 20-character ID plus its NUL needs 21 bytes, more than 8, so the call returns
    // CR_BUFFER_SMALL.
    EXPECT_EQ(CM_Get_Device_ID_ExA(i2c.DevInst, small, sizeof small, 0, nullptr),
              static_cast<CONFIGRET>(CR_BUFFER_SMALL));
    EXPECT_EQ(CM_Get_Device_ID_ExA(i2c.DevInst, id, sizeof id, 1, nullptr), static_cast<CONFIGRET>(CR_INVALID_FLAG));
    // 9999 is expected to name no device node of this machine.
    EXPECT_EQ(CM_Get_Device_ID_ExA(9999, id, sizeof id, 0, nullptr), static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(WinsimDevicesTest, SetupApiExportsItsEntryPoints)
{
    HMODULE module = LoadLibraryA("C:\\WINDOWS\\system32\\SETUPAPI.DLL");
    ASSERT_NE(module, nullptr);
    // The export is the very function the test calls directly, compared as function pointers.
    EXPECT_EQ(reinterpret_cast<void (*)()>(GetProcAddress(module, "SetupDiCallClassInstaller")),
              reinterpret_cast<void (*)()>(&SetupDiCallClassInstaller));
    EXPECT_NE(GetProcAddress(module, "CM_Get_Device_ID_ExA"), nullptr);
    // The wide-character list call is not exported, so GetProcAddress returns nullptr.
    EXPECT_EQ(GetProcAddress(module, "SetupDiGetClassDevsW"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(WinsimDevicesTest, ScenarioDevicesList)
{
    // A machine with no devices, so the listing below holds only those read from the text.
    winsim::Reset();
    std::string error;
    // A line is "device", then the instance ID, then a description that may hold spaces or be
    // missing. Lines starting with "#" are skipped, and both CRLF and LF end a line.
    EXPECT_TRUE(winsim::ApplyDeviceList(M(),
                                        "# devices\r\n"
                                        "device ROOT\\LEGACY_I2C\\0000 I2C\r\n"
                                        "device ROOT\\SMBUS\\0000 SMBus controller 2\n"
                                        "device ROOT\\UNKNOWN\\0000\n",
                                        &error))
        << error;
    // One line per device, ID then description, with "(no description)" where there is none.
    EXPECT_EQ(M().devices.Listing(), "ROOT\\LEGACY_I2C\\0000 I2C\n"
                                     "ROOT\\SMBUS\\0000 SMBus controller 2\n"
                                     "ROOT\\UNKNOWN\\0000 (no description)\n");
    EXPECT_FALSE(winsim::ApplyDeviceList(M(), "dev ROOT\\X\\0000 X\n", &error));
    // An unknown keyword fails, and the error names the file and the line number along with the
    // line as read.
    EXPECT_EQ(error, "devices.txt line 1: cannot read \"dev ROOT\\X\\0000 X\"");
    // The first list already added this ID, so adding it again fails.
    EXPECT_FALSE(winsim::ApplyDeviceList(M(), "device ROOT\\LEGACY_I2C\\0000 again\n", &error));
}

}  // namespace
