// The IC-type table in external mode ("Ini Type" 1): the *.INI files beside
// the program. The program folder is the executable's, so each case runs a
// copy of this test binary placed in a temporary folder with its files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "config/ICTypeIni.h"
#include "support/child_process.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Each parent test writes a set of files into a temporary folder, starts a copy of this binary
// there and expects exit code 0. The copy runs one ICTypeExternalChild test, which builds the list
// of files, selects one and reads it through the IC-type table. An environment variable tells the
// copy that it is the child; in a normal run the child tests skip themselves. A marker file
// written at the end proves that the chosen test really ran.
constexpr char kVQ9Text[] =
    "[Tarvolin Config]\r\nBus Type=PCIE\r\nIc Name=VQ9\r\nDef Bin=FFU_VQ5\r\n"
    "[Camera_Register_00]\r\nICRegister1=0x90\r\nICRegister2=0x10\r\nChipInfo=30\r\n";

struct File {
  std::string name;
  std::string text;  // a folder when empty
};

// Runs `test` of ICTypeExternalChild in a copy of this binary inside a
// folder that holds the files; returns the child's exit code.
int RunInProgramFolder(const std::vector<File>& files, const std::string& test) {
  tvtest::TempDir dir;
  for (const File& f : files) {
    if (f.text.empty())
      fs::create_directory(dir.Path() / f.name);
    else
      std::ofstream(dir.Path() / f.name, std::ios::binary) << f.text;
  }
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path exe = dir.Path() / "config_tests";
  std::error_code ec;
  // A hard link has a path of its own, so the program folder becomes the temporary one; a symbolic
  // link would resolve back to the original. Linking fails across file systems, and then the
  // binary is copied.
  fs::create_hard_link(self, exe, ec);
  if (ec) fs::copy_file(self, exe);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setenv("TV_CHILD_TEST", "1", 1);
    const std::string filter = "--gtest_filter=ICTypeExternalChild." + test;
    execl(exe.c_str(), exe.c_str(), filter.c_str(), "--gtest_brief=1", static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves without running the parent's exit handlers in
    // the forked process.
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A filter that matches no test can still end with exit code 0, so a misspelt name would pass
  // without this check.
  if (!fs::exists(dir.Path() / "child-ran")) return -2;  // the filter selected nothing
  // A child killed by a signal gives 128 plus its number, for example 139 for signal 11, so a
  // crash never looks like 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ICTypeExternal, ListingSkipsExactConfigIniFoldersAndOtherExtensions) {
  // Only the exact spelling config.ini is left out, and CONFIG.INI is listed. The two can exist
  // side by side only on a case-sensitive file system.
  EXPECT_EQ(RunInProgramFolder({{"config.ini", "[a]\r\n"},
                                {"CONFIG.INI", "[a]\r\n"},
                                {"A.INI", ""},
                                {"b.ini", "[a]\r\n"},
                                {"notes.txt", "[a]\r\n"}},
                               "Listing"),
            0);
}

TEST(ICTypeExternal, OneFileIsTheDefaultWhateverTheCurrentName) {
  EXPECT_EQ(RunInProgramFolder({{"custom.ini", kVQ9Text}}, "OneFile"), 0);
}

TEST(ICTypeExternal, SeveralFilesWithoutTheCurrentNameLoadTheFirstListed) {
  EXPECT_EQ(RunInProgramFolder({{"a.INI", "[Tarvolin Config]\r\nIc Name=A\r\n"},
                                {"b.INI", "[Tarvolin Config]\r\nIc Name=B\r\n"}},
                               "FirstListed"),
            0);
}

TEST(ICTypeExternal, TheCurrentNameWinsWhenListed) {
  EXPECT_EQ(RunInProgramFolder({{"a.INI", "[Tarvolin Config]\r\nIc Name=A\r\n"},
                                {"VQ3.INI", "[Tarvolin Config]\r\nIc Name=Three\r\n"}},
                               "CurrentNameListed"),
            0);
}

TEST(ICTypeExternal, NoFileMeansNothingLoadedAndNoImageId) {
  EXPECT_EQ(RunInProgramFolder({}, "NoFile"), 0);
}

TEST(ICTypeExternal, TheChipSearchWalksTheFilesAndStopsAtTheEnd) {
  EXPECT_EQ(RunInProgramFolder({{"a.INI", "[Tarvolin Config]\r\nIc Name=A\r\n"}, {"z.INI", kVQ9Text}}, "Search"), 0);
}

// --- the child side: runs only inside the copied binary ---

class ICTypeExternalChild : public ::testing::Test {
 protected:
  // The mode is set before the table is made and the list is built from it. Old tables are deleted
  // first so that nothing read in another mode remains.
  void SetUp() override {
    if (!tvtest::IsChildTest()) GTEST_SKIP() << "runs in a copied program folder";
    DeleteICTypeTables();
    g_nIniType = 1;
    g_nBusType = 0;
    table_ = ResetICTypeTable();
    table_->BuildICIniList();
  }
  void TearDown() override {
    DeleteICTypeTables();
    g_nIniType = 0;
    // Runs after a skipped test as well, so the marker depends on being the child.
    if (tvtest::IsChildTest()) std::ofstream(fs::read_symlink("/proc/self/exe").parent_path() / "child-ran");
  }
  // A set compares the names without regard to the order in which the folder lists them.
  std::set<std::wstring> Listed() const {
    std::set<std::wstring> names;
    for (int i = 0; i < table_->GetICIniCount(); ++i) names.insert(table_->GetICIniName(i).GetString());
    return names;
  }
  CICTypeIni* table_ = nullptr;
};

TEST_F(ICTypeExternalChild, Listing) {
  EXPECT_EQ(Listed(), (std::set<std::wstring>{L"CONFIG.INI", L"b.ini"}));
}

TEST_F(ICTypeExternalChild, OneFile) {
  table_->SelectDefaultICIni();
  EXPECT_EQ(table_->GetCurrentICIniName(), L"custom.ini");
  // Selecting settles the file name, and this call brings the values in: Bus Type PCIE changes
  // g_nBusType from 0 to 1, and Def Bin FFU_VQ5 leads to image 3023.
  table_->ReadICTypeConfig();
  EXPECT_EQ(table_->GetChipName(), L"VQ9");
  EXPECT_EQ(g_nBusType, 1);
  int id = 0;
  EXPECT_TRUE(table_->GetDefBinResourceId(id));
  EXPECT_EQ(id, 3023);
}

TEST_F(ICTypeExternalChild, FirstListed) {
  ASSERT_EQ(table_->GetICIniCount(), 2);
  table_->SelectDefaultICIni();
  EXPECT_EQ(table_->GetCurrentICIniName(), table_->GetICIniName(0));
  table_->ReadICName();
  // The listing order is not fixed, so either file may be first; the chip name must match
  // whichever one it is.
  EXPECT_EQ(table_->GetChipName(), table_->GetICIniName(0) == L"a.INI" ? L"A" : L"B");
}

TEST_F(ICTypeExternalChild, CurrentNameListed) {
  table_->SelectDefaultICIni();
  EXPECT_EQ(table_->GetCurrentICIniName(), L"VQ3.INI");
  table_->ReadICName();
  EXPECT_EQ(table_->GetChipName(), L"Three");
}

TEST_F(ICTypeExternalChild, NoFile) {
  EXPECT_EQ(table_->GetICIniCount(), 0);
  EXPECT_EQ(table_->GetSearchCount(), 0);
  table_->SelectDefaultICIni();
  EXPECT_EQ(table_->GetCurrentICIniName(), L"");
  EXPECT_EQ(table_->GetSectionCount(), 0);
  // The odd start value shows that the call itself writes 0 when nothing is loaded.
  int id = 77;
  table_->GetFwResourceId(L"FFU_VQ3", id);
  EXPECT_EQ(id, 0);
  table_->SelectICIni(0);
  EXPECT_EQ(table_->GetSectionCount(), 0);
}

TEST_F(ICTypeExternalChild, Search) {
  ASSERT_EQ(table_->GetSearchCount(), 2);
  int matched = -1;
  // The caller drives the search by index and stops at the first match. a.INI has no register
  // section, so only z.INI can match 0x90 and 0x10.
  for (int i = 0; i < 2 && matched < 0; ++i)
    if (table_->SelectICIniForChip(0x90, 0x10, i)) matched = i;
  ASSERT_GE(matched, 0);
  EXPECT_EQ(table_->GetCurrentICIniName(), L"z.INI");
  EXPECT_EQ(table_->GetICType(), 30);
  // Index 2 is past the last file. The call fails and also clears the selection made before, so a
  // caller must not count on the earlier match after running off the end.
  EXPECT_FALSE(table_->SelectICIniForChip(0x90, 0x10, 2));
  EXPECT_EQ(table_->GetCurrentICIniName(), L"");
  EXPECT_EQ(table_->GetSectionCount(), 0);
}

}  // namespace
