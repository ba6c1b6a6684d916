// The flow object: the factory by memory type and bus, the default slots,
// what survives a replacement and the common parse of the record's images.
#include <gtest/gtest.h>
#include <win/console.h>

#include <functional>
#include <string>

#include "config/ConfigLocate.h"
#include "config/ICTypeIni.h"
#include "config/descriptors/DescString.h"
#include "config/MemoryType.h"
#include "flows/EepromInfo.h"
#include "flows/FlashInfo.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"
#include "flows/OTPInfo.h"
#include "support/block_writer.h"

namespace {

// Each test picks a flow class by setting the global memory type and bus, lets CreateDevFlow build
// it, and examines the object left in g_pDevFlow. The tests cover the class chosen, the defaults
// of a new object, what passes from an old object to its successor through g_MpConfig, and which
// images ParseFirmware accepts. Because these globals outlive a test, the fixture resets them
// before and after each one. Build may be called repeatedly within a test; each call replaces the
// current flow.
class FlowFactory : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Argument 0 drops the flow without saving its record. The kept record is then replaced by a
  // default one, so texts set in one test cannot turn up in the next test's object.
  static void Reset() {
    DeleteDevFlow(0);
    g_MpConfig = CMpConfig();
    g_nMemoryType = 0;
    g_nBusType = 0;
    g_nLastStatus = 0;
    g_nCustomizeUI = 0;
  }
  // CreateDevFlow takes no arguments, so both globals must be set before the call. g_pDevFlow may
  // be null afterwards, when the pair has no flow class.
  static void Build(int memory, int bus) {
    g_nMemoryType = memory;
    g_nBusType = bus;
    CreateDevFlow();
  }
};

template <class T>
bool Is(CDevFlow* p) {
  // A null pointer gives false here, and a class derived from T would match too.
  return dynamic_cast<T*>(p) != nullptr;
}

struct FactoryCase {
  int memory;
  int bus;
  // Set or null together with the function pointer below it, which is called only when this is
  // set.
  const char* leaf;  // nullptr: no flow class
  bool (*is)(CDevFlow*);
};

// The first five rows must stay the ones that build an object: the replacement test indexes them
// with i % 5. In the last row 0x100 has the low byte 0 for both values, so it selects the same
// class as 0, 0.
const FactoryCase kFactoryCases[] = {
    {0, 0, "CSPIFlashInfo_USB", &Is<CSPIFlashInfo_USB>},
    {1, 0, "CNORFlashInfo_USB", &Is<CNORFlashInfo_USB>},
    {2, 0, "CEepromInfo8_USB", &Is<CEepromInfo8_USB>},
    {3, 0, "CEepromInfo16_USB", &Is<CEepromInfo16_USB>},
    {6, 0, "COTPInfo_USB", &Is<COTPInfo_USB>},
    {4, 0, nullptr, nullptr},      // MTP
    {0, 1, nullptr, nullptr},      // PCIE
    {0, 2, nullptr, nullptr},      // MIPI
    {5, 0, nullptr, nullptr},
    {0x100, 0x100, "CSPIFlashInfo_USB", &Is<CSPIFlashInfo_USB>},  // low bytes only
};

TEST_F(FlowFactory, BuildsTheLeafOfTheMemoryTypeAndBusOrNoneAndAlwaysClearsTheLastStatus) {
  for (const FactoryCase& c : kFactoryCases) {
    // A non-zero preset makes the clearing visible, also for the rows that build nothing.
    g_nLastStatus = 41709;
    Build(c.memory, c.bus);
    EXPECT_EQ(0, g_nLastStatus.load()) << c.memory << "," << c.bus;
    if (!c.leaf) {
      EXPECT_EQ(nullptr, g_pDevFlow) << c.memory << "," << c.bus;
      continue;
    }
    ASSERT_NE(nullptr, g_pDevFlow) << c.leaf;
    EXPECT_TRUE(c.is(g_pDevFlow)) << c.leaf;
  }
}

TEST_F(FlowFactory, ANewObjectStartsWithoutDeviceAndWithTheVidPidCheckPassed) {
  Build(0, 0);
  ASSERT_NE(nullptr, g_pDevFlow);
  // Every value written here differs from its default, so an old object kept in place, or a field
  // copied from it, would show after the second CreateDevFlow. The check result is set to 0
  // because its default is 1.
  g_pDevFlow->m_dwDevHandle = 77;
  g_pDevFlow->m_dwLibFlags = 0x40;
  g_pDevFlow->m_nFwCheckResult = 3;
  g_pDevFlow->m_nVidPidCheckResult = 0;
  g_pDevFlow->m_nUsedOTPBytes = 99;
  CreateDevFlow();
  ASSERT_NE(nullptr, g_pDevFlow);
  EXPECT_EQ(0u, g_pDevFlow->m_dwDevHandle);
  EXPECT_EQ(0u, g_pDevFlow->m_dwLibFlags);
  EXPECT_EQ(0, g_pDevFlow->m_nFwCheckResult);
  EXPECT_EQ(1, g_pDevFlow->m_nVidPidCheckResult);
  EXPECT_EQ(0, g_pDevFlow->m_nUsedOTPBytes);
  EXPECT_EQ(6, g_pDevFlow->m_byResetMode);
}

// Wraps slots with different parameters in one signature, so a single loop can call them all.
struct SlotCase {
  const char* name;
  std::function<int(CDevFlow&)> call;
};

const SlotCase kConsoleSlots[] = {
    {"Silence_WriteBin", [](CDevFlow& f) { return f.Silence_WriteBin(L"a.bin"); }},
    {"Silence_WriteSNBin", [](CDevFlow& f) { return f.Silence_WriteSNBin(L"a.bin", L"SN1"); }},
    {"Silence_ReadBin", [](CDevFlow& f) { return f.Silence_ReadBin(L"a.bin"); }},
    {"Silence_VerifyBin", [](CDevFlow& f) { return f.Silence_VerifyBin(L"a.bin"); }},
    {"Silence_ReadHex", [](CDevFlow& f) { return f.Silence_ReadHex(L"a.hex"); }},
    {"EraseEx", [](CDevFlow& f) { return f.EraseEx(1); }},
};

// Only the slots listed for a class are called; the others are skipped because the class may
// really carry them out. A name in the list must match a kConsoleSlots name exactly, or that slot
// is passed over without a failure.
TEST_F(FlowFactory, ConsoleOperationsAClassDoesNotOfferFailWithNotSupport) {
  // NOR offers none; the OTP class offers no verify, hex dump or erase.
  const struct {
    int memory;
    std::vector<std::string> slots;
  } classes[] = {
      {1, {"Silence_WriteBin", "Silence_WriteSNBin", "Silence_ReadBin", "Silence_VerifyBin", "Silence_ReadHex",
           "EraseEx"}},
      {6, {"Silence_VerifyBin", "Silence_ReadHex", "EraseEx"}},
  };
  for (const auto& cls : classes) {
    Build(cls.memory, 0);
    ASSERT_NE(nullptr, g_pDevFlow);
    for (const SlotCase& s : kConsoleSlots) {
      if (std::find(cls.slots.begin(), cls.slots.end(), s.name) == cls.slots.end()) continue;
      // Set again before each call, so the 41500 found afterwards must come from this call and not
      // from the one before.
      g_nLastStatus = 41709;
      EXPECT_EQ(0, s.call(*g_pDevFlow)) << cls.memory << " " << s.name;
      EXPECT_EQ(41500, g_nLastStatus.load()) << cls.memory << " " << s.name;
    }
  }
}

TEST_F(FlowFactory, TheOperationSlotDefaultsFailWithoutAStatus) {
  // CDevFlow's own defaults (the OTP class answers "Not Support!" instead).
  CDevFlow base;
  g_nLastStatus = 41709;
  EXPECT_EQ(0, base.Erase());
  EXPECT_EQ(41709, g_nLastStatus.load());
}

TEST_F(FlowFactory, NorReadEraseAndUpdateSucceedWithoutWork) {
  Build(1, 0);
  ASSERT_NE(nullptr, g_pDevFlow);
  g_nLastStatus = 41709;
  EXPECT_EQ(1, g_pDevFlow->Read());
  EXPECT_EQ(1, g_pDevFlow->Erase());
  EXPECT_EQ(1, g_pDevFlow->Update());
  // No handle: nothing could have reached a device, and nothing was posted.
  EXPECT_EQ(0u, g_pDevFlow->m_dwDevHandle);
  EXPECT_EQ(41709, g_nLastStatus.load());
}

// The old flow's record is saved to g_MpConfig and the new flow starts from it, so both must hold
// the same texts and numbers. Images and the block offsets that refer to them are dropped
// together, as an offset without its image would point at nothing.
TEST_F(FlowFactory, TheRecordsTextsAndNumbersSurviveAReplacementItsBuffersDoNot) {
  Build(0, 0);
  ASSERT_NE(nullptr, g_pDevFlow);
  g_pDevFlow->m_strSN = L"SN-0042";
  g_pDevFlow->m_strFwPath = L"Z:\\fw\\image.bin";
  g_pDevFlow->m_nSelIndex = 3;
  g_pDevFlow->m_dwHubPort = 4;
  g_pDevFlow->m_vecFileImage.assign(4096, 0x5A);
  g_pDevFlow->m_vecBuiltinImage.assign(512, 0x11);
  g_pDevFlow->m_vecReadBack.assign(64, 0);
  // Offset 0 is a valid position, so the later check asks has_value() instead of comparing with 0.
  g_pDevFlow->m_optFileBlockOffset = 0;
  g_pDevFlow->m_optBuiltinBlockOffset = 16;
  g_pDevFlow->m_dwDevHandle = 9;
  // Changing from type 0 to type 6 carries the record across two different flow classes.
  g_nMemoryType = 6;
  CreateDevFlow();
  ASSERT_NE(nullptr, g_pDevFlow);
  const CMpConfig* records[] = {g_pDevFlow, &g_MpConfig};
  for (const CMpConfig* rec : records) {
    EXPECT_EQ(L"SN-0042", rec->m_strSN);
    EXPECT_EQ(L"Z:\\fw\\image.bin", rec->m_strFwPath);
    EXPECT_EQ(3, rec->m_nSelIndex);
    EXPECT_EQ(4u, rec->m_dwHubPort);
    EXPECT_EQ(0u, rec->GetFileImageSize());
    EXPECT_EQ(0u, rec->GetBuiltinImageSize());
    EXPECT_EQ(0u, rec->GetReadBackSize());
    EXPECT_FALSE(rec->m_optFileBlockOffset.has_value());
    EXPECT_FALSE(rec->m_optBuiltinBlockOffset.has_value());
  }
  // The handle 9 belonged to the old object and is not part of what is carried over.
  EXPECT_EQ(0u, g_pDevFlow->m_dwDevHandle);
  EXPECT_EQ(1, g_pDevFlow->m_nVidPidCheckResult);
}

TEST_F(FlowFactory, DeleteWithoutSaveLeavesTheKeptRecordAlone) {
  g_MpConfig.m_strSN = L"kept";
  Build(0, 0);
  ASSERT_NE(nullptr, g_pDevFlow);
  // The new flow takes its serial from the kept record; the change below touches the flow's own
  // copy only.
  EXPECT_EQ(L"kept", g_pDevFlow->m_strSN);
  g_pDevFlow->m_strSN = L"changed";
  DeleteDevFlow(0);
  EXPECT_EQ(nullptr, g_pDevFlow);
  EXPECT_EQ(L"kept", g_MpConfig.m_strSN);
}

TEST_F(FlowFactory, DeleteEmptiesTheDescriptorLists) {
  Build(0, 0);
  g_vecDescList1.push_back(std::make_unique<CDescStringManu>());
  g_vecDescList2.push_back(std::make_unique<CDescStringManu>());
  // Lists 1 and 2 own their entries through unique_ptr, while list 3 holds plain pointers. This
  // one points to a stack object, so emptying list 3 must not delete what it points to.
  CDescStringSN notOwned;
  g_vecDescList3.push_back(&notOwned);
  DeleteDevFlow(1);
  EXPECT_TRUE(g_vecDescList1.empty());
  EXPECT_TRUE(g_vecDescList2.empty());
  EXPECT_TRUE(g_vecDescList3.empty());
  // Also without an object.
  g_vecDescList3.push_back(&notOwned);
  DeleteDevFlow(0);
  EXPECT_TRUE(g_vecDescList3.empty());
}

TEST_F(FlowFactory, ReplacingTheObjectManyTimesFreesEachCompletely) {
  // Under the sanitizers a leak or a wrong-class delete shows here.
  for (int i = 0; i < 100; ++i) {
    // Steps through the five buildable classes, so each turn destroys an object of another class
    // than the one it creates.
    Build(kFactoryCases[i % 5].memory, 0);
    ASSERT_NE(nullptr, g_pDevFlow);
    // The vector and the long string both hold heap memory, which leaks if the object's destructor
    // is not run in full.
    g_pDevFlow->m_vecWorkImage.assign(8192, static_cast<BYTE>(i));
    g_pDevFlow->m_strDevText[1] = L"a device text long enough to live on the heap, not in the string";
  }
  DeleteDevFlow(0);
  EXPECT_EQ(nullptr, g_pDevFlow);
}

TEST_F(FlowFactory, TheCommonParseTakesOnlyTheRecordsOwnImages) {
  // No IC-type table: the block is looked for at the image start.
  const tvtest::Bytes block = tvtest::BlockWriter(0x55, 21).Eep(0).String(1, "Maker").Build();
  tvtest::Bytes image = tvtest::Fill(0x1000, 0xFF);
  std::copy(block.begin(), block.end(), image.begin());
  for (int memory : {0, 1, 2, 3, 6}) {
    Build(memory, 0);
    ASSERT_NE(nullptr, g_pDevFlow);
    g_pDevFlow->m_vecFileImage = image;
    // Same bytes at another address: ParseFirmware recognises an image by its pointer, not by its
    // content, so this copy is refused and sets no offset.
    const tvtest::Bytes copy = image;
    EXPECT_EQ(0, g_pDevFlow->ParseFirmware(copy.data(), static_cast<DWORD>(copy.size()))) << memory;
    EXPECT_FALSE(g_pDevFlow->m_optFileBlockOffset.has_value());
    EXPECT_EQ(1, g_pDevFlow->ParseFirmware(g_pDevFlow->m_vecFileImage.data(), g_pDevFlow->GetFileImageSize()))
        << memory;
    ASSERT_TRUE(g_pDevFlow->m_optFileBlockOffset.has_value());
    EXPECT_EQ(0u, *g_pDevFlow->m_optFileBlockOffset);
    EXPECT_FALSE(g_pDevFlow->m_optBuiltinBlockOffset.has_value());
    EXPECT_EQ(0, g_pDevFlow->ParseFirmware(nullptr, 0));
  }
}

TEST_F(FlowFactory, TheBuiltinImageAndTheCustomizedFrontEndTakeTheFullLocator) {
  win::console::Capture quiet;  // the locator names what it finds
  // Must be set before the parses below; with it the file image goes through the full locator as
  // the builtin image does.
  g_nCustomizeUI = 6;
  const tvtest::Bytes block = tvtest::BlockWriter(0x55, 21).Eep(0).String(1, "Maker").Build();
  tvtest::Bytes image = tvtest::Fill(0x1000, 0xFF);
  std::copy(block.begin(), block.end(), image.begin());
  Build(0, 0);
  ASSERT_NE(nullptr, g_pDevFlow);
  g_pDevFlow->m_vecBuiltinImage = image;
  g_pDevFlow->m_vecFileImage = image;
  EXPECT_EQ(1, g_pDevFlow->ParseFirmware(g_pDevFlow->m_vecBuiltinImage.data(), g_pDevFlow->GetBuiltinImageSize()));
  EXPECT_TRUE(g_pDevFlow->m_optBuiltinBlockOffset.has_value());
  // Parsing one image sets only that image's offset.
  EXPECT_FALSE(g_pDevFlow->m_optFileBlockOffset.has_value());
  EXPECT_EQ(1, g_pDevFlow->ParseFirmware(g_pDevFlow->m_vecFileImage.data(), g_pDevFlow->GetFileImageSize()));
  // Both images hold the same bytes, so the offsets must agree. The builtin one was already shown
  // to have a value, so equality also proves that the file one has.
  EXPECT_EQ(g_pDevFlow->m_optBuiltinBlockOffset, g_pDevFlow->m_optFileBlockOffset);
}

}  // namespace
