// One walk over a USB configuration descriptor set, shared by every finder
// and the video parser. Nothing is read outside the set: wTotalLength from
// its header, capped by the bytes actually held.
#pragma once
#include <win/types.h>

#include <algorithm>

namespace zvcam {

inline WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
inline DWORD Le32(const BYTE* p) { return static_cast<DWORD>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24); }

class Descriptors {
 public:
  Descriptors(const BYTE* config, DWORD length)
      : set_(config), total_(config && length >= 4 ? std::min<DWORD>(Le16(config + 2), length) : 0) {}

  DWORD Total() const { return total_; }
  // A descriptor starts at `at` (its length and type bytes are inside).
  bool Starts(DWORD at) const { return at + 2 <= total_; }
  // The descriptor at `at` has a usable length and lies wholly inside the set.
  bool Whole(DWORD at) const { return Starts(at) && set_[at] >= 2 && at + set_[at] <= total_; }
  // Where the next descriptor begins: by the length byte, by 2 when it is below 2.
  DWORD Next(DWORD at) const { return at + std::max<DWORD>(set_[at], 2); }
  const BYTE* At(DWORD at) const { return set_ + at; }
  BYTE Length(DWORD at) const { return set_[at]; }
  BYTE Type(DWORD at) const { return set_[at + 1]; }
  // The subtype of a whole descriptor of 3 bytes or more, else -1.
  int Subtype(DWORD at) const { return Whole(at) && set_[at] >= 3 ? set_[at + 2] : -1; }

  // Calls f(at) for each whole descriptor from `from` on while f says go on;
  // a too-short length byte is stepped over, a descriptor running past the
  // end ends the walk. Gives the offset f stopped at, or -1.
  template <class F>
  int Find(DWORD from, F f) const {
    for (DWORD at = from; Starts(at); at = Next(at)) {
      if (set_[at] < 2) continue;
      if (!Whole(at)) return -1;
      if (f(at)) return static_cast<int>(at);
    }
    return -1;
  }

 private:
  const BYTE* set_;
  DWORD total_;
};

}  // namespace zvcam
