// The core-audio stand-in's classes, made by CoCreateInstance and by each other.
#pragma once
#include <win/coreaudio.h>

#include <sim/audio_endpoints.h>

namespace platform::coreaudio {

// The enumerator, with its one reference, or the injected failure.
HRESULT NewDeviceEnumerator(IUnknown** out);
// An audio client on the endpoint (index: its place in the collection it came from).
IAudioClient* NewAudioClient(const sim::AudioEndpoint& endpoint, int index);

// A CoTaskMem copy of the text.
LPWSTR TaskMemText(const std::wstring& text);

}  // namespace platform::coreaudio
