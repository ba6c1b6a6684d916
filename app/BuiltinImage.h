// The device's built-in image, the one both front ends write when they have
// no file: found by its key in the IC-type table, else the default image.
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#include <functional>

class CDevFlow;

// "FFU_vvvv_pppp" from the device's list text ("FFU" for a text without
// "&"; strEmptyTextKey, when given, for an empty text), and for the
// two-image board its letter by the byte readBoardSelect gives, asked for
// only for that board.
CString BuiltinImageKey(const CString& strDevText, const CString& strEmptyTextKey,
                        const std::function<BYTE()>& readBoardSelect);
// The key's image (the IC-type table's, else the default one) moved into the
// flow's file-image slot; the built-in slot is left empty.
void LoadBuiltinImageAsFile(CDevFlow& flow, const CString& strKey);
