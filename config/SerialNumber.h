// Writing a serial number into a firmware image by rebuilding its
// configuration block with the text in a string record.
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#include <span>

#include "config/ConfigLocate.h"

// The longest single-byte text a serial-number record takes.
inline constexpr size_t kMaxSerialNumberLength = 48;

// Into the type-1 string record (a new one when the block has none); sets
// the download length to the rebuilt block and its code. True when the
// image was rewritten; on false the image is untouched.
bool SaveSNByDescriptor(const BlockContext& ctx, std::span<BYTE> image, const CString& strSN);
// Into the type-3 serial-number record, prefixed by 0x07 when "SN Function"
// is set; the download length stays.
bool SaveSNByAddress(const BlockContext& ctx, std::span<BYTE> image, const CString& strSN);
