// "Lies below" for paths: whole components only, one test for every caller.
#include <gtest/gtest.h>

#include "platform/change.h"
#include "platform/full_path.h"
#include "record/change_record.h"
#include "sim_fixture.h"

namespace {

TEST(FullPathTest, IsSameOrBelowComparesWholeComponents)
{
    struct Case {
        const char* path;
        const char* folder;
        bool expected;
    } cases[] = {
        {"C:\\A", "C:\\A", true},
        {"C:\\A\\B", "C:\\A", true},
        {"C:\\AB", "C:\\A", false},
        {"C:\\A", "C:\\AB", false},
        {"C:\\A", "C:\\A\\B", false},
        {"C:\\A\\B", "C:\\", true},
        {"D:\\A", "C:\\", false},
        {"C:\\A", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.folder);
        EXPECT_EQ(IsSameOrBelow(WidenName(c.path), WidenName(c.folder)), c.expected);
    }
}

class RecordPlaceTest : public SimTest {};

// The bundle's directory and what lies below it are its own; a sibling whose name
// merely begins like it is not, and the folders above it hold it.
TEST_F(RecordPlaceTest, TheBundleDirectoryHoldsOnlyWhatLiesBelowIt)
{
    const unsigned kBoth = change::kInRecordDirectory | change::kHoldsRecord;
    struct Case {
        const char* path;
        unsigned places;
    } cases[] = {
        {"C:\\WORK\\UNDO", change::kInRecordDirectory},
        {"C:\\WORK\\UNDO\\FILES", change::kInRecordDirectory},
        {"C:\\WORK\\UNDO2", 0},
        {"C:\\WORK\\UND", 0},
        {"C:\\WORK", change::kHoldsRecord},
        {"C:\\", change::kHoldsRecord},
        {"C:\\WORKS", 0},
    };
    M().files.AddDirectory("C:\\Work");
    winsim::ProgramOnDisk program(M());
    ASSERT_TRUE(StartUndoBundle("C:\\Work\\Undo"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(change::RunRecordPlace(WidenName(c.path)) & kBoth, c.places);
    }
    FinishChangeRecord();
}

}  // namespace
