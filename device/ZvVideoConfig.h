// The USB Video Class function of a configuration descriptor set, broken
// into its control units and streaming interfaces. Plain data: the records
// are zeroed with memset and copied as bytes, so every owned part is a raw
// pointer with its count, released only by ZvCam_FreeParsedConfig.
#pragma once
#include <win/types.h>

// Control slots, indexed by slot number (slot 0 is never marked).
#define ZV_CAMERA_SLOTS 18
#define ZV_PROCESSING_SLOTS 19
#define ZV_XU_DESCRIPTOR_BYTES 28

#pragma pack(push, 1)
// One alternate setting of a streaming interface that carries the header's endpoint.
struct ZvVideoEndpointEntry {
  BYTE bAlternateSetting;
  BYTE bEndpointAddress;
  DWORD dwMaxPacketSize;  // wMaxPacketSize, zero-extended
  BYTE bInterval;
};
#pragma pack(pop)
static_assert(sizeof(ZvVideoEndpointEntry) == 7);

// A frame descriptor from its fourth byte on: 23 bytes, then 4 per discrete
// interval or 12 (minimum, maximum, step) for a continuous range.
struct ZvVideoFrame {
  BYTE* pData;
  DWORD dwLength;
};

struct ZvVideoStillSize {
  WORD wWidth;
  WORD wHeight;
  BYTE bCompression;  // 0 when the descriptor names fewer compressions than sizes
};

struct ZvVideoFormat {
  BYTE bSubtype;
  BYTE bFormatIndex;
  BYTE* pDescriptor;  // the format descriptor's bytes
  DWORD dwDescriptorLength;
  ZvVideoFrame* pFrames;  // framed formats only (subtypes 4, 6, 14, 16)
  DWORD dwFrameCount;
  ZvVideoStillSize* pStillSizes;
  DWORD dwStillCount;
  BYTE* pColorMatching;  // the colour-matching descriptor's bytes, or null
  DWORD dwColorMatchingLength;
};

struct ZvVideoStreaming {
  BYTE bInterfaceNumber;
  BYTE bHeaderKind;  // 1 input, 2 output, 0 none
  BYTE bEndpointAddress;
  BYTE bTerminalLink;
  BYTE bStillCaptureMethod;
  BYTE bTriggerSupport;
  BYTE bTriggerUsage;
  ZvVideoFormat* pFormats;
  DWORD dwFormatCount;
  ZvVideoEndpointEntry* pEndpoints;
  DWORD dwEndpointCount;
};

struct ZvVideoInterruptEndpoint {
  BYTE bPresent;
  BYTE bEndpointAddress;
  BYTE bmAttributes;
  WORD wMaxPacketSize;
  BYTE bInterval;
  WORD wMaxTransferSize;
};

struct ZvVideoTerminal {
  BYTE bPresent;
  BYTE bTerminalId;
  WORD wTerminalType;
  BYTE bAssocTerminal;
  BYTE bSourceId;  // output terminals
};

struct ZvVideoCameraTerminal {
  ZvVideoTerminal terminal;
  WORD wObjectiveFocalLengthMin;
  WORD wObjectiveFocalLengthMax;
  WORD wOcularFocalLength;
  BYTE bControlSize;
  DWORD bmControls;
  BYTE controls[ZV_CAMERA_SLOTS];
};

struct ZvVideoSelectorUnit {
  BYTE bPresent;
  BYTE bUnitId;
  BYTE bNrInPins;
};

struct ZvVideoProcessingUnit {
  BYTE bPresent;
  BYTE bUnitId;
  BYTE bSourceId;
  WORD wMaxMultiplier;
  BYTE bControlSize;
  DWORD bmControls;
  BYTE controls[ZV_PROCESSING_SLOTS];
};

struct ZvVideoExtensionUnit {
  BYTE descriptor[ZV_XU_DESCRIPTOR_BYTES];  // zero past a shorter descriptor
  DWORD dwControlCount;                     // bits set in the control bitmap
  BYTE* pSlots;                             // highest set bit + 1 entries, set bits 1
  DWORD dwSlotCount;
};

struct ZvCamParsedConfig {
  WORD bcdUVC;
  DWORD dwClockFrequency;
  BYTE bFirstInterface;
  DWORD dwStreamingCount;
  ZvVideoStreaming* pStreaming;
  ZvVideoInterruptEndpoint interruptEndpoint;
  ZvVideoCameraTerminal cameraTerminal;
  ZvVideoTerminal inputTerminal;  // the first input terminal that is not a camera
  ZvVideoTerminal outputTerminal;
  ZvVideoSelectorUnit selectorUnit;
  ZvVideoProcessingUnit processingUnit;
  DWORD dwExtensionUnitCount;
  ZvVideoExtensionUnit* pExtensionUnits;
};

struct ZvCamDeviceInfo;

// 1 when the device is a composite with interface associations, an
// association starting at interfaceNumber is a video function, its control
// interface is there and its interfaces follow; else 0 and parsed emptied.
BOOL ZvCam_ParseVideoConfig(const ZvCamDeviceInfo* info, const BYTE* config, DWORD length, ZvCamParsedConfig* parsed,
                            DWORD interfaceNumber);
void ZvCam_FreeParsedConfig(ZvCamParsedConfig* parsed);
void ZvCam_FreeVideoFormat(ZvVideoFormat* format);
// ZvCam_CopyDeviceInfo, then the copy's configuration parsed again.
BOOL ZvCam_CopyDeviceInfoReparse(const ZvCamDeviceInfo* src, ZvCamDeviceInfo* dst, DWORD interfaceNumber);

// Searches over a descriptor set (wTotalLength from its header, at most
// length bytes), from the descriptor at offset `from` on (itself included).
// Each gives the descriptor's offset, or -1. A criterion of -1 is any.
int ZvCam_FindDescriptor(const BYTE* config, DWORD length, DWORD from, int type, int subtype);
int ZvCam_FindInterface(const BYTE* config, DWORD length, DWORD from, int cls, int subclass, int number, int alt);
// The next streaming format descriptor after the one at `from`, before the next interface.
int ZvCam_FindNextFormat(const BYTE* config, DWORD length, DWORD from);
int ZvCam_FindFirstOfType(const BYTE* config, DWORD length, int type);
