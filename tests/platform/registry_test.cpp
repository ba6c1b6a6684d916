// The registry: what Windows documents for the calls the program makes, and
// the bench's hive shared by every process on the bench.
#include <gtest/gtest.h>
#include <win/registry.h>

#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/fixtures.h"

namespace {

// Checks the registry calls against a hive that belongs to the bench: creating, opening, reading,
// writing and deleting, with the status code each call returns. The Registry tests each begin with
// a fresh bench, so they can share one key path without seeing each other's values. CreateKey,
// SetDword and ReadDword cover the plain steps, and the calls under test are written out where
// their parameters matter. The last two tests belong together: one runs as a child process and
// changes the hive that the other has prepared.
const wchar_t kServiceKey[] = L"System\\CurrentControlSet\\Services\\RegTest";

// Opens the key if it exists and creates it otherwise. A failure is recorded but does not stop the
// test. The caller owns the handle and must close it.
HKEY CreateKey(HKEY root, const wchar_t* sub, REGSAM access = KEY_ALL_ACCESS) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(root, sub, 0, nullptr, 0, access, nullptr, &key, nullptr), ERROR_SUCCESS);
  return key;
}

void SetDword(HKEY key, const wchar_t* name, DWORD v) {
  // An ASSERT here leaves only this helper; the calling test goes on.
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v), ERROR_SUCCESS);
}

// Returns the first status that is not success, and out is left alone if the key cannot be opened.
// The key is closed whether or not the value was read.
LSTATUS ReadDword(HKEY root, const wchar_t* sub, const wchar_t* name, DWORD& out) {
  HKEY key = nullptr;
  LSTATUS s = RegOpenKeyExW(root, sub, 0, KEY_READ, &key);
  if (s != ERROR_SUCCESS) return s;
  DWORD size = sizeof out, type = 0;
  s = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&out), &size);
  RegCloseKey(key);
  return s;
}

TEST(Registry, RegCreateKeyExCreatesMissingParentsAndReportsTheDisposition) {
  tvtest::FreshBench bench;
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(key);
  // The same call again now finds the key, so only the disposition tells the two cases apart.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(key);
  HKEY parent = nullptr;
  // Nobody created this key by name; it exists because it lies on the path of the service key.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet", 0, KEY_READ, &parent), ERROR_SUCCESS);
  RegCloseKey(parent);
}

TEST(Registry, KeyAndValueNamesIgnoreCase) {
  tvtest::FreshBench bench;
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, kServiceKey);
  SetDword(key, L"RefCount", 3);
  RegCloseKey(key);
  DWORD v = 0;
  // The case differs in every part of the path and in the value name, yet the same value must be
  // found.
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, L"SYSTEM\\currentcontrolset\\SERVICES\\regtest", L"REFCOUNT", v),
            ERROR_SUCCESS);
  EXPECT_EQ(v, 3u);
}

TEST(Registry, RegOpenKeyExOfAMissingKeyFailsWithFileNotFound) {
  tvtest::FreshBench bench;
  HKEY key = reinterpret_cast<HKEY>(1);
  // Registry calls return their error directly, so there is no last error to read here.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\NoSuchKey", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, RegQueryValueExFollowsTheSizeQueryProtocol) {
  tvtest::FreshBench bench;
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, kServiceKey);
  const wchar_t text[] = L"C:\\Windows\\system32\\drivers\\x.sys";
  // The size is in bytes and includes the terminating NUL, which is why the buffer can later be
  // read back as a string.
  ASSERT_EQ(RegSetValueExW(key, L"ImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // No buffer: the size needed, and success.
  ASSERT_EQ(RegQueryValueExW(key, L"ImagePath", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, static_cast<DWORD>(sizeof text));
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  // Too small: ERROR_MORE_DATA and the size needed.
  std::vector<BYTE> buf(sizeof text);
  // Goes in as the room available and comes out as the room needed, so a caller can enlarge its
  // buffer and try again.
  DWORD small = 4;
  EXPECT_EQ(RegQueryValueExW(key, L"ImagePath", nullptr, nullptr, buf.data(), &small), ERROR_MORE_DATA);
  EXPECT_EQ(small, static_cast<DWORD>(sizeof text));
  // A buffer without a size is an invalid parameter.
  EXPECT_EQ(RegQueryValueExW(key, L"ImagePath", nullptr, nullptr, buf.data(), nullptr), ERROR_INVALID_PARAMETER);
  // size still holds the full length from the first query, as the calls in between used other
  // variables or none.
  ASSERT_EQ(RegQueryValueExW(key, L"ImagePath", nullptr, nullptr, buf.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(buf.data())), text);
  EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST(Registry, AccessIsCheckedAgainstTheRightsTheKeyWasOpenedWith) {
  tvtest::FreshBench bench;
  // Creates the key and closes it at once, so that it can be opened again with fewer rights.
  RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, kServiceKey));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD v = 1;
  EXPECT_EQ(RegSetValueExW(key, L"RefCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v),
            ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  DWORD size = sizeof v;
  // The value was never written, since the first attempt was refused. The answer is still access
  // denied and not file not found, so the rights are checked before the name is looked up.
  EXPECT_EQ(RegQueryValueExW(key, L"RefCount", nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size),
            ERROR_ACCESS_DENIED);
  RegCloseKey(key);
}

TEST(Registry, RegDeleteKeyRefusesAKeyWithSubkeysAndLeavesOpenHandlesOnADeletedKey) {
  tvtest::FreshBench bench;
  RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, L"Software\\A\\B"));
  // A still has the subkey B; deletion does not reach down the tree.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\A"), ERROR_ACCESS_DENIED);
  // Held open across the deletion. The name disappears at once, while the handle stays valid only
  // for closing: a write through it reports a deleted key.
  HKEY b = CreateKey(HKEY_LOCAL_MACHINE, L"Software\\A\\B");
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\A\\B"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\A\\B"), ERROR_FILE_NOT_FOUND);
  DWORD v = 1;
  EXPECT_EQ(RegSetValueExW(b, L"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
  // With B gone, A has no subkeys left and can be deleted.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\A"), ERROR_SUCCESS);
}

TEST(Registry, RegDeleteValueOfAMissingValueFailsWithFileNotFound) {
  tvtest::FreshBench bench;
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, kServiceKey);
  SetDword(key, L"RefCount", 1);
  // Deleting ignores case as well, so the second call, in the original spelling, finds nothing.
  EXPECT_EQ(RegDeleteValueW(key, L"refcount"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, L"RefCount"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST(Registry, RegCloseKeyOfAClosedKeyFailsWithInvalidHandle) {
  tvtest::FreshBench bench;
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, kServiceKey);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  // The predefined roots are not opened by the caller, and closing one succeeds.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST(Registry, ValuesWithAnyBytesAndNamesSurviveTheHiveFile) {
  tvtest::FreshBench bench;
  HKEY key = CreateKey(HKEY_CURRENT_USER, L"Software\\Odd %name\\x");
  // Holds a NUL, both line break characters, a percent sign and 0xFF, which would upset a store
  // that treats data as text lines.
  const BYTE data[] = {0, 0x0A, 0x25, 0xFF, 0x0D};
  // The name contains a line break and the characters %41, which must come back as written and not
  // be decoded to "A".
  ASSERT_EQ(RegSetValueExW(key, L"line\nbreak %41", 0, REG_BINARY, data, sizeof data), ERROR_SUCCESS);
  // A null name addresses the key's default value. It is stored with no data at all, and the query
  // below must still find it with size 0.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_NONE, nullptr, 0), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Odd %name\\x", 0, KEY_READ, &key), ERROR_SUCCESS);
  BYTE back[8] = {};
  DWORD size = sizeof back, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, L"line\nbreak %41", nullptr, &type, back, &size), ERROR_SUCCESS);
  // back has room for 8 bytes; only the 5 reported in size are compared.
  EXPECT_EQ(std::vector<BYTE>(back, back + size), std::vector<BYTE>(data, data + sizeof data));
  EXPECT_EQ(RegQueryValueExW(key, L"", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
  RegCloseKey(key);
}

// Two threads stand for two processes adding to one count; no update is lost.
TEST(Registry, ConcurrentUpdatesOfTheHiveAreNotLost) {
  tvtest::FreshBench bench;
  // n is both the number of rounds and part of the value name, so the two threads write v20_0 to
  // v20_19 and v21_0 to v21_20 and never the same value.
  auto worker = [](int n) {
    for (int i = 0; i < n; ++i) {
      // The key is opened and closed again in each round, so the threads keep meeting in the
      // shared hive.
      HKEY key = nullptr;
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
      wchar_t name[32];
      swprintf(name, 32, L"v%d_%d", n, i);
      DWORD v = static_cast<DWORD>(i);
      RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
      RegCloseKey(key);
    }
  };
  std::thread a(worker, 20), b(worker, 21);
  a.join();
  b.join();
  DWORD v = 0;
  // The last value of each thread and the first of one are looked up; a thread that wrote back an
  // outdated hive would have wiped out some of the other's.
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kServiceKey, L"v20_19", v), ERROR_SUCCESS);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kServiceKey, L"v21_20", v), ERROR_SUCCESS);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kServiceKey, L"v20_0", v), ERROR_SUCCESS);
}

TEST(RegistryChild, RaisesTheCount) {
  // In a normal run there is no prepared count to raise, so the test skips itself. It makes no
  // bench of its own, because it has to work on the parent's.
  if (!tvtest::IsChildTest()) GTEST_SKIP() << "runs as the second process";
  DWORD v = 0;
  ASSERT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kServiceKey, L"RefCount", v), ERROR_SUCCESS);
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, kServiceKey);
  SetDword(key, L"RefCount", v + 1);
  RegCloseKey(key);
}

TEST(Registry, AnotherProcessOnTheBenchSeesAndChangesTheSameHive) {
  tvtest::FreshBench bench;
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, kServiceKey);
  SetDword(key, L"RefCount", 1);
  RegCloseKey(key);
  // The child gets this bench's folder and so opens the same hive. A zero result alone would not
  // prove the update, as a gtest run that skips its test succeeds too; the count of 1 + 1 = 2
  // does.
  ASSERT_EQ(tvtest::RunChildTest("RegistryChild.RaisesTheCount", bench.Folder()), 0);
  DWORD v = 0;
  ASSERT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kServiceKey, L"RefCount", v), ERROR_SUCCESS);
  EXPECT_EQ(v, 2u);
}

}  // namespace
