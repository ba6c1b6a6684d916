/*
 * Maps handle values to shared kernel objects under one mutex. LookupHandle returns a shared
 * reference, so an object in use outlives a CloseHandle on another thread. A duplicate is a second
 * value for the same object.
 */
#include <platform/kobject.h>

#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct Table {
  std::mutex m;
  std::unordered_map<ULONG_PTR, std::shared_ptr<KernelObject>> entries;
  // Handles are multiples of 4, as on Windows; never reused soon.
  ULONG_PTR next = 0x1000;
};

Table& T() {
  static Table* t = new Table;  // outlives static destructors of other objects
  return *t;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  Table& t = T();
  std::lock_guard lock(t.m);
  // Values run 0x1000, 0x1004 and so on, so null is never issued.
  ULONG_PTR value = t.next;
  t.next += 4;
  t.entries.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
  Table& t = T();
  std::lock_guard lock(t.m);
  auto it = t.entries.find(reinterpret_cast<ULONG_PTR>(h));
  return it == t.entries.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE h) {
  // Declared outside the block so that the reference is released after the table is unlocked.
  std::shared_ptr<KernelObject> object;
  {
    Table& t = T();
    std::lock_guard lock(t.m);
    auto it = t.entries.find(reinterpret_cast<ULONG_PTR>(h));
    if (it == t.entries.end()) return false;
    // Takes over the table's reference. A count of 1 below then means that no duplicate handle and
    // no caller of LookupHandle holds the object.
    object = std::move(it->second);
    t.entries.erase(it);
  }
  // Outside the lock: the object may close further handles.
  if (object.use_count() == 1) object->OnLastHandleClosed();
  return true;
}

HANDLE DuplicateObjectHandle(HANDLE h) {
  auto object = LookupHandle(h);
  return object ? InsertHandle(std::move(object)) : nullptr;
}

size_t OpenHandleCount() {
  Table& t = T();
  std::lock_guard lock(t.m);
  return t.entries.size();
}

}  // namespace platform

BOOL CloseHandle(HANDLE hObject) {
  if (!platform::RemoveHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
