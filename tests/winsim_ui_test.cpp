// The simulated user interface: a message box is recorded and never blocks.
#include "winsim_fixture.h"

namespace {

class WinsimUi : public WinsimTest {};

TEST_F(WinsimUi, MessageBoxIsRecordedAndAnsweredOk)
{
    // Text, caption, type and a null owner are all recorded in call order, and the simulated box
    // always answers IDOK.
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, "Run as administrator.", "Pellsweep", MB_OK | MB_ICONERROR));
    // Null text and caption are accepted; the null text is recorded as an empty string.
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, nullptr, nullptr, MB_OK));
    // ASSERT stops the test here so the indexing below never reads past the end.
    ASSERT_EQ(2u, M().messageBoxes.size());
    EXPECT_EQ("Run as administrator.", M().messageBoxes[0].text);
    EXPECT_EQ("Pellsweep", M().messageBoxes[0].caption);
    EXPECT_EQ(UINT(MB_OK | MB_ICONERROR), M().messageBoxes[0].type);
    EXPECT_EQ(nullptr, M().messageBoxes[0].owner);
    EXPECT_EQ("", M().messageBoxes[1].text);
    EXPECT_TRUE(M().console.empty()) << "a message box prints nothing";
}

}  // namespace
