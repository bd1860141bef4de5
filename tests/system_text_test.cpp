// The system's texts for error codes: one formatter for the debug log, the run
// report and the WMI run log, which keeps a text's inserts as they stand.
#include <gtest/gtest.h>

#include <cstring>

#include "output/system_text.h"
#include "platform/text_sizes.h"
#include "wmi_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const DWORD kBadExeFormat = 193;
const char* const kBadExeText = "%1 is not a valid Win32 application.\r\n";

class SystemTextTest : public WmiSimTest {};

// winsim formats a text with inserts as Windows does: without IGNORE_INSERTS and
// without arguments the call fails; an argument array fills the inserts.
TEST_F(SystemTextTest, InsertsAreHonouredUnlessIgnored)
{
    char* text = nullptr;
    const DWORD base = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER;
    EXPECT_EQ(FormatMessageA(base, nullptr, kBadExeFormat, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(text, nullptr);

    const char* arguments[] = {"C:\\tool.exe"};
    DWORD length = FormatMessageA(base | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, kBadExeFormat, 0,
                                  reinterpret_cast<LPSTR>(&text), 0, reinterpret_cast<va_list*>(arguments));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, length), "C:\\tool.exe is not a valid Win32 application.\r\n");
    LocalFree(text);

    text = nullptr;
    length = FormatMessageA(base | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, kBadExeFormat, 0,
                            reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, length), kBadExeText);
    LocalFree(text);
}

TEST_F(SystemTextTest, TheTextAsTheSystemWordsItEmptyWhenThereIsNoneCutToTheBuffer)
{
    char text[kMessageSize];
    memset(text, 'x', sizeof text);
    GetErrorText(kBadExeFormat, text);
    EXPECT_STREQ(text, kBadExeText);
    GetErrorText(0x80041002, text);
    EXPECT_STREQ(text, "");
    M().messageTexts[0x80070099] = std::string(600, 'y');
    GetErrorText(0x80070099, text);
    EXPECT_EQ(std::string(text), std::string(kMessageSize - 1, 'y'));
    EXPECT_TRUE(M().localMemory.empty());
}

// Each place that quotes a system text keeps its inserts as they stand.
TEST_F(SystemTextTest, EveryMessageQuotesATextWithInsertsAsItStands)
{
    // The WMI run log, after a failing call.
    M().messageTexts[0x80041099] = "Provider %1 failed.\r\n";
    {
        WmiRunLog log(true);
        log.Write("Deleted class ", "X", static_cast<HRESULT>(0x80041099));
    }
    EXPECT_EQ(CrLfLines(M().files.Content(kRunLogPath)),
              (Lines{"Deleted class X", "Error (80041099): Provider %1 failed.\r", ""}));

    // The debug log and the run report, for a value that could not be deleted.
    winsim::Reset();
    const char* const shared = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
    M().registry.SetDword(shared, "C:\\Tools\\Kzdproc.dll", 1);
    M().FailCall("RegDeleteValueW", kBadExeFormat, "C:\\Tools\\Kzdproc.dll");
    M().registry.SetString("HKLM\\SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents", "1", "x");
    M().FailCall("RegEnumValueW", kBadExeFormat, "ExtensionAgents", 1);
    ASSERT_EQ(Run({"-j", "C:\\run.jsonl", "-l", kTestLog, "-d", "-c"}), 0);
    EXPECT_TRUE(HasLine(LogMessages(), "RegEnumValue pass 1 in EnumRegKeyValues failed with return: 193 - " +
                                           std::string(kBadExeText)));
    EXPECT_NE(M().files.Content("C:\\run.jsonl").find("\"error\":\"%1 is not a valid Win32 application.\""),
              std::string::npos);
}

}  // namespace
