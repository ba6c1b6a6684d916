// A bench state file that several processes share: read under a shared lock,
// updated under an exclusive one and replaced atomically (write + rename), so
// a reader never sees half a file.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace sim {

// Calls fn with the file's text ("" when absent). With exclusive set, the text
// fn leaves is written back when fn returns true.
void TransactStateFile(const std::filesystem::path& file, bool exclusive, const std::function<bool(std::string&)>& fn);

}  // namespace sim
