#include <sim/bench.h>
#include <sim/shutdown.h>
#include <sim/state_file.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <sstream>

namespace sim {
namespace {

struct Token {
  struct Entry {
    std::wstring name;
    bool enabled;
  };
  std::vector<Entry> held;
};

Token FreshToken() {
  return Token{{{L"SeShutdownPrivilege", false},
                {L"SeChangeNotifyPrivilege", true},
                {L"SeUndockPrivilege", false},
                {L"SeIncreaseWorkingSetPrivilege", false},
                {L"SeTimeZonePrivilege", false}}};
}

std::mutex g_tokenLock;
Token& TheToken() {
  static Token* t = new Token(FreshToken());
  return *t;
}

// With g_tokenLock held.
Token::Entry* Find(const std::wstring& name) {
  if (name == L"SeShutdownPrivilege" && ShutdownFaults::Get().privilegeAbsent) return nullptr;
  auto& held = TheToken().held;
  auto it = std::find_if(held.begin(), held.end(), [&](const Token::Entry& e) { return e.name == name; });
  return it == held.end() ? nullptr : &*it;
}

std::filesystem::path RecordPath() { return Bench::Current().Folder() / "shutdown.txt"; }

}  // namespace

ShutdownFaults& ShutdownFaults::Get() {
  static ShutdownFaults* f = new ShutdownFaults;
  return *f;
}

void ShutdownFaults::Reset() {
  std::lock_guard<std::mutex> lock(g_tokenLock);
  Get() = ShutdownFaults{};
  TheToken() = FreshToken();
}

bool TokenHolds(const std::wstring& privilege) {
  std::lock_guard<std::mutex> lock(g_tokenLock);
  return Find(privilege) != nullptr;
}

bool TokenEnabled(const std::wstring& privilege) {
  std::lock_guard<std::mutex> lock(g_tokenLock);
  const auto* e = Find(privilege);
  return e && e->enabled;
}

bool SetTokenPrivilege(const std::wstring& privilege, bool enabled) {
  std::lock_guard<std::mutex> lock(g_tokenLock);
  auto* e = Find(privilege);
  if (!e) return false;
  e->enabled = enabled;
  return true;
}

bool RemoveTokenPrivilege(const std::wstring& privilege) {
  std::lock_guard<std::mutex> lock(g_tokenLock);
  if (!Find(privilege)) return false;
  std::erase_if(TheToken().held, [&](const Token::Entry& e) { return e.name == privilege; });
  return true;
}

std::vector<std::wstring> TokenPrivileges() {
  std::lock_guard<std::mutex> lock(g_tokenLock);
  std::vector<std::wstring> names;
  for (const auto& e : TheToken().held)
    if (Find(e.name)) names.push_back(e.name);
  return names;
}

void RecordShutdown(const ShutdownRequest& request) {
  TransactStateFile(RecordPath(), true, [&](std::string& text) {
    char line[64];
    std::snprintf(line, sizeof line, "flags=0x%08X reason=0x%08X\n", request.flags, request.reason);
    text += line;
    return true;
  });
}

std::vector<ShutdownRequest> RecordedShutdowns() {
  std::vector<ShutdownRequest> out;
  TransactStateFile(RecordPath(), false, [&](std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      ShutdownRequest r;
      if (std::sscanf(line.c_str(), "flags=0x%X reason=0x%X", &r.flags, &r.reason) == 2) out.push_back(r);
    }
    return false;
  });
  return out;
}

}  // namespace sim
