// The fuzzing entry: a simulated machine whose data, as the program reads it,
// comes from the input, then a whole -l -d -c and -r run on it. Shared by the
// libFuzzer target (tests/fuzz/machine_data_fuzz.cpp, built by bench/fuzz.sh)
// and the test that replays tests/fuzz-corpus/ in the normal suite.
//
// The input is cut at each 0xFF byte into fields, used in this order (missing
// fields stay empty, and an empty field leaves its place as a new machine has it):
//   0 "Version" of the agent layer, raw REG_SZ data (no NUL needed)
//   1 its "XQSPath" (in the key of that version and in the agent layer's key)
//   2 "Root" of the management product
//   3 "ProgramFilesDir", 4 "Common Programs"
//   5 UpperFilters of the keyboard class, 6 DependOnService of winmgmt,
//   7 "Autorecover MOFs": raw REG_MULTI_SZ data, terminated or not
//   8 names of Uninstall subkeys, cut at '|'; 9 their DisplayName data, cut at '|'
//   10 file names in the agent layer's default directory, cut at '|'; a name
//      holding '\' makes directories on the way
//   11 WMI: class names of root\QVXHW, cut at '|'; 12 their provider qualifiers
//   13 WMI: names of event filters, consumers and providers of root\cimv2, cut at '|'
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "output/log.h"
#include "winsim/machine.h"

namespace fuzz {

inline std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

inline std::vector<BYTE> Bytes(const std::string& text)
{
    return std::vector<BYTE>(text.begin(), text.end());
}

inline void ArrangeMachine(const uint8_t* data, size_t size)
{
    winsim::Reset();
    g_logSettings = LogSettings();
    winsim::Machine& m = winsim::Current();
    std::vector<std::string> field = Split(std::string(reinterpret_cast<const char*>(data), size), '\xff');
    field.resize(14);
    auto setRaw = [&](const char* key, const char* name, DWORD type, const std::string& value) {
        if (!value.empty())
            m.registry.SetValue(std::string("HKLM\\") + key, name, type, Bytes(value));
    };
    const std::string version = field[0].empty() ? "4.20" : field[0];
    setRaw("SOFTWARE\\Qarvex\\XQS", "Version", REG_SZ, version);
    setRaw(("SOFTWARE\\Qarvex\\XQS\\" + version).c_str(), "XQSPath", REG_SZ, field[1]);
    setRaw("SOFTWARE\\Qarvex\\XQS", "XQSPath", REG_SZ, field[1]);
    setRaw("SOFTWARE\\Brenmoor\\Pelliton\\CurrentVersion", "Root", REG_SZ, field[2]);
    setRaw("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", REG_SZ, field[3]);
    setRaw("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Common Programs", REG_SZ,
           field[4]);
    setRaw("SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96B-E325-11CE-BFC1-08002BE10318}", "UpperFilters",
           REG_MULTI_SZ, field[5]);
    setRaw("SYSTEM\\CurrentControlSet\\Services\\winmgmt", "DependOnService", REG_MULTI_SZ, field[6]);
    setRaw("SOFTWARE\\Microsoft\\WBEM\\CIMOM", "Autorecover MOFs", REG_MULTI_SZ, field[7]);

    std::vector<std::string> products = Split(field[8], '|');
    std::vector<std::string> displayNames = Split(field[9], '|');
    for (size_t i = 0; i < products.size() && !field[8].empty(); i++) {
        // A name the registry cannot hold (empty, or a path) is left out, as it could not exist.
        if (products[i].empty() || products[i].find('\\') != std::string::npos || products[i].size() > 255)
            continue;
        std::string key = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + products[i];
        m.registry.Create(key);
        if (i < displayNames.size())
            m.registry.SetValue(key, "DisplayName", REG_SZ, Bytes(displayNames[i]));
    }

    std::string programFiles = m.registry.GetString(
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
    m.files.AddDirectory("C:\\Program Files\\XQS");
    if (!field[10].empty()) {
        for (const std::string& name : Split(field[10], '|')) {
            if (!name.empty() && name.size() < 200)
                m.files.AddFile("C:\\Program Files\\XQS\\" + name, "data");
        }
    }
    m.files.AddFile("C:\\Keep\\keep.txt", "must stay");

    if (!field[11].empty()) {
        m.com.AddNamespace("root\\QVXHW");
        std::vector<std::string> providers = Split(field[12], '|');
        std::vector<std::string> names = Split(field[11], '|');
        for (size_t i = 0; i < names.size(); i++) {
            winsim::WmiClass& added = m.com.AddClass("root\\QVXHW", names[i], i > 0 && i % 3 == 0 ? names[i - 1] : "");
            if (i < providers.size())
                added.qualifiers["provider"].value = winsim::WmiValue::Of(providers[i]);
        }
    }
    if (!field[13].empty()) {
        for (const std::string& name : Split(field[13], '|')) {
            m.com.AddInstance("root\\cimv2", "__EventFilter.Name=\"" + name + "\"").properties["Name"] =
                winsim::WmiValue::Of(name);
            m.com.AddInstance("root\\cimv2", "__Win32Provider.Name=\"" + name + "\"").properties["Name"] =
                winsim::WmiValue::Of(name);
            m.com.AddInstance("root\\cimv2", "__FilterToConsumerBinding.Filter=\"" + name + "\"")
                .properties["Filter"] = winsim::WmiValue::RefTo("__EventFilter.Name=\"" + name + "\"");
        }
    }
}

// Arranges the machine from the input and runs the program on it; what must hold
// after any input is checked by the caller (a crash or a sanitizer report is the
// finding itself).
inline int RunOnMachineData(const uint8_t* data, size_t size)
{
    ArrangeMachine(data, size);
    std::vector<std::string> args = {"Pellsweep.exe", "-l", "C:\\fuzz.log", "-d", "-c", "-r"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    return RunCommandLine(static_cast<int>(args.size()), argv.data());
}

}  // namespace fuzz
