/*
 * Tests RemoveInstallDirectories and the registry readers behind it on the simulated machine. Most
 * tests seed the suite's default layout and look-alike directories, set registry values, run the
 * step inside RunLogged, then check which files survive and which lines reached the application
 * log, the full log and the console. An install path read from the registry is used only when it
 * names an existing directory on a drive that is neither a system folder nor a link, and it is
 * shown in its long form; otherwise the default below ProgramFilesDir is used. A missing system
 * location ends the step before anything is removed.
 */
#include <gtest/gtest.h>

#include "files/install_locations.h"
#include "output/text.h"
#include "sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kShellFolders =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char* const kCurrentVersion = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
// The Common Programs value the simulated machine holds unless a test changes it;
// SystemFoldersGiveTheDriveWithItsBackslash reads it back unchanged.
const char* const kStartMenu = "C:\\Documents and Settings\\All Users\\Start Menu\\Programs";
const char* const kXqsFallback =
    "Could not find the XQS path in the registry. Assuming path is SYS_DRIVE\\Program Files\\XQS";
const char* const kPellitonFallback =
    "Could not find the Pelliton path in the registry. Assuming path is SYS_DRIVE\\Program Files\\Pelliton";

// The suite's directories at their default places, and look-alikes beside them.
void SeedDefaultLayout(winsim::Machine& m, const std::string& programFiles = "C:\\Program Files",
                       const std::string& drive = "C:\\")
{
    // The read-only and hidden attributes show that such files do not stop a directory's removal.
    // The drive parameter puts LOGS at the root of the drive that ProgramFilesDir names, which is
    // where the step looks for it.
    m.files.AddFile(programFiles + "\\XQS\\bin\\agent.exe", "", FILE_ATTRIBUTE_READONLY);
    m.files.AddFile(programFiles + "\\XQS\\agent.ini", "", FILE_ATTRIBUTE_HIDDEN);
    m.files.AddFile(programFiles + "\\Pelliton\\console.exe");
    m.files.AddFile(drive + "LOGS\\agent.log");
    m.files.AddFile(programFiles + "\\Brenmoor\\Deskreach\\remote.exe");
    m.files.AddFile(std::string(kStartMenu) + "\\Pelliton\\Console.lnk");
    m.files.AddFile(std::string(kStartMenu) + "\\Pelliton Agent\\Agent.lnk");
    m.files.AddFile(std::string(kStartMenu) + "\\XQ Services\\Services.lnk");
    // Look-alikes that must survive.
    m.files.AddFile(programFiles + "\\XQS2\\keep.txt");
    m.files.AddFile(programFiles + "\\Brenmoor\\Other\\keep.txt");
    m.files.AddFile(std::string(kStartMenu) + "\\Pelliton Tools\\keep.lnk");
    m.files.AddFile(drive + "LOGS2\\keep.log");
}

// Listed in the order their removal must appear on the console; the first test checks this with
// is_sorted over the positions found.
const Lines kSuiteDirectories = {
    "C:\\Program Files\\XQS",
    "C:\\Program Files\\Pelliton",
    "C:\\LOGS",
    "C:\\Program Files\\Brenmoor\\Deskreach",
    std::string(kStartMenu) + "\\Pelliton",
    std::string(kStartMenu) + "\\Pelliton Agent",
    std::string(kStartMenu) + "\\XQ Services",
};
// Each shares the start of a name with a suite directory, so only a comparison of whole path
// components leaves it in place.
const Lines kLookAlikes = {
    "C:\\Program Files\\XQS2\\keep.txt",
    "C:\\Program Files\\Brenmoor\\Other\\keep.txt",
    std::string(kStartMenu) + "\\Pelliton Tools\\keep.lnk",
    "C:\\LOGS2\\keep.log",
};

class InstallLocationsTest : public SimTest {};

TEST_F(InstallLocationsTest, WithoutTheSuiteKeysTheDefaultsAreRemoved)
{
    LoggedRun run = RunLogged([] {
        SeedDefaultLayout(winsim::Current());
        RemoveInstallDirectories();
    });
    for (const std::string& dir : kSuiteDirectories)
        EXPECT_FALSE(M().files.Exists(dir)) << dir;
    for (const std::string& file : kLookAlikes)
        EXPECT_TRUE(M().files.Exists(file)) << file;
    EXPECT_TRUE(HasLine(run.app, kXqsFallback));
    EXPECT_TRUE(HasLine(run.app, kPellitonFallback));
    EXPECT_FALSE(HasLine(run.app, "Failed to open XQS Registry Key"));
    // The failed key open is a debug-only line: it is in the full log but not in the application
    // log.
    EXPECT_TRUE(HasLine(run.all, "Failed to open XQS Registry Key"));
    // Removal order: the two install directories, the log directory, the remote-control one, the Start menu.
    std::vector<size_t> positions;
    for (const std::string& dir : kSuiteDirectories) {
        // find gives the first mention of each directory, so sorted positions mean the console
        // announced them in kSuiteDirectories order.
        size_t at = run.console.find("Removing the contents of directory " + dir);
        ASSERT_NE(at, std::string::npos) << dir;
        positions.push_back(at);
    }
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

TEST_F(InstallLocationsTest, RecordedInstallDirectoriesAreUsed)
{
    LoggedRun run = RunLogged([] {
        winsim::Machine& m = winsim::Current();
        SeedDefaultLayout(m);
        m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS", "Version", "4.20");
        m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.20", "XQSPath", "D:\\Agents\\XQS");
        m.registry.SetString("HKLM\\SOFTWARE\\Brenmoor\\Pelliton\\CurrentVersion", "Root", "E:\\Pelliton");
        m.files.AddFile("D:\\Agents\\XQS\\agent.exe");
        m.files.AddFile("E:\\Pelliton\\console.exe");
        RemoveInstallDirectories();
    });
    // Only the recorded directory goes; its parent D:\Agents stays.
    EXPECT_FALSE(M().files.Exists("D:\\Agents\\XQS"));
    EXPECT_TRUE(M().files.Exists("D:\\Agents"));
    EXPECT_FALSE(M().files.Exists("E:\\Pelliton"));
    // The default places are not touched when the registry names others.
    EXPECT_TRUE(M().files.Exists("C:\\Program Files\\XQS\\bin\\agent.exe"));
    EXPECT_TRUE(M().files.Exists("C:\\Program Files\\Pelliton\\console.exe"));
    EXPECT_FALSE(HasLine(run.all, kXqsFallback));
    EXPECT_FALSE(HasLine(run.all, kPellitonFallback));
    EXPECT_FALSE(HasLine(run.all, "Failed to get XQS path from registry"));
}

TEST_F(InstallLocationsTest, ProgramFilesOnAnotherDriveMovesEveryDefault)
{
    LoggedRun run = RunLogged([] {
        winsim::Machine& m = winsim::Current();
        // With ProgramFilesDir on D:, every default moves there, LOGS included at the root of D:,
        // while C:\LOGS is not touched.
        m.registry.SetString(kCurrentVersion, "ProgramFilesDir", "D:\\Program Files");
        SeedDefaultLayout(m, "D:\\Program Files", "D:\\");
        m.files.AddFile("C:\\LOGS\\other.log");
        RemoveInstallDirectories();
    });
    for (const char* dir : {"D:\\Program Files\\XQS", "D:\\Program Files\\Pelliton", "D:\\LOGS",
                            "D:\\Program Files\\Brenmoor\\Deskreach"})
        EXPECT_FALSE(M().files.Exists(dir)) << dir;
    EXPECT_TRUE(M().files.Exists("C:\\LOGS\\other.log"));
    EXPECT_TRUE(M().files.Exists("D:\\Program Files\\XQS2\\keep.txt"));
    EXPECT_TRUE(HasLine(run.app, kXqsFallback));  // the text names SYS_DRIVE whatever the drive
}

// The full log must equal the listed lines exactly, and nothing may reach the application log or
// the console, nor may any file go. Deleting CurrentVersion also deletes Shell Folders below it,
// so both failures are logged, Shell Folders first; a relative ProgramFilesDir counts as missing.
TEST_F(InstallLocationsTest, MissingSystemLocationEndsTheStepBeforeAnyRemoval)
{
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        Lines debug;
    } cases[] = {
        {"no Common Programs",
         [](winsim::Machine& m) { m.registry.Find(kShellFolders)->values.clear(); },
         {"Failed to get Common Programs path from registry"}},
        {"no Shell Folders key", [](winsim::Machine& m) { m.registry.Delete(kShellFolders); },
         {"Failed to open Shell Folders Registry Key"}},
        {"no ProgramFilesDir",
         [](winsim::Machine& m) {
             m.registry.Find(kCurrentVersion)->values.clear();
         },
         {"Failed to get Program Files path from registry"}},
        {"no CurrentVersion key",
         [](winsim::Machine& m) { m.registry.Delete(kCurrentVersion); },
         {"Failed to open Shell Folders Registry Key",
          "Failed to open Current Version Registry Key for Program Files Valuename"}},
        {"relative ProgramFilesDir",
         [](winsim::Machine& m) { m.registry.SetString(kCurrentVersion, "ProgramFilesDir", "Program Files"); },
         {"Failed to get Program Files path from registry"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoggedRun run = RunLogged([&] {
            SeedDefaultLayout(winsim::Current());
            c.arrange(winsim::Current());
            RemoveInstallDirectories();
        });
        EXPECT_EQ(run.app, Lines{});
        EXPECT_EQ(run.all, c.debug);
        EXPECT_EQ(run.console, "");
        EXPECT_TRUE(M().files.Exists("C:\\Program Files\\XQS\\bin\\agent.exe"));
        EXPECT_TRUE(M().files.Exists("C:\\LOGS\\agent.log"));
    }
}

// "4.200" has five characters, one more than a version may hold, so the version read fails and
// leaves it empty; the path sought under that empty version is not found, so the default
// C:\Program Files\XQS is removed while D:\Agents\XQS, named only under "4.200", stays.
TEST_F(InstallLocationsTest, OverlongVersionFallsBackThroughTheEmptyVersionKey)
{
    LoggedRun run = RunLogged([] {
        winsim::Machine& m = winsim::Current();
        SeedDefaultLayout(m);
        m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS", "Version", "4.200");
        m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.200", "XQSPath", "D:\\Agents\\XQS");
        m.files.AddFile("D:\\Agents\\XQS\\agent.exe");
        RemoveInstallDirectories();
    });
    Lines expectedStart = {"Failed to get XQS version from registry", "Failed to get XQS path from registry",
                           kXqsFallback};
    ASSERT_GE(run.all.size(), expectedStart.size());
    // Those three lines must come first and in this order.
    EXPECT_EQ(Lines(run.all.begin(), run.all.begin() + 3), expectedStart);
    EXPECT_TRUE(M().files.Exists("D:\\Agents\\XQS\\agent.exe"));
    EXPECT_FALSE(M().files.Exists("C:\\Program Files\\XQS"));
}

// Empty values, bare drive and root forms, relative and driveless paths, ".." paths that climb to
// the root, and a UNC share are all refused with the same reason. The default is removed in their
// place, and the rest of the drive stays.
TEST_F(InstallLocationsTest, UnsafeRecordedPathsAreIgnoredForTheDefault)
{
    // Each would otherwise have the whole tree below a drive root emptied.
    for (const char* value : {"", "C:\\", "C:", "C:\\\\", "Program Files\\XQS", "\\XQS",
                              "C:\\Program Files\\..", "C:\\Program Files\\XQS\\..\\..", "\\\\server\\share"}) {
        SCOPED_TRACE(value);
        LoggedRun run = RunLogged([&] {
            winsim::Machine& m = winsim::Current();
            SeedDefaultLayout(m);
            m.files.AddFile("C:\\boot.ini");
            m.files.AddFile("C:\\Program Files\\Other\\keep.exe");
            m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS", "Version", "4.20");
            m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.20", "XQSPath", value);
            RemoveInstallDirectories();
        });
        EXPECT_TRUE(M().files.Exists("C:\\boot.ini"));
        EXPECT_TRUE(M().files.Exists("C:\\Program Files\\Other\\keep.exe"));
        EXPECT_TRUE(M().files.Exists("C:\\WINDOWS\\system32\\drivers"));
        EXPECT_FALSE(M().files.Exists("C:\\Program Files\\XQS"));
        EXPECT_TRUE(HasLine(run.app, kXqsFallback));
        EXPECT_TRUE(HasLine(run.all, std::string("Ignoring the install path ") + value +
                                     ": it does not name a directory on a drive"));
    }
}

// A path recorded in the registry is checked in its full, long form: no system
// folder, nothing above one, nothing inside the Windows directory, no link, and
// only an existing directory.
TEST_F(InstallLocationsTest, SystemFoldersLinksAndFilesAreNeverInstallDirectories)
{
    const char* const systemFolder = "it is a system folder or holds one";
    const char* const notDirectory = "it is not an existing directory";
    struct Case {
        const char* value;
        const char* reason;
    } cases[] = {
        {"C:\\WINDOWS", systemFolder},
        {"c:\\windows.", systemFolder},
        {"C:\\WINDOWS\\system32\\drivers", systemFolder},
        {"C:\\WINDOWS\\Temp", systemFolder},
        {"C:\\Program Files", systemFolder},
        {"C:\\PROGRA~1", systemFolder},
        {"C:\\Program Files (x86)", systemFolder},
        {"C:\\Documents and Settings", systemFolder},
        {"C:\\DOCUME~1\\All Users", systemFolder},
        {"C:\\Documents and Settings\\Default User ", systemFolder},
        {"C:\\Documents and Settings\\All Users\\Start Menu", systemFolder},
        {"C:\\Documents and Settings\\All Users\\Start Menu\\Programs", systemFolder},
        {"C:\\Apps\\ro.txt", notDirectory},
        {"C:\\Apps\\Missing", notDirectory},
        {"C:\\Apps\\Link", "it is a link to another place"},
        // The system drops the trailing space and dot: both name the root of a whole data drive.
        {"D:\\ ", systemFolder},
        {"D:\\. ", systemFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        LoggedRun run = RunLogged([&] {
            winsim::Machine& m = winsim::Current();
            SeedDefaultLayout(m);
            // Adds a second Program Files folder, so "C:\Program Files (x86)" is refused as a
            // system folder although it is not ProgramFilesDir.
            m.registry.SetString(kCurrentVersion, "ProgramFilesDir (x86)", "C:\\Program Files (x86)");
            const char* profileList = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
            // The profiles directory is stored as REG_EXPAND_SZ with %SystemDrive%, so it has to
            // be expanded before it can match. The all-users and default-user names are relative
            // and sit below it, which is how "C:\DOCUME~1\All Users" and the trailing-space
            // "Default User " are recognised.
            m.registry.SetString(profileList, "ProfilesDirectory", "%SystemDrive%\\Documents and Settings",
                                 REG_EXPAND_SZ);
            m.registry.SetString(profileList, "AllUsersProfile", "All Users");
            m.registry.SetString(profileList, "DefaultUserProfile", "Default User");
            m.files.AddFile("C:\\WINDOWS\\Temp\\keep.tmp");
            m.files.AddFile("C:\\WINDOWS\\system32\\drivers\\keep.sys");
            m.files.AddFile("C:\\Program Files (x86)\\Other\\keep.exe");
            m.files.AddFile("C:\\Documents and Settings\\Default User\\keep.dat");
            m.files.AddFile("C:\\Documents and Settings\\All Users\\keep.dat");
            // A read-only file is refused as not a directory; its attribute is read-only again
            // afterwards, so nothing was done to it.
            m.files.AddFile("C:\\Apps\\ro.txt", "", FILE_ATTRIBUTE_READONLY);
            m.files.AddFile("C:\\Important\\keep.txt");
            // The link is refused, not followed: both the link itself and the file in its target
            // survive.
            m.files.AddLink("C:\\Apps\\Link", "C:\\Important");
            m.files.AddFile("D:\\Data\\keep.dat");
            m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS", "Version", "4.20");
            m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.20", "XQSPath", c.value);
            RemoveInstallDirectories();
        });
        for (const char* kept : {"C:\\WINDOWS\\Temp\\keep.tmp", "C:\\WINDOWS\\system32\\drivers\\keep.sys",
                                 "C:\\Program Files\\XQS2\\keep.txt", "C:\\Program Files (x86)\\Other\\keep.exe",
                                 "C:\\Documents and Settings\\Default User\\keep.dat",
                                 "C:\\Documents and Settings\\All Users\\keep.dat", "C:\\Important\\keep.txt",
                                 "C:\\Apps\\Link", "D:\\Data\\keep.dat"})
            EXPECT_TRUE(M().files.Exists(kept)) << kept;
        EXPECT_EQ(M().files.Attributes("C:\\Apps\\ro.txt"), DWORD(FILE_ATTRIBUTE_READONLY));
        EXPECT_FALSE(M().files.Exists("C:\\Program Files\\XQS")) << "the default is used instead";
        EXPECT_TRUE(HasLine(run.app, kXqsFallback));
        EXPECT_TRUE(HasLine(run.all, std::string("Ignoring the install path ") + c.value + ": " + c.reason));
    }
}

// Names that only begin like a system folder are ordinary directories: a check
// that compared prefixes alone would refuse them.
TEST_F(InstallLocationsTest, NamesThatOnlyBeginLikeASystemFolderAreInstallDirectories)
{
    // Each value begins like a system folder name but differs in a whole component, so it is
    // accepted and removed in place of the default, and the default directory stays.
    for (const char* value : {"C:\\WINDOWS2\\XQS", "C:\\Program", "C:\\Documents", "C:\\Program Files2"}) {
        SCOPED_TRACE(value);
        LoggedRun run = RunLogged([&] {
            winsim::Machine& m = winsim::Current();
            SeedDefaultLayout(m);
            const char* profileList = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
            // ProfilesDirectory is stored plain here, and "C:\Documents" must still be told apart
            // from it by component.
            m.registry.SetString(profileList, "ProfilesDirectory", "C:\\Documents and Settings");
            m.files.AddFile(std::string(value) + "\\agent.exe");
            m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS", "Version", "4.20");
            m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.20", "XQSPath", value);
            RemoveInstallDirectories();
        });
        EXPECT_FALSE(M().files.Exists(value));
        EXPECT_FALSE(HasLine(run.app, kXqsFallback));
        EXPECT_TRUE(M().files.Exists("C:\\Program Files\\XQS")) << "the default is left alone";
        EXPECT_TRUE(M().files.Exists("C:\\WINDOWS\\system32"));
    }
}

TEST_F(InstallLocationsTest, ShortAndOddSpellingsOfAnInstallDirectoryAreUsedInTheirLongForm)
{
    // The long form expands 8.3 names and gives the stored spelling of a name that may be
    // one; a longer name keeps the case it was written in, as GetLongPathNameW leaves it.
    struct Case {
        const char* value;
        const char* shown;
    } cases[] = {
        {"C:\\PROGRA~1\\XQS", "C:\\Program Files\\XQS"},
        {"c:\\program files\\xqs.", "c:\\program files\\XQS"},
        {"C:\\Program Files\\XQS\\", "C:\\Program Files\\XQS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        LoggedRun run = RunLogged([&] {
            winsim::Machine& m = winsim::Current();
            SeedDefaultLayout(m);
            m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS", "Version", "4.20");
            m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.20", "XQSPath", c.value);
            RemoveInstallDirectories();
        });
        EXPECT_FALSE(M().files.Exists("C:\\Program Files\\XQS"));
        EXPECT_TRUE(M().files.Exists("C:\\Program Files\\XQS2\\keep.txt"));
        EXPECT_FALSE(HasLine(run.app, kXqsFallback));
        // The newline after the shown name makes the match end there, so a line naming C:\Program
        // Files\XQS2 would not satisfy it. The third value's trailing backslash is not shown.
        EXPECT_NE(run.console.find(std::string("Removing the contents of directory ") + c.shown + "\n"),
                  std::string::npos)
            << run.console;
    }
}

// Windows NT 4 has no GetLongPathNameW: the recorded path is then used in its full form.
TEST_F(InstallLocationsTest, WithoutTheLongPathCallTheFullFormIsUsed)
{
    LoggedRun run = RunLogged([&] {
        winsim::Machine& m = winsim::Current();
        // Without this entry point the recorded value is used in its full form; the trailing
        // backslash still names the same directory, and XQS2 survives.
        m.missingEntryPoints.insert("KERNEL32.DLL!GetLongPathNameW");
        SeedDefaultLayout(m);
        m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS", "Version", "4.20");
        m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.20", "XQSPath", "C:\\Program Files\\XQS\\");
        RemoveInstallDirectories();
        // Checked inside the run, so the step must close every handle before it returns, including
        // any the entry-point lookup opened.
        EXPECT_EQ(m.OpenHandleCount(), 0u);
    });
    EXPECT_FALSE(M().files.Exists("C:\\Program Files\\XQS"));
    EXPECT_TRUE(M().files.Exists("C:\\Program Files\\XQS2\\keep.txt"));
    EXPECT_FALSE(HasLine(run.app, kXqsFallback));
}

TEST_F(InstallLocationsTest, InstallPathsAreReadWholeNeverCut)
{
    struct Case {
        const char* label;
        std::vector<BYTE> data;
        int result;
        std::string path;
    } cases[] = {
        {"255 characters", {}, 0, "C:\\" + std::string(252, 'p')},
        {"256 characters", {}, -1, ""},
        {"no NUL stored", {'D', ':', '\\', 'P'}, 0, "D:\\P"},
        // Exactly the buffer's size: with no room for the NUL, the path would be cut.
        {"255 characters, no NUL stored", {}, 0, "C:\\" + std::string(252, 'q')},
        {"256 characters, no NUL stored", {}, -1, ""},
        // Read whole, whatever its length: a directory of 300 characters is used as it is.
        {"300 characters", {}, 0, "C:\\" + std::string(150, 'r') + "\\" + std::string(146, 's')},
    };
    // The data depend on the path strings, so they are filled in after the array is built. Only
    // cases 0 and 1 end in a NUL.
    cases[5].data.assign(cases[5].path.begin(), cases[5].path.end());
    cases[0].data.assign(cases[0].path.begin(), cases[0].path.end());
    cases[0].data.push_back(0);
    std::string longer = "C:\\" + std::string(253, 'p');
    cases[1].data.assign(longer.begin(), longer.end());
    cases[1].data.push_back(0);
    cases[3].data.assign(cases[3].path.begin(), cases[3].path.end());
    // "C:\" plus 252 'p' plus "q" is 256 characters; cut to 255 it would name the directory added
    // for every case, so only a whole read yields -1. Case 1 works the same way: "C:\" plus 253
    // 'p', minus its last 'p', names that same directory.
    std::string exact = "C:\\" + std::string(252, 'p') + "q";
    cases[4].data.assign(exact.begin(), exact.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Reset for each case, because the fixture prepares the machine only once for the whole
        // test.
        winsim::Reset();
        // An install path is used only when it names an existing directory; so is
        // the one that a value cut to 255 characters would name.
        if (!c.path.empty())
            M().files.AddDirectory(c.path);
        M().files.AddDirectory("C:\\" + std::string(252, 'p'));
        M().registry.SetValue("HKLM\\SOFTWARE\\Brenmoor\\Pelliton\\CurrentVersion", "Root", REG_SZ, c.data);
        // Preset to "poison" so a failing read is seen to clear the output: each -1 case expects
        // an empty path. The 300-character case is "C:\" + 150 + "\" + 146 characters and is
        // returned whole.
        NameText path = WidenName("poison");
        EXPECT_EQ(GetPellitonRoot(&path), c.result);
        EXPECT_EQ(ShownName(path), c.path);
        EXPECT_EQ(M().OpenHandleCount(), 0u);
    }
}

// The version names a key: four characters at most, with or without a NUL stored.
TEST_F(InstallLocationsTest, VersionsHoldFourCharactersAtMost)
{
    struct Case {
        std::vector<BYTE> data;
        int result;
        const char* version;
    } cases[] = {
        {{'4', '.', '2', '0', 0}, 0, "4.20"},
        {{'4', '.', '2', '0'}, 0, "4.20"},
        {{'4', '.', '2', '0', '1'}, -1, ""},
        {{'4', '.', '2', '0', '1', 0}, -1, ""},
    };
    // Four characters are taken whether or not a NUL is stored; a fifth character fails the read
    // even when a NUL follows it, and the output is cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        winsim::Reset();
        M().registry.SetValue("HKLM\\SOFTWARE\\Qarvex\\XQS", "Version", REG_SZ, c.data);
        NameText version = WidenName("poison");
        EXPECT_EQ(GetXqsVersion(&version), c.result);
        EXPECT_EQ(ShownName(version), c.version);
    }
}

TEST_F(InstallLocationsTest, SystemFoldersGiveTheDriveWithItsBackslash)
{
    M().registry.SetString(kCurrentVersion, "ProgramFilesDir", "D:\\Program Files");
    NameText drive;
    NameText common;
    NameText programFiles;
    // GetSystemFolders reports success as nonzero, while the readers above return 0 on success.
    // The drive comes from ProgramFilesDir, so "D:\Program Files" gives "D:\" with its backslash,
    // and Common Programs keeps the machine's default.
    EXPECT_NE(GetSystemFolders(&drive, &common, &programFiles), 0);
    EXPECT_EQ(ShownName(drive), "D:\\");
    EXPECT_EQ(ShownName(programFiles), "D:\\Program Files");
    EXPECT_EQ(ShownName(common), kStartMenu);
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

}  // namespace
