// The configuration and firmware-buffer record: file and built-in image
// loaders, the OTP and 64 KB shapes, the read-back buffer and record transfer.
#include <gtest/gtest.h>
#include <platform/paths.h>
#include <platform/resources.h>
#include <tv/vendor_constants.h>
#include <win/resources.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/FileUtil.h"
#include "config/ICTypeIni.h"
#include "config/MpConfig.h"
#include "support/fixtures.h"

namespace {

// Byte i is seed + 7 * i modulo 256, so Pattern(3) gives 1, 8, 15. As 7 and 256 share no factor, a
// value returns only after 256 bytes, and a copy that is shifted by a few bytes or cut short
// compares unequal.
std::vector<BYTE> Pattern(size_t n, BYTE seed = 1) {
  std::vector<BYTE> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(seed + i * 7);
  return v;
}

// The loaders under test write to globals (the ROM size, and by way of the IC type tables and the
// bus type what they choose), so the fixture puts these in a known state before a test and again
// after it.
class MpConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the test body runs, because several tests set the ROM size themselves or call
    // loaders that assign it. TearDown writes this value back.
    romSize_ = g_dwRomSize;
    DeleteICTypeTables();
    g_nIniType = 0;
    g_nBusType = 0;
  }
  void TearDown() override {
    g_dwRomSize = romSize_;
    g_nBusType = 0;
    DeleteICTypeTables();
    platform::resources::Reset();
    // Only files made by PutBesideProgram are listed here. This runs before the members are
    // destroyed, so bench_ still exists while the paths are translated.
    for (const CString& p : cleanup_) std::filesystem::remove(platform::ToHostPath(p.GetString()));
  }
  // A file on the bench's system drive.
  CString Put(const wchar_t* name, const std::vector<BYTE>& bytes) {
    CString path = CString(L"C:\\Windows\\Temp\\") + name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is handed to a loader.
    std::ofstream(platform::ToHostPath(path.GetString()), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A file beside the program, named for this process so parallel runs do not meet.
  CString PutBesideProgram(const std::vector<BYTE>& bytes, CString& name) {
    // The bare name goes back through the reference parameter and the full path is the return
    // value, so a test can give the record the relative form and compare with the absolute one.
    name.Format(L"mpconfig_%d.qfw", static_cast<int>(getpid()));
    CString full;
    GetModuleDir(full);
    full += name;
    std::ofstream(platform::ToHostPath(full.GetString()), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    cleanup_.push_back(full);
    return full;
  }
  // Reads the resource through the same platform calls a program would use, giving the expected
  // bytes independently of CMpConfig. The id has to name an existing BINARY resource.
  static std::vector<BYTE> Resource(int id) {
    HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"BINARY");
    const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, res)));
    return {p, p + SizeofResource(nullptr, res)};
  }

  tvtest::FreshBench bench_;
  DWORD romSize_ = 0;
  std::vector<CString> cleanup_;
};

TEST_F(MpConfig, StartsWithTheRecordsInitialValues) {
  CMpConfig c;
  EXPECT_EQ(c.m_byFwICType, 0xFF);
  EXPECT_EQ(c.m_dwHubPort, 0xFFu);
  EXPECT_EQ(c.m_dwHubLocation, 0xFFu);
  EXPECT_EQ(c.m_dwNumeric4, 5000u);
  EXPECT_EQ(c.m_byResetMode, 6);
  EXPECT_EQ(c.m_nSelIndex, 0);
  EXPECT_FALSE(c.m_optBuiltinBlockOffset.has_value());
  EXPECT_EQ(c.GetFileImageSize(), 0u);
}

TEST_F(MpConfig, ARelativeFirmwarePathIsReadFromTheProgramFolder) {
  const auto bytes = Pattern(3000);
  CString name;
  const CString full = PutBesideProgram(bytes, name);
  CMpConfig c;
  c.m_strFwPath = name;
  // A block offset belongs to the image it was found in. The stale 12 is planted so that the last
  // check can show that loading a new file clears it.
  c.m_optFileBlockOffset = 12;
  ASSERT_EQ(c.LoadFileData(), 1);
  // The loader writes the resolved path back into the record, so the relative name is gone
  // afterwards. Case is ignored in the comparison, as it is in Windows paths.
  EXPECT_EQ(c.m_strFwPath.CompareNoCase(full), 0);
  EXPECT_EQ(c.m_vecFileImage, bytes);
  EXPECT_EQ(c.m_vecWorkImage, bytes);
  EXPECT_FALSE(c.m_optFileBlockOffset.has_value());
}

// Runs five unusable paths through three loaders on one record. A failure returns 0 and must leave
// the file, built-in and working images empty, so no loader may fill a buffer before it has
// accepted the file.
TEST_F(MpConfig, FileLoadersFailForEmptyPathsMissingEmptyAndOversizedFiles) {
  const CString empty = Put(L"empty.bin", {});
  const CString big = Put(L"big.bin", {});
  // One byte over the limit, the smallest size that must be refused. The ull suffix makes the
  // addition 64 bits wide, so it cannot wrap in a narrower type.
  std::filesystem::resize_file(platform::ToHostPath(big.GetString()), CMpConfig::kMaxBufferSize + 1ull);  // sparse
  const CString folder = L"C:\\Windows\\Temp";
  for (const CString& path : {CString(), CString(L"C:\\Windows\\Temp\\missing.bin"), empty, big, folder}) {
    CMpConfig c;
    c.m_strFwPath = path;
    c.m_strImagePath2 = path;
    c.m_strImagePath3 = path;
    EXPECT_EQ(c.LoadFileData(), 0) << path.GetString();
    EXPECT_EQ(c.LoadImageFile(), 0) << path.GetString();
    EXPECT_EQ(c.LoadImageFile64K(), 0) << path.GetString();
    EXPECT_EQ(c.GetFileImageSize(), 0u);
    EXPECT_EQ(c.GetBuiltinImageSize(), 0u);
    EXPECT_EQ(c.GetWorkImageSize(), 0u);
  }
}

TEST_F(MpConfig, ASecondImageGoesToTheBuiltInImageAndTheWorkingCopy) {
  const auto bytes = Pattern(5000, 3);
  CMpConfig c;
  c.m_strImagePath2 = Put(L"second.bin", bytes);
  c.m_optBuiltinBlockOffset = 0xF000;
  ASSERT_EQ(c.LoadImageFile(), 1);
  EXPECT_EQ(c.m_vecBuiltinImage, bytes);
  EXPECT_EQ(c.m_vecWorkImage, bytes);
  EXPECT_FALSE(c.m_optBuiltinBlockOffset.has_value());
  EXPECT_EQ(c.GetFileImageSize(), 0u);
}

// The built-in image becomes 65536 bytes and the working copy 16384, whatever the file's length. A
// file of exactly 4096 bytes is the exception: it fills the built-in image, but the working copy
// stays zero.
TEST_F(MpConfig, The64KLoaderPadsWithZerosAndKeepsA4096ByteFileOutOfTheWorkingCopy) {
  struct Case {
    size_t size;
    bool inWorkingCopy;
  } cases[] = {{4096, false}, {5000, true}, {65536, true}, {100, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.size);
    const auto bytes = Pattern(k.size, 9);
    CMpConfig c;
    c.m_strImagePath3 = Put(L"third.bin", bytes);
    // Starts at a different value so that the check for 65536 shows the loader assigning the ROM
    // size.
    g_dwRomSize = 0x40000;
    ASSERT_EQ(c.LoadImageFile64K(), 1);
    EXPECT_EQ(g_dwRomSize, 65536u);
    EXPECT_EQ(c.m_vecThirdFile, bytes);
    ASSERT_EQ(c.GetBuiltinImageSize(), 65536u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), c.m_vecBuiltinImage.begin()));
    EXPECT_TRUE(std::all_of(c.m_vecBuiltinImage.begin() + k.size, c.m_vecBuiltinImage.end(), [](BYTE b) { return b == 0; }));
    ASSERT_EQ(c.GetWorkImageSize(), 16384u);
    for (size_t i = 0; i < 16384; ++i) {
      // For 5000 bytes, positions 0 to 4999 come from the file and the rest are zero. For 65536
      // bytes only the first 16384 are compared, and for 4096 bytes zero is expected throughout.
      const BYTE want = k.inWorkingCopy && i < k.size ? bytes[i] : 0;
      ASSERT_EQ(c.m_vecWorkImage[i], want) << i;
    }
  }
}

// 70000 exceeds 65536, so the load must stop before touching either image or the ROM size. The two
// images have different lengths, which would reveal one being copied over the other.
TEST_F(MpConfig, AThirdFileLargerThan64KIsRefusedAndNothingChanges) {
  CMpConfig c;
  c.m_strImagePath3 = Put(L"third.bin", Pattern(70000));
  c.m_vecBuiltinImage = Pattern(10);
  c.m_vecWorkImage = Pattern(20);
  g_dwRomSize = 0x40000;
  EXPECT_EQ(c.LoadImageFile64K(), 0);
  EXPECT_EQ(c.m_vecBuiltinImage, Pattern(10));
  EXPECT_EQ(c.m_vecWorkImage, Pattern(20));
  EXPECT_EQ(c.GetBuiltinImageSize(), 10u);
  EXPECT_EQ(g_dwRomSize, 0x40000u);
}

// The working copy is the source: padded with zeros to 16384 bytes, it also replaces the built-in
// image, whose own 50000 bytes are dropped. A working copy above 16384 bytes is refused rather
// than cut, and both buffers keep their contents.
TEST_F(MpConfig, PadToOTPSizeFillsBothBuffersAndRefusesALongerWorkingCopy) {
  CMpConfig c;
  c.m_vecWorkImage = Pattern(100);
  c.m_vecBuiltinImage = Pattern(50000);
  ASSERT_EQ(c.PadImageToOTPSize(), 1);
  std::vector<BYTE> want(16384, 0);
  std::copy_n(Pattern(100).begin(), 100, want.begin());
  EXPECT_EQ(c.m_vecBuiltinImage, want);
  EXPECT_EQ(c.m_vecWorkImage, want);

  c.m_vecWorkImage = Pattern(20000);
  c.m_vecBuiltinImage = Pattern(7);
  EXPECT_EQ(c.PadImageToOTPSize(), 0);
  EXPECT_EQ(c.m_vecWorkImage, Pattern(20000));
  EXPECT_EQ(c.m_vecBuiltinImage, Pattern(7));
}

TEST_F(MpConfig, LoadBinaryResourceCopiesTheImageAndTakesItsSizeAsRomSize) {
  CMpConfig c;
  c.m_optBuiltinBlockOffset = 5;
  g_dwRomSize = 0x40000;
  c.LoadBinaryResource(3018);
  EXPECT_EQ(c.m_vecBuiltinImage, Resource(3018));
  EXPECT_EQ(g_dwRomSize, tv::kBuiltinImageSize);
  EXPECT_FALSE(c.m_optBuiltinBlockOffset.has_value());
}

// A missing resource and an empty one differ. Missing leaves image and ROM size alone; empty frees
// the image, and only with bus type 2 does the ROM size change, here from 0x40000 to 0x20000.
TEST_F(MpConfig, LoadBinaryResourceLeavesAMissingImageAndEmptiesForAnEmptyOne) {
  struct Case {
    int bus;
    bool hidden;
    size_t builtinAfter;
    DWORD romAfter;
  } cases[] = {
      {0, true, 10, 0x40000},  // missing: nothing changes
      {2, true, 10, 0x40000},
      {0, false, 0, 0x40000},  // empty: image freed, ROM size kept
      {2, false, 0, 0x20000},  // empty under MIPI: the MIPI ROM size
  };
  for (const Case& k : cases) {
    // Hide and Override stay in force until reset, so the previous row's setting has to go before
    // the next one is applied.
    platform::resources::Reset();
    if (k.hidden)
      platform::resources::Hide(L"BINARY", 3018);
    else
      platform::resources::Override(L"BINARY", 3018, {});
    CMpConfig c;
    c.m_vecBuiltinImage = Pattern(10);
    g_nBusType = k.bus;
    g_dwRomSize = 0x40000;
    c.LoadBinaryResource(3018);
    EXPECT_EQ(c.GetBuiltinImageSize(), k.builtinAfter) << k.bus << k.hidden;
    EXPECT_EQ(g_dwRomSize, k.romAfter) << k.bus << k.hidden;
  }
}

// Either path alone is enough to keep the default image out. The ten pattern bytes stand for an
// image already loaded, which must survive in those two rows.
TEST_F(MpConfig, LoadDefaultBinTakesTheChipsDefaultImageUnlessAnImagePathIsSet) {
  CICTypeIni* t = ResetICTypeTable();
  t->BuildICIniList();
  t->SelectDefaultICIni();  // VQ3: "FFU_VQ3"
  struct Case {
    const wchar_t* path2;
    const wchar_t* path3;
    bool loads;
  } cases[] = {{L"", L"", true}, {L"x.bin", L"", false}, {L"", L"y.bin", false}};
  for (const Case& k : cases) {
    CMpConfig c;
    c.m_strImagePath2 = k.path2;
    c.m_strImagePath3 = k.path3;
    c.m_vecBuiltinImage = Pattern(10);
    c.LoadDefaultBin();
    EXPECT_EQ(c.m_vecBuiltinImage, k.loads ? Resource(3018) : Pattern(10)) << k.path2 << k.path3;
  }
}

TEST_F(MpConfig, LoadDefaultBinWithoutListOrKeyEmptiesTheBuiltInImage) {
  // Step 0 has no table at all, step 1 a table whose list was never built, and step 2 a list whose
  // only section has no keys. In each step the old image and its block offset must go, instead of
  // staying behind as if they were the chip's default.
  for (int step = 0; step < 3; ++step) {
    DeleteICTypeTables();
    if (step > 0) {
      CICTypeIni* t = ResetICTypeTable();  // step 1: no list
      if (step == 2) {
        platform::resources::Override(L"ICINI", 2031, {'[', 'a', ']', '\r', '\n'});
        t->BuildICIniList();
        t->SelectDefaultICIni();  // no "Def Bin"
      }
    }
    CMpConfig c;
    c.m_vecBuiltinImage = Pattern(10);
    c.m_optBuiltinBlockOffset = 3;
    c.LoadDefaultBin();
    EXPECT_EQ(c.GetBuiltinImageSize(), 0u) << step;
    EXPECT_FALSE(c.m_optBuiltinBlockOffset.has_value()) << step;
  }
}

TEST_F(MpConfig, AFailedReadBufferAllocationLeavesNoBufferAndNoSize) {
  CMpConfig c;
  ASSERT_EQ(c.AllocReadBuffer(100), 1);
  EXPECT_EQ(c.GetReadBackSize(), 100u);
  // One byte over the limit fails and also discards the 100-byte buffer from before, so a caller
  // cannot go on with the old one. A size of 0 succeeds, which means that the return value, not
  // the size, tells failure from an empty buffer.
  EXPECT_EQ(c.AllocReadBuffer(CMpConfig::kMaxBufferSize + 1), 0);
  EXPECT_EQ(c.GetReadBackSize(), 0u);
  EXPECT_TRUE(c.m_vecReadBack.empty());
  ASSERT_EQ(c.AllocReadBuffer(0), 1);
  EXPECT_EQ(c.GetReadBackSize(), 0u);
}

TEST_F(MpConfig, SaveReadBufferWritesTheBufferAndNothingWithoutAUsablePath) {
  CMpConfig c;
  ASSERT_EQ(c.AllocReadBuffer(300), 1);
  c.m_vecReadBack = Pattern(300, 5);
  // The old file is longer than the new content; without truncation 699 stale bytes would follow
  // the 300 written.
  c.m_strSavePath = Put(L"save.bin", Pattern(999));  // truncated by the save
  c.SaveReadBuffer();
  std::ifstream in(platform::ToHostPath(c.m_strSavePath.GetString()), std::ios::binary);
  std::vector<BYTE> got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, Pattern(300, 5));

  c.m_strSavePath = L"C:\\No\\Such\\Folder\\save.bin";
  c.SaveReadBuffer();
  EXPECT_FALSE(std::filesystem::exists(platform::ToHostPath(c.m_strSavePath.GetString())));
  c.m_strSavePath.Empty();
  // There is nothing to compare for an empty path; the call only has to return.
  c.SaveReadBuffer();
}

TEST_F(MpConfig, ARecordTransferCarriesTextsAndNumbersButNoBuffers) {
  CMpConfig flow;
  flow.m_strSN = L"SN-0042";
  flow.m_strSN2 = L"USB-SN";
  flow.m_strDevInfo = L"Connected";
  flow.m_strFwPath = L"Update FW version:1.203.0001-0002.0004";
  flow.m_wImageVersion[5] = 4;
  flow.m_dwHubPort = 3;
  flow.m_nSelIndex = 1;
  flow.m_dwFlags[1] = 1;
  flow.m_byFwICType = 21;
  flow.m_vecFileImage = Pattern(100);
  flow.m_vecReadBack = Pattern(50);
  flow.m_optFileBlockOffset = 0xF000;

  // Gives the destination a buffer of its own. The transfer must empty it, since an old image
  // would not belong to the texts and numbers that have just arrived.
  g_MpConfig.m_vecBuiltinImage = Pattern(8);
  g_MpConfig.CopyRecordFrom(flow);
  EXPECT_EQ(g_MpConfig.GetSNString(), L"SN-0042");
  EXPECT_EQ(g_MpConfig.GetSNAddressString(), L"USB-SN");
  EXPECT_EQ(g_MpConfig.GetDevInfoString(), L"Connected");
  EXPECT_EQ(g_MpConfig.m_strFwPath, flow.m_strFwPath);
  EXPECT_EQ(g_MpConfig.m_wImageVersion[5], 4);
  EXPECT_EQ(g_MpConfig.m_dwHubPort, 3u);
  EXPECT_EQ(g_MpConfig.m_nSelIndex, 1);
  EXPECT_EQ(g_MpConfig.m_dwFlags[1], 1u);
  EXPECT_EQ(g_MpConfig.m_byFwICType, 21);
  EXPECT_EQ(g_MpConfig.GetFileImageSize(), 0u);
  EXPECT_EQ(g_MpConfig.GetReadBackSize(), 0u);
  EXPECT_EQ(g_MpConfig.GetBuiltinImageSize(), 0u);
  EXPECT_FALSE(g_MpConfig.m_optFileBlockOffset.has_value());
  EXPECT_EQ(flow.GetFileImageSize(), 100u);  // the source keeps its own
  // g_MpConfig is global and outlives the test, so copying a fresh record over it returns it to
  // initial values for whatever runs next.
  g_MpConfig.CopyRecordFrom(CMpConfig());
}

}  // namespace
