// The fixture of the winsim conformance tests, one file per suite
// (winsim_registry_test.cpp, winsim_files_test.cpp...).
// Every call starts with a poisoned last error and poisoned out-parameters, so a
// row also shows what the call must leave alone.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "test_support.h"
#include "winsim/machine.h"

using Names = std::vector<std::string>;

constexpr DWORD kPoison = 0xdeadbeef;
constexpr BYTE kFill = 0xcc;
HKEY const kPoisonKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x5a5a5a50));

class WinsimTest : public ::testing::Test {
protected:
    void SetUp() override { winsim::Reset(); }
    winsim::Machine& M() { return winsim::Current(); }

    // Opens a key below HKEY_LOCAL_MACHINE through the API, failing the test when it cannot.
    HKEY Open(const char* subKey, HKEY root = HKEY_LOCAL_MACHINE)
    {
        HKEY key = kPoisonKey;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(root, subKey, 0, KEY_ALL_ACCESS, &key)) << subKey;
        return key;
    }

    struct Value {
        LSTATUS code = 0;
        DWORD type = kPoison;
        Bytes data;
    };
    // One value read through RegQueryValueExA with a generous buffer.
    Value Query(HKEY key, const char* name)
    {
        Value value;
        BYTE buffer[512];
        DWORD size = sizeof buffer;
        value.code = RegQueryValueExA(key, name, nullptr, &value.type, buffer, &size);
        if (value.code == ERROR_SUCCESS)
            value.data.assign(buffer, buffer + size);
        return value;
    }

    // Every name a find handle yields, first to last, and the error that ended the listing.
    Names List(const char* pattern, DWORD* endError)
    {
        Names names;
        WIN32_FIND_DATAA data;
        memset(&data, kFill, sizeof data);
        SetLastError(kPoison);
        HANDLE find = FindFirstFileA(pattern, &data);
        if (find == INVALID_HANDLE_VALUE) {
            *endError = GetLastError();
            EXPECT_EQ(kFill, static_cast<BYTE>(data.cFileName[0])) << "a failed search wrote its output";
            return names;
        }
        do {
            names.push_back(data.cFileName);
            memset(&data, kFill, sizeof data);
            SetLastError(kPoison);
        } while (FindNextFileA(find, &data));
        *endError = GetLastError();
        EXPECT_EQ(kFill, static_cast<BYTE>(data.cFileName[0])) << "the end of a search wrote its output";
        EXPECT_TRUE(FindClose(find));
        return names;
    }
};
