// File mappings (sections) as kernel objects: the memory is a file the
// views map, so every process that opens the section maps the same pages.
#pragma once
#include <platform/kobject.h>

#include <memory>
#include <string_view>

#include "sync_internal.h"

namespace platform::sync {

// The open backing file of a section.
class SectionFile {
 public:
  SectionFile(int fd, DWORD size) : fd_(fd), size_(size) {}
  ~SectionFile();
  SectionFile(const SectionFile&) = delete;
  SectionFile& operator=(const SectionFile&) = delete;
  int Fd() const { return fd_; }
  DWORD Size() const { return size_; }

 private:
  int fd_;
  DWORD size_;
};

class SectionObject : public KernelObject {
 public:
  explicit SectionObject(std::shared_ptr<SectionFile> file) : file_(std::move(file)) {}
  const SectionFile& File() const { return *file_; }

 private:
  std::shared_ptr<SectionFile> file_;
};

// The backing file of the named section in the shared table's slot `slot`,
// with the table locked: a created section gets a new, zeroed file of size
// bytes (views of an earlier section of that slot keep theirs); an existing
// one is opened as it is. Null with error set on failure.
std::shared_ptr<SectionFile> OpenSectionFile(int slot, bool created, DWORD size, DWORD& error);

// Named sections of the current bench, beside the named mutexes and events.
NamedResult OpenNamedSection(std::wstring_view name, bool create, DWORD size);

}  // namespace platform::sync
