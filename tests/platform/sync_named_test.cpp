// Named mutexes, events and file mappings: one namespace per bench, ERROR_ALREADY_EXISTS for
// a name that exists, and an object that lives as long as a handle to it.
#include <gtest/gtest.h>
#include <win/memory.h>
#include <win/sync.h>

#include <thread>

#include "support/fixtures.h"

namespace {

// Exercises creation, opening, sharing and lifetime of named kernel objects. Small wrappers give
// mutexes, events and file mappings the same create and open signatures, so the table kKinds lets
// a test run one body for each kind. Tests that create names do so inside a FreshBench, which
// keeps a name from one test or loop pass out of the next. Results are read through GetLastError,
// so each check of it must directly follow the call it is about.
HANDLE CreateNamedMutex(const wchar_t* name) { return CreateMutexW(nullptr, FALSE, name); }
// Manual reset and initially unsignalled, so once set it stays set through any number of waits.
HANDLE CreateNamedEvent(const wchar_t* name) { return CreateEventW(nullptr, TRUE, FALSE, name); }
// SYNCHRONIZE is the right to wait and MUTEX_MODIFY_STATE the right documented for releasing; the
// event wrapper asks for the matching pair so that SetEvent works through an opened handle.
HANDLE OpenNamedMutex(const wchar_t* name) { return OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name); }
HANDLE OpenNamedEvent(const wchar_t* name) { return OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name); }
HANDLE CreateNamedMapping(const wchar_t* name) {
  // INVALID_HANDLE_VALUE asks for memory backed by the paging file instead of a file, so a size
  // has to be given: high half 0, low half 4096 bytes.
  return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name);
}
HANDLE OpenNamedMapping(const wchar_t* name) { return OpenFileMappingW(FILE_MAP_READ, FALSE, name); }

// Both functions return a null handle on failure; create also accepts a null name and then makes
// an unnamed object.
struct NamedKind {
  const char* label;
  HANDLE (*create)(const wchar_t*);
  HANDLE (*open)(const wchar_t*);
};
const NamedKind kKinds[] = {
    {"mutex", CreateNamedMutex, OpenNamedMutex},
    {"event", CreateNamedEvent, OpenNamedEvent},
    {"file mapping", CreateNamedMapping, OpenNamedMapping},
};

TEST(NamedObjects, CreatingAnExistingNameSetsErrorAlreadyExistsAndANewOneClearsTheError) {
  for (const auto& k : kKinds) {
    SCOPED_TRACE(k.label);
    tvtest::FreshBench bench;
    // Plants a stale error, so ERROR_SUCCESS afterwards proves that the successful create cleared
    // it and did not merely leave it alone.
    SetLastError(ERROR_INVALID_DATA);
    HANDLE first = k.create(L"TvName");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = k.create(L"TvName");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first) << "a new handle to the same object";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The last error is ERROR_ALREADY_EXISTS here; planting another code repeats the clearing
    // check for an object without a name.
    SetLastError(ERROR_INVALID_DATA);
    HANDLE unnamed = k.create(nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    for (HANDLE h : {first, second, unnamed}) CloseHandle(h);
  }
}

TEST(NamedObjects, OpeningAMissingNameFailsWithErrorFileNotFound) {
  for (const auto& k : kKinds) {
    SCOPED_TRACE(k.label);
    tvtest::FreshBench bench;
    EXPECT_EQ(k.open(L"TvMissing"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }
}

TEST(NamedObjects, TheObjectEndsWithItsLastHandle) {
  for (const auto& k : kKinds) {
    SCOPED_TRACE(k.label);
    tvtest::FreshBench bench;
    HANDLE a = k.create(L"TvShortLived");
    HANDLE b = k.open(L"TvShortLived");
    ASSERT_NE(b, nullptr);
    // Handle count: a and b make two, closing a leaves one, opening c makes two again, and closing
    // b and c ends the object. The creating handle has no special role.
    CloseHandle(a);
    HANDLE c = k.open(L"TvShortLived");
    EXPECT_NE(c, nullptr) << "one handle still open";
    CloseHandle(b);
    CloseHandle(c);
    EXPECT_EQ(k.open(L"TvShortLived"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE d = k.create(L"TvShortLived");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "created anew";
    CloseHandle(d);
  }
}

// The kinds share one set of names, so a clash is an error of its own, distinct from both "already
// exists" and "not found". The failed calls return null and leave no handles to close.
TEST(NamedObjects, ANameHeldByAnotherKindOfObjectFailsWithErrorInvalidHandle) {
  tvtest::FreshBench bench;
  HANDLE mutex = CreateNamedMutex(L"TvMutexName");
  HANDLE event = CreateNamedEvent(L"TvEventName");
  EXPECT_EQ(CreateNamedEvent(L"TvMutexName"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(CreateNamedMutex(L"TvEventName"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenNamedEvent(L"TvMutexName"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(CreateNamedMapping(L"TvEventName"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(mutex);
  CloseHandle(event);
}

TEST(NamedObjects, NamesAreCaseSensitive) {
  tvtest::FreshBench bench;
  HANDLE upper = CreateNamedEvent(L"TvCase");
  HANDLE lower = CreateNamedEvent(L"tvcase");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // Signalling one and finding the other unsignalled shows two separate objects, beyond what the
  // error code says.
  SetEvent(upper);
  EXPECT_EQ(WaitForSingleObject(lower, 0), WAIT_TIMEOUT);
  CloseHandle(upper);
  CloseHandle(lower);
}

TEST(NamedObjects, AllHandlesToANameReachOneObject) {
  tvtest::FreshBench bench;
  HANDLE e1 = CreateNamedEvent(L"TvOneEvent");
  HANDLE e2 = OpenNamedEvent(L"TvOneEvent");
  SetEvent(e2);
  EXPECT_EQ(WaitForSingleObject(e1, 0), WAIT_OBJECT_0);
  // TRUE makes this thread the owner from the start, so the wait below raises its ownership count
  // from one to two.
  HANDLE m1 = CreateMutexW(nullptr, TRUE, L"TvOneMutex");
  HANDLE m2 = OpenNamedMutex(L"TvOneMutex");
  EXPECT_EQ(WaitForSingleObject(m2, 0), WAIT_OBJECT_0) << "the owner again, through the other handle";
  DWORD other = WAIT_FAILED;
  // Ownership belongs to a thread, not to a handle: a wait on this thread would succeed again, so
  // the refusal has to be observed from another one.
  std::thread([&] { other = WaitForSingleObject(m1, 0); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  // Two releases balance the initial ownership and the wait; either handle serves, since the count
  // is kept in the object.
  EXPECT_TRUE(ReleaseMutex(m1));
  EXPECT_TRUE(ReleaseMutex(m2));
  for (HANDLE h : {e1, e2, m1, m2}) CloseHandle(h);
}

TEST(NamedObjects, CreatingAnExistingObjectKeepsItsSettings) {
  tvtest::FreshBench bench;
  // bInitialOwner is ignored for a mutex that exists.
  HANDLE m1 = CreateMutexW(nullptr, FALSE, L"TvKept");
  HANDLE m2 = nullptr;
  // Starts as TRUE so that the check below passes only if ReleaseMutex really returned FALSE.
  BOOL released = TRUE;
  // A second thread makes the request, because a release succeeds only for the owner. Had the TRUE
  // been honoured, this release would have worked. The join makes m2 and released readable
  // afterwards.
  std::thread([&] {
    m2 = CreateMutexW(nullptr, TRUE, L"TvKept");
    released = ReleaseMutex(m2);
  }).join();
  EXPECT_FALSE(released);
  EXPECT_EQ(WaitForSingleObject(m1, 0), WAIT_OBJECT_0);
  ReleaseMutex(m1);
  // bManualReset and bInitialState are ignored for an event that exists.
  HANDLE e1 = CreateEventW(nullptr, FALSE, FALSE, L"TvKeptEvent");
  // Asks for manual reset and signalled. If either were honoured, the first wait below would
  // succeed at once, or the last one would succeed a second time.
  HANDLE e2 = CreateEventW(nullptr, TRUE, TRUE, L"TvKeptEvent");
  EXPECT_EQ(WaitForSingleObject(e1, 0), WAIT_TIMEOUT);
  SetEvent(e2);
  EXPECT_EQ(WaitForSingleObject(e1, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e1, 0), WAIT_TIMEOUT) << "still auto-reset";
  for (HANDLE h : {m1, m2, e1, e2}) CloseHandle(h);
}

TEST(NamedObjects, TwoBenchesDoNotShareNames) {
  tvtest::FreshBench first;
  HANDLE m = CreateNamedMutex(L"ICOperateSync_2014_3_28");
  {
    // The first bench stays alive around this inner one, and the inner one ends before the name is
    // opened again, so both the separation and the return to the first are checked.
    tvtest::FreshBench second;
    EXPECT_EQ(OpenNamedMutex(L"ICOperateSync_2014_3_28"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }
  HANDLE again = OpenNamedMutex(L"ICOperateSync_2014_3_28");
  EXPECT_NE(again, nullptr);
  CloseHandle(again);
  CloseHandle(m);
}

TEST(NamedObjects, OpenWithoutANameFailsWithErrorInvalidParameter) {
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
