// The undo bundle's own .reg files read back, for its restore: the keys and values
// reg_file_writer wrote, every name and byte as it was written.
#pragma once

#include <string>
#include <vector>

#include "platform/names.h"
#include "platform/win32.h"

struct RegFileValue {
    NameText name;        // empty for the default value
    bool deleted = false;  // "=-": the value was not there
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct RegFileKey {
    NameText path;  // "HKEY_LOCAL_MACHINE\..." as written between the brackets
    std::vector<RegFileValue> values;
};

// The keys of a version 5 file (UTF-16LE with its byte-order mark) in the order written;
// false when a line is none that the writer makes.
bool ReadRegFile(const std::string& bytes, std::vector<RegFileKey>* keys);
