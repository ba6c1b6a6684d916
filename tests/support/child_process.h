// A second process on the same bench: re-runs this test binary with one test
// selected and ZEL_BENCH naming the bench folder.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace tvtest {

// Runs the test `name` ("Suite.Test") in a child process; returns its exit code.
// A wrapper command (for instance unshare and its options) runs it instead.
int RunChildTest(const std::string& name, const std::filesystem::path& benchFolder,
                 const std::vector<std::string>& wrapper = {});
// The same from a hard link (else a copy) of this test binary in
// programFolder, which the child then sees as the program's folder.
int RunChildTestIn(const std::string& name, const std::filesystem::path& benchFolder,
                   const std::filesystem::path& programFolder);
// True inside a child started by RunChildTest (child-only tests skip otherwise).
bool IsChildTest();

}  // namespace tvtest
