// Every setting of section "Tarvolin Config" with the default its readers
// pass. The readers restate the key by name; these are the one place to check
// keys and defaults against each other.
#pragma once

struct IntSetting {
  const char* key;
  int def;
};
struct TextSetting {
  const char* key;
  const char* def;
};

namespace cfg {

inline constexpr char kSection[] = "Tarvolin Config";

// Read with GetConfigInt (defaults fit its 8-bit default).
inline constexpr IntSetting kDebugLog{"Debug Log", 0};
inline constexpr IntSetting kLibType{"Lib Type", 0};
inline constexpr IntSetting kLockPort{"LockPort", 0};
inline constexpr IntSetting kAutoRun{"AutoRun", 0};
inline constexpr IntSetting kBcdType{"BCDType", 0};
inline constexpr IntSetting kCheckVidPidIni{"CheckVIDPID_INI", 0};
inline constexpr IntSetting kCheckVidPidBin{"CheckVIDPID_BIN", 0};
inline constexpr IntSetting kResetToCache{"ResetToCache", 1};
inline constexpr IntSetting kNormalReset{"Normal Reset", 1};
inline constexpr IntSetting kSaveSn{"SaveSN", 0};
inline constexpr IntSetting kSnAddress{"SN Address", 0};
inline constexpr IntSetting kSnFunction{"SN Function", 0};
inline constexpr IntSetting kDisableRebootCheck{"Disable Reboot Check", 0};
inline constexpr IntSetting kLoopTest{"Loop Test", 0};
inline constexpr IntSetting kLoopTestReboot{"Loop Test Reboot", 0};
inline constexpr IntSetting kLogType{"LogType", 0};
inline constexpr IntSetting kRtd3{"RTD3", 0};
inline constexpr IntSetting kCustomizeUi{"Customize UI", 0};

// Read with CIniFile::GetInt on g_pConfigFile.
inline constexpr IntSetting kIniType{"Ini Type", 0};
inline constexpr IntSetting kPortNo{"PortNo", 0};
inline constexpr IntSetting kAutoRunDelay{"AutoRunDelay", 0};
inline constexpr IntSetting kSaveResultToFile{"SaveResultToFile", 0};
inline constexpr IntSetting kEraseTimeOut{"EraseTimeOut", 10000};
inline constexpr IntSetting kEraseCommandTime{"EraseCommandTime", 0};
inline constexpr IntSetting kWaitTime{"Wait Time", 5000};

// Read with CIniFile::GetString. A secret: never print, trace or store it.
inline constexpr TextSetting kOtpPassword{"OTP Password", ""};

inline constexpr IntSetting kIntSettings[] = {
    kDebugLog,      kLibType,         kLockPort,     kAutoRun,        kBcdType,       kCheckVidPidIni,
    kCheckVidPidBin, kResetToCache,   kNormalReset,  kSaveSn,         kSnAddress,     kSnFunction,
    kDisableRebootCheck, kLoopTest,   kLoopTestReboot, kLogType,      kRtd3,          kCustomizeUi,
    kIniType,       kPortNo,          kAutoRunDelay, kSaveResultToFile, kEraseTimeOut, kEraseCommandTime,
    kWaitTime,
};

}  // namespace cfg
