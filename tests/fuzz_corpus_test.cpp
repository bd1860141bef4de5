// Replays every input kept in tests/fuzz-corpus/ (the seeds and what the fuzzer
// found, see bench/fuzz.sh) through the fuzzing entry: each run ends with exit
// status 0 and leaves the system's own folders; under the sanitizer build of the
// test command, also without a sanitizer report.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "fuzz/machine_data.h"

namespace {

std::vector<std::string> CorpusFiles()
{
    std::string directory = std::string(PELLSWEEP_SOURCE_DIR) + "/tests/fuzz-corpus";
    std::vector<std::string> files;
    if (DIR* listing = opendir(directory.c_str())) {
        while (dirent* entry = readdir(listing)) {
            if (entry->d_name[0] != '.')
                files.push_back(directory + "/" + entry->d_name);
        }
        closedir(listing);
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzCorpusTest, EveryKeptInputRunsToItsEnd)
{
    std::vector<std::string> files = CorpusFiles();
    ASSERT_FALSE(files.empty()) << "tests/fuzz-corpus is empty";
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string input = bytes.str();
        EXPECT_EQ(fuzz::RunOnMachineData(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
        EXPECT_TRUE(winsim::Current().files.Exists("C:\\WINDOWS\\system32"));
        EXPECT_TRUE(winsim::Current().files.Exists("C:\\Program Files"));
        // Libraries stay loaded by design; every other handle is closed.
        winsim::Machine& m = winsim::Current();
        EXPECT_EQ(m.OpenHandleCount() - m.OpenHandleCount(winsim::Handle::Module), 0u);
    }
}

}  // namespace
