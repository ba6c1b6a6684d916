/*
 * Runs a callback over a file's whole text under an advisory lock and replaces the file when the
 * callback returns true in exclusive mode. The lock spans read, callback and write, so two
 * exclusive callers can't overwrite each other's update.
 */
#include <sim/state_file.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sim {
namespace {

// flock on a side file: it is never replaced, so every process locks the same inode.
class FileLock {
 public:
  FileLock(const std::filesystem::path& lockFile, bool exclusive) {
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot open lock " + lockFile.string());
    // A signal can interrupt the wait; that is retried, not reported.
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0)
      if (errno != EINTR) throw std::runtime_error("cannot lock " + lockFile.string());
  }
  ~FileLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAtomically(const std::filesystem::path& file, const std::string& text) {
  auto tmp = file;
  tmp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    // Pushes buffered bytes out so a write error shows in the check below, before the rename
    // replaces the good file.
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, file);
}

}  // namespace

void TransactStateFile(const std::filesystem::path& file, bool exclusive, const std::function<bool(std::string&)>& fn) {
  std::filesystem::create_directories(file.parent_path());
  auto lockFile = file;
  lockFile += ".lock";
  FileLock lock(lockFile, exclusive);
  // A missing file reads as empty text.
  std::string text = ReadAll(file);
  // fn runs in both modes, but edits made under a shared lock are dropped.
  if (fn(text) && exclusive) WriteAtomically(file, text);
}

}  // namespace sim
