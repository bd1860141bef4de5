// Libraries loaded at run time and the system's message texts, on the simulated machine.
#include "platform/system_library.h"

#include "sim_fixture.h"

namespace {

class SystemLibraryTest : public SimTest {};

TEST_F(SystemLibraryTest, LoadsFromTheSystemDirectoryOnly)
{
    // The system directory follows windowsDirectory, so the recorded path under D:\WINNT shows the
    // library was sought there and not at a fixed location.
    M().windowsDirectory = "D:\\WINNT";
    HMODULE module = LoadSystemLibrary("KERNEL32.DLL");
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(M().loadedLibraries.size(), 1u);
    EXPECT_EQ(M().loadedLibraries[0], "D:\\WINNT\\system32\\KERNEL32.DLL");

    // GetEntryPoint gives the address typed as GetVersionExA, and the call through it must succeed
    // and report the NT platform.
    auto getVersion = GetEntryPoint<decltype(&GetVersionExA)>(module, "GetVersionExA");
    ASSERT_NE(getVersion, nullptr);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    EXPECT_TRUE(getVersion(&info));
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));

    // Exact, case-sensitive names only.
    SetLastError(0xdeadbeef);
    // The 0xdeadbeef sentinel set just before proves that the failed lookup itself set the error
    // code.
    EXPECT_EQ(GetEntryPoint<decltype(&GetVersionExA)>(module, "getversionexa"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    EXPECT_TRUE(FreeLibrary(module));
    // Freeing the one loaded module must leave no handle open.
    EXPECT_EQ(M().OpenHandleCount(), 0u);

    // A copy of the library anywhere else is not a system library.
    SetLastError(0xdeadbeef);
    // LoadLibraryA with a full path outside the system directory is refused like a missing module.
    EXPECT_EQ(LoadLibraryA("C:\\Tools\\KERNEL32.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(SystemLibraryTest, MissingLibrariesAndEntryPoints)
{
    // The entry is lower-case and the request upper-case, yet the load fails, so module names
    // match regardless of case; an unlisted name fails as well.
    M().missingModules.insert("kernel32.dll");
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadSystemLibrary("KERNEL32.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadSystemLibrary("NOSUCH.DLL"), nullptr);

    M().missingModules.clear();
    // A missing entry point is keyed as "module!name"; the module still loads, but that one lookup
    // fails.
    M().missingEntryPoints.insert("KERNEL32.DLL!GetVersionExA");
    HMODULE module = LoadSystemLibrary("KERNEL32.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "GetVersionExA"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    // The handle was released by the first call, so a second release fails.
    EXPECT_FALSE(FreeLibrary(module));
}

TEST_F(SystemLibraryTest, FormatMessageAllocatesTheSystemText)
{
    struct Case {
        DWORD code;
        // The length counts the trailing CR LF: 17 characters plus 2 give 19 for code 5.
        DWORD result;     // length of the text, 0 when the system has none
        const char* text;
    } cases[] = {
        {5, 19, "Access is denied.\r\n"},
        {1722, 32, "The RPC server is unavailable.\r\n"},
        {0x80041002, 0, nullptr},  // a WMI code: not among the system's texts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The non-null marker shows whether a failing call left the caller's pointer untouched.
        char* text = reinterpret_cast<char*>(0x1);
        SetLastError(0xdeadbeef);
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, c.code,
                                      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0,
                                      nullptr);
        EXPECT_EQ(length, c.result);
        if (c.text) {
            EXPECT_STREQ(text, c.text);
            // With ALLOCATE_BUFFER the caller owns the text, and LocalFree returns null once it is
            // freed.
            EXPECT_EQ(LocalFree(text), nullptr);
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
            EXPECT_EQ(text, reinterpret_cast<char*>(0x1));
        }
        // Each case must leave no local allocation, whether the text was freed or never made.
        EXPECT_TRUE(M().localMemory.empty());
    }
}

}  // namespace
