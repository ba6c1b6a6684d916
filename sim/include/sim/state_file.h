// A bench state file that several processes share: read under a shared lock,
// updated under an exclusive one and replaced atomically (write + rename), so
// a reader never sees half a file.
#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace sim {

// Calls fn with the file's text ("" when absent). With exclusive set, the text
// fn leaves is written back when fn returns true.
void TransactStateFile(const std::filesystem::path& file, bool exclusive, const std::function<bool(std::string&)>& fn);

// The whole file in one read; false when it cannot be opened.
bool ReadStateText(const std::filesystem::path& file, std::string& text);

// What a state file's text last parsed to. Readers on the request path
// (every USB request loads the topology) mostly find the same text again and
// skip the parse; comparing the text is exact, unlike a time stamp.
template <class T>
class ParsedStateCache {
 public:
  std::optional<T> Find(const std::filesystem::path& file, const std::string& text) {
    std::lock_guard lock(m_);
    if (value_ && file == file_ && text == text_) return value_;
    return std::nullopt;
  }
  void Keep(const std::filesystem::path& file, const std::string& text, const T& value) {
    std::lock_guard lock(m_);
    file_ = file;
    text_ = text;
    value_ = value;
  }

 private:
  std::mutex m_;
  std::filesystem::path file_;
  std::string text_;
  std::optional<T> value_;
};

}  // namespace sim
