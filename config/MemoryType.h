// The memory type of the firmware image: which flow class writes it. The
// block parse sets it from the memory-kind byte; the console mode and the
// flow factory read it, possibly on another thread.
#pragma once
#include <atomic>

#include "config/ConfigBlock.h"

// 0 SPI flash, 1 NOR flash, 2 EEPROM8, 3 EEPROM16, 4 MTP, 6 OTP.
extern std::atomic<int> g_nMemoryType;

// Sets g_nMemoryType from the header's memory kind; a kind it does not know
// leaves it as it is. Returns 1.
int SetMemoryTypeFromHeader(const CDescGlobal& header);
