/*
 * Reads VID/PID pairs from a text resource of the running program and answers whether a pair is
 * listed, parsing the resource anew for each question.
 */
#include "flows/FlashDownloadLists.h"

#include <win/resources.h>

#include <cstdio>
#include <sstream>
#include <string>

std::vector<VidPidPair> LoadFlashList(int nResourceId) {
  std::vector<VidPidPair> pairs;
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(nResourceId), L"FLASHLISTS");
  const DWORD size = res ? SizeofResource(nullptr, res) : 0;
  HGLOBAL data = size ? LoadResource(nullptr, res) : nullptr;
  const char* bytes = data ? static_cast<const char*>(LockResource(data)) : nullptr;
  if (!bytes) return pairs;
  std::istringstream in(std::string(bytes, size));
  for (std::string line; std::getline(in, line);) {
    unsigned vid = 0, pid = 0;
    // Reads at most four hex digits per number: VID_1234&PID_00AB gives 0x1234 and 0x00AB. Lines
    // without both numbers are skipped.
    if (std::sscanf(line.c_str(), "VID_%4x&PID_%4x", &vid, &pid) == 2)
      pairs.push_back({static_cast<WORD>(vid), static_cast<WORD>(pid)});
  }
  return pairs;
}

bool IsInFlashList(int nResourceId, WORD wVid, WORD wPid) {
  for (const VidPidPair& p : LoadFlashList(nResourceId))
    if (p.wVid == wVid && p.wPid == wPid) return true;
  return false;
}
