// The proxy driver's three builds, embedded as resources of type "DRIVER"
// (resources/DRIVER, made by resources/tools/make_driver_images.py).
#pragma once

namespace tv {

inline constexpr wchar_t kDriverResourceType[] = L"DRIVER";
inline constexpr unsigned short kDriverResourceX86 = 3101;
inline constexpr unsigned short kDriverResourceX64 = 3102;
inline constexpr unsigned short kDriverResourceArm64 = 3104;
// The file version the three builds carry.
inline constexpr unsigned short kEmbeddedDriverVersion[4] = {2, 1, 0, 7};

}  // namespace tv
