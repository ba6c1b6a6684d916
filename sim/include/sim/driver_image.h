// What the bench's loader takes as a kernel driver: a PE image ("MZ", e_lfanew,
// "PE\0\0", machine) that also carries the bench's driver marker. Our three
// proxy-driver builds in resources/DRIVER are such images.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace sim {

inline constexpr char kBenchDriverMarker[] = "TARVOLIN-BENCH-KERNEL-DRIVER";

// The image's machine (IMAGE_FILE_MACHINE_*), or 0 when it is no bench driver.
std::uint16_t BenchDriverMachine(const std::vector<std::uint8_t>& image);
// The machine the bench's kernel runs (from its profile).
std::uint16_t NativeMachine();

// Why a driver file does not load, as a Windows error code (0 when it loads):
// ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when missing, ERROR_BAD_EXE_FORMAT
// when it is not a driver for this machine.
std::uint32_t CheckDriverFile(const std::filesystem::path& hostPath);

}  // namespace sim
