// A second process on the same bench: re-runs this test binary with one test
// selected and ZEL_BENCH naming the bench folder.
#pragma once
#include <filesystem>
#include <string>

namespace tvtest {

// Runs the test `name` ("Suite.Test") in a child process; returns its exit code.
int RunChildTest(const std::string& name, const std::filesystem::path& benchFolder);
// True inside a child started by RunChildTest (child-only tests skip otherwise).
bool IsChildTest();

}  // namespace tvtest
