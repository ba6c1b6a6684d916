// The fault sweep: runs the console write, verify and erase once without a
// fault to learn their requests, then once more per request index k and
// fault kind with that one request failing, each run a process of its own on
// a copy of the operation's starting bench. Every run must end by itself,
// without a crash or a sanitizer report, with Result.txt, burn_result.txt and
// the exit code telling one verdict, a failure id that the operation gives
// and that the step which said it failed posts, a PASS only when the
// device's memory holds what the operation promised, and no byte changed
// that the operation had no business changing.
//
//   fault_sweep [--short] [--sample N] [--jobs N] [--ops write,verify,...]
//               [--kinds error,status,...] [--boards VQ3,...,EEP8] [--timeout-s S] [--keep]
//               [--only BOARD/OP:KIND:K]
//
// The child runs the program itself (the same start-up as tarvolin) with the
// built-in configuration plus "LogType=1", so that burn_result.txt records the
// failure id.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <platform/resources.h>
#include <sim/child_run.h>
#include <sim/chip_faults.h>
#include <win/resources.h>
#include <win/text.h>

#include "app/CommandLine.h"
#include "app/TarvolinApp.h"
#include <afx/winapp.h>
#include "support/otp_image.h"

CTarvolinApp g_App;

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- the child

int ChildRun(int argc, char** argv) {
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(3032), L"ICINI");
  const auto* p = res ? static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, res))) : nullptr;
  if (!p) return 97;
  std::vector<unsigned char> text(p, p + SizeofResource(nullptr, res));
  static const char kLogType[] = "\r\nLogType=1\r\n";
  text.insert(text.end(), kLogType, kLogType + sizeof kLogType - 1);
  platform::resources::Override(L"ICINI", 3032, std::move(text));

  return AfxWinMain(ProcessCommandLine(argc, argv));
}

// ---------------------------------------------------------------- helpers

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path SelfPath() { return fs::read_symlink("/proc/self/exe"); }

// A hard link where the file system allows one (the program's folder is
// where it was started from), else a copy.
void LinkOrCopy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

struct Exit {
  bool hung = false;
  bool signaled = false;
  int code = -1;  // exit code, or the signal
  double seconds = 0;
};

// Runs argv in cwd with extra environment ("KEY=value"), output to outFile,
// killed after timeoutS.
Exit Spawn(const std::vector<std::string>& argv, const fs::path& cwd, const std::vector<std::string>& env,
           const fs::path& outFile, double timeoutS) {
  std::vector<std::pair<std::string, std::string>> vars;
  for (const std::string& e : env) vars.emplace_back(e.substr(0, e.find('=')), e.substr(e.find('=') + 1));
  const sim::ChildRun run =
      sim::RunChild(argv[0], {argv.begin() + 1, argv.end()}, cwd, vars, outFile, timeoutS);
  Exit r;
  r.hung = run.killed;
  r.signaled = run.signal != 0 && !run.killed;
  r.code = run.signal ? run.signal : run.exitCode;
  r.seconds = static_cast<double>(run.wallNs) / 1e9;
  return r;
}

// ---------------------------------------------------------------- operations

enum class Op { kWrite, kVerify, kVerifyDiffer, kErase, kDumpOtp };
const char* OpName(Op op) {
  switch (op) {
    case Op::kWrite: return "write";
    case Op::kVerify: return "verify";
    case Op::kVerifyDiffer: return "verify-differ";
    case Op::kErase: return "erase";
    case Op::kDumpOtp: return "dumpotp";
  }
  return "?";
}

// The failure ids each operation's steps post (a run that fails before the
// operation, in the device open or the image fit, writes no burn-result line).
const std::map<Op, std::set<int>> kFailureIds = {
    {Op::kWrite, {41512, 41530, 41531, 41702, 41704, 41705, 41706, 41708, 41709, 41710, 41711, 41712, 41713, 41715,
                  41717, 41802, 41803, 41804, 41917, 41935, 42042}},
    {Op::kVerify, {41512, 41530, 41704, 41708, 41709, 41802}},
    {Op::kVerifyDiffer, {41512, 41530, 41704, 41708, 41709, 41802}},
    {Op::kErase, {41512, 41705, 41710, 41711}},
    {Op::kDumpOtp, {41512, 41708, 41928, 41933, 41938}},
};
// An OTP board's write: the block write's ids besides the common ones.
const std::set<int> kOtpWriteIds = {41512, 41530, 41531, 41708, 41709, 41713, 41715, 41914, 41916, 41917, 41918,
                                    41919, 41923, 41924, 41925, 41926, 41927, 41928, 41937};

// The failure lines the steps print ("----------------: " and the text) and
// the ids those steps post: a failure's id must belong to a step that said
// it failed.
const std::pair<const char*, std::set<int>> kStepFailures[] = {
    {"Disable Write Protect Fail\n", {41710}},
    {"Erase Flash Fail\n", {41705}},
    {"Check Flash Empty Fail\n", {41717}},
    {"Write Flash Code Fail\n", {41706}},
    {"Read Flash Code Fail\n", {41704, 41717}},  // also the blank check's failed read
    {"Check Flash Code Fail\n", {41709}},
    {"Write Tag Fail\n", {41712}},
    {"Code Exceed Max Length\n", {41917}},
    {"Enable Write Protect Fail\n", {41711}},
    {"Devcie ResetToCache Fail\n", {41512}},
    {"Device is not in cache mode\n", {41935}},
    {"Device ResetToUpdateFW Fail\n", {41512}},
    {"Load File Data Fail!\n", {41530}},
    {"Parse FW File Fail!\n", {41531}},
    {"Firmware is not for this device\n", {41715}},
    {"Write I2CEEP Fail\n", {41804}},
    {"Read I2CEEP Fail\n", {41802}},
    {"Check I2CEEP Fail\n", {41709}},
    {"Write I2CEEP Tag Fail\n", {41712}},
    {"Device ResetToRom Fail\n", {41512}},
};

// False when the output names failed steps and the id is none of theirs.
bool IdFitsTheFailedSteps(const std::string& output, int id) {
  bool named = false;
  for (const auto& [text, ids] : kStepFailures) {
    if (output.find(std::string("----------------: ") + text) == std::string::npos) continue;
    named = true;
    if (ids.count(id)) return true;
  }
  return !named;
}

enum class Kind { kError, kStatus, kTimeout, kUnplugBack, kUnplugGone };
const Kind kAllKinds[] = {Kind::kError, Kind::kStatus, Kind::kTimeout, Kind::kUnplugBack, Kind::kUnplugGone};
const char* KindName(Kind k) {
  switch (k) {
    case Kind::kError: return "error";
    case Kind::kStatus: return "status";
    case Kind::kTimeout: return "timeout";
    case Kind::kUnplugBack: return "unplug-back";
    case Kind::kUnplugGone: return "unplug-gone";
  }
  return "?";
}

sim::ChipFault FaultFor(Kind kind, std::uint32_t k) {
  sim::ChipFault f;
  f.request = sim::ChipFault::Request::kAny;
  f.skip = k;
  switch (kind) {
    case Kind::kError:  // the I/O control fails
      f.effect = sim::ChipFault::Effect::kWindowsError;
      f.error = 31;
      break;
    case Kind::kStatus:  // the device refuses: it stalls and reports "out of range"
      f.effect = sim::ChipFault::Effect::kStall;
      f.status = 0x07;
      break;
    case Kind::kTimeout:
      f.effect = sim::ChipFault::Effect::kTimeout;
      break;
    case Kind::kUnplugBack:
      f.effect = sim::ChipFault::Effect::kUnplug;
      f.backMs = 2000;
      break;
    case Kind::kUnplugGone:
      f.effect = sim::ChipFault::Effect::kUnplug;
      break;
  }
  return f;
}

struct Config {
  fs::path self, tool, work;
  double timeoutS = 60;
  unsigned jobs = 0;
  bool keep = false;
};

// A device of one chip family on its own board, with the board's built-in
// image; or a board whose code memory is an EEPROM, with an image made for it.
struct Board {
  const char* name;
  const char* chip;  // "" for the default bench's device
  const char* vid;
  const char* pid;
  WORD image;  // 0: an EEPROM or OTP image for the chip's IC type
  const char* memory = "spi";
  BYTE icType = 0;
};
const Board kBoards[] = {
    {"VQ3", "", "2C7D", "5E31", 3021},        {"VQ1", "VQ1", "4B52", "119F", 3030},
    {"VQ2", "VQ2", "2C7D", "1179", 3028},     {"VQ4", "VQ4", "3A41", "1113", 3026},
    {"VQ5", "VQ5", "4B52", "1126", 3027},     {"VQ6", "VQ6", "3A41", "118C", 3029},
    {"EEP16", "VQ3", "2C7D", "5E31", 0, "eeprom16", 21}, {"EEP8", "VQ1", "4B52", "119F", 0, "eeprom8", 17},
    {"OTP", "VQ3", "2C7D", "5E31", 0, "otp", 21},
};
bool IsOtp(const Board& b) { return std::strcmp(b.memory, "otp") == 0; }

// An OTP image: its code and two config records.
std::string OtpImage(const Board& board) {
  const tvtest::OtpImage otp = tvtest::MakeOtpImage(board.icType, 3000, [](tvtest::BlockWriter& w) {
    w.Record(0x7A, tvtest::Fill(40, 0x11)).Record(0x7B, tvtest::Fill(12, 0x22));
  });
  return {otp.bytes.begin(), otp.bytes.end()};
}

// What an OTP holds for the device that boots it: the latest code block and
// the latest config block (their entries' flags 0x55 and 0xAA), each with the
// ECC entries in use applied. Where the entries lie may differ from run to
// run (an entry that fails to program moves up); what they hold may not.
std::string OtpBlocks(const std::string& otp) {
  constexpr size_t kVD = 16240, kECC = 16320;
  if (otp.size() < kECC + 64) return "(short)";
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(otp[at]); };
  std::string out;
  for (unsigned flag : {0x55u, 0xAAu}) {
    for (int n = 15; n >= 0; --n) {
      const size_t e = kVD + 5 * static_cast<size_t>(n);
      if (byte(e + 4) != flag) continue;
      const size_t address = byte(e) << 8 | byte(e + 1), length = byte(e + 2) << 8 | byte(e + 3);
      std::string block = otp.substr(std::min(address, otp.size()), length);
      for (size_t k = 0; k < 16; ++k) {
        const size_t c = kECC + 4 * k, at = byte(c) << 8 | byte(c + 1);
        if (byte(c + 3) == 'Z' && at >= address && at - address < block.size()) block[at - address] = otp[c + 2];
      }
      out += block + "|";
      break;
    }
  }
  return out;
}

// 512 bytes: the block's header at the image start (the memory kind, the
// tag, block kind 1 and the IC type, total 6, no records), then a pattern.
// Small, as every 8 bytes are a request or more.
std::string EepromImage(const Board& board) {
  const char kind = std::string(board.memory) == "eeprom8" ? '\x11' : '\x12';
  std::string image = {kind, '\xA5', static_cast<char>(board.icType << 3 | 1), '\x06', '\x00', '\x00'};
  for (size_t i = image.size(); i < 512; ++i) image.push_back(static_cast<char>(i * 5 + 1));
  return image;
}

// The start of an operation: its bench, and what the device must hold after it.
struct Baseline {
  const Board* board;
  Op op;
  fs::path bench;  // copied for every run
  fs::path image;
  std::vector<std::string> args;
  std::string before;    // the flash at the start
  std::string promised;  // the flash a PASS must leave
  // The 64 KB blocks the operation may change (those the fault-free write
  // changed; every block for an erase; none for a verify).
  std::vector<bool> mayChange;
  std::vector<std::string> setups;  // of the fault-free run's requests, in order
  std::string promisedFile;  // what a PASS of a dump must have written
  std::string Name() const { return std::string(board->name) + "/" + OpName(op); }
};

// The board's code memory.
fs::path FlashFile(const fs::path& bench, const Board& board) {
  return bench / "devices" / "dev0" / (std::string(board.memory) + ".bin");
}
constexpr size_t kBlock = 0x10000;
constexpr char kDumpFile[] = "dump.bin";

struct RunOutcome {
  Exit exit;
  std::string verdict;  // "pass", "fail", or what Result.txt held
  std::optional<std::string> burnVerdict;  // "Pass" or "Fail" of the last line
  std::optional<int> id;
  std::string output;
  std::string flash;
  std::string dump;  // the file a dump wrote
  bool faultFired = false;
  std::string hit;  // the fault log's line
};

// Result.txt's verdict is its last four bytes.
std::string VerdictOf(const std::string& result) {
  if (result.size() >= 4) {
    const std::string tail = result.substr(result.size() - 4);
    if (tail == "pass" || tail == "fail") return tail;
  }
  return result.empty() ? "(none)" : "(bad)";
}

void ParseBurn(const std::string& text, RunOutcome& o) {
  // The last line that holds "Pass," or "Fail,", then the id after it.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    for (const char* word : {"Pass,", "Fail,"}) {
      const auto at = line.find(word);
      if (at == std::string::npos) continue;
      o.burnVerdict = std::string(word, 4);
      const std::string rest = line.substr(at + 5);
      const auto digit = rest.find_first_of("-0123456789");
      o.id = digit == std::string::npos ? std::nullopt : std::optional<int>(std::atoi(rest.c_str() + digit));
    }
  }
}

RunOutcome RunOnce(const Config& cfg, const Baseline& b, const fs::path& dir, const std::optional<sim::ChipFault>& fault,
                   const fs::path& trace = {}) {
  fs::remove_all(dir);
  fs::create_directories(dir / "prog");
  fs::create_directories(dir / "cwd");
  fs::copy(b.bench, dir / "bench", fs::copy_options::recursive);
  if (fault) WriteFile(dir / "bench" / "devices" / "dev0" / "faults.txt", sim::ChipFaults::ToText(*fault) + "\n");
  LinkOrCopy(cfg.self, dir / "prog" / "fault_sweep");
  LinkOrCopy(b.image, dir / "prog" / "fw.qfw");

  std::vector<std::string> argv = {(dir / "prog" / "fault_sweep").string(), "--child-run"};
  argv.insert(argv.end(), b.args.begin(), b.args.end());
  std::vector<std::string> env = {"ZEL_BENCH=" + (dir / "bench").string(), "ZEL_CLOCK_SCALE=100",
                                  "ASAN_OPTIONS=exitcode=99:detect_leaks=1",
                                  "UBSAN_OPTIONS=halt_on_error=1:exitcode=98:print_stacktrace=1"};
  if (!trace.empty()) env.push_back("ZEL_USB_TRACE=" + trace.string());
  RunOutcome o;
  o.exit = Spawn(argv, dir / "cwd", env, dir / "out.txt", cfg.timeoutS);
  o.output = ReadFile(dir / "out.txt");
  o.verdict = VerdictOf(ReadFile(dir / "prog" / "Result.txt"));
  if (fs::exists(dir / "cwd" / "burn_result.txt")) ParseBurn(ReadFile(dir / "cwd" / "burn_result.txt"), o);
  o.flash = ReadFile(FlashFile(dir / "bench", *b.board));
  o.dump = ReadFile(dir / "cwd" / kDumpFile);
  const std::string log = ReadFile(dir / "bench" / "devices" / "dev0" / "faults.log");
  o.faultFired = !log.empty();
  o.hit = log.substr(0, log.find('\n'));
  return o;
}

// What is wrong with a run, by class; empty when nothing is.
struct Findings {
  std::vector<std::string> classes;
  void Add(const std::string& c) { classes.push_back(c); }
};

bool Sanitizer(const std::string& out) {
  return out.find("ERROR: AddressSanitizer") != std::string::npos ||
         out.find("ERROR: LeakSanitizer") != std::string::npos || out.find("runtime error:") != std::string::npos;
}

Findings Judge(const Baseline& b, const RunOutcome& o, bool faultExpected) {
  Findings f;
  if (o.exit.hung) {
    f.Add("hang");
    return f;
  }
  if (o.exit.signaled || (o.exit.code != 0 && o.exit.code != 1) || Sanitizer(o.output)) f.Add("crash");
  const bool pass = o.verdict == "pass";
  if (o.verdict != "pass" && o.verdict != "fail") f.Add("inconsistent");
  if ((o.exit.code == 0) != pass && !o.exit.signaled) f.Add("inconsistent");
  if (o.burnVerdict) {
    if ((*o.burnVerdict == "Pass") != pass) f.Add("inconsistent");
  } else if (pass || o.output.find("Get IC Info Fail") == std::string::npos) {
    // Only a run that never reached the operation has no burn-result line.
    f.Add("inconsistent");
  }
  const bool held = IsOtp(*b.board) && b.op == Op::kWrite ? OtpBlocks(o.flash) == OtpBlocks(b.promised)
                                                           : o.flash == b.promised;
  if (pass && (!held || (b.op == Op::kDumpOtp && o.dump != b.promisedFile))) f.Add("false-pass");
  bool outside = o.flash.size() != b.before.size();
  for (size_t at = 0; !outside && at < o.flash.size(); at += kBlock)
    outside = !b.mayChange[at / kBlock] && o.flash.compare(at, kBlock, b.before, at, kBlock) != 0;
  if (outside) f.Add("wrote-outside");
  const std::set<int>& ids = IsOtp(*b.board) && b.op == Op::kWrite ? kOtpWriteIds : kFailureIds.at(b.op);
  if (!pass && o.burnVerdict && o.id && (!ids.count(*o.id) || !IdFitsTheFailedSteps(o.output, *o.id)))
    f.Add("unexpected-id");
  if (faultExpected && !o.faultFired) f.Add("fault-not-fired");
  return f;
}

std::vector<std::string> TraceSetups(const fs::path& trace) {
  std::vector<std::string> setups;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    // Requests answered "not ready" by a fresh arrival are not seen by faults.
    if (line.find("\"status\":21}") != std::string::npos) continue;
    const auto at = line.find("\"setup\":\"");
    setups.push_back(at == std::string::npos ? "?" : line.substr(at + 9, 16));
  }
  return setups;
}

// The exit code is the signal's number when a signal ended the run.
std::string Describe(const RunOutcome& o) {
  std::ostringstream s;
  s << "verdict=" << o.verdict << " exit=" << (o.exit.hung ? "hang" : o.exit.signaled ? "signal " : "")
    << o.exit.code << " burn=" << o.burnVerdict.value_or("-") << " id=" << (o.id ? std::to_string(*o.id) : "-");
  return s.str();
}

struct Job {
  const Baseline* base;
  Kind kind;
  std::uint32_t k;
};

std::vector<std::uint32_t> Indexes(std::uint32_t n, std::uint32_t sample) {
  std::vector<std::uint32_t> ks;
  if (!sample || sample >= n) {
    for (std::uint32_t k = 0; k < n; ++k) ks.push_back(k);
    return ks;
  }
  for (std::uint32_t i = 0; i < sample; ++i) ks.push_back(static_cast<std::uint32_t>((std::uint64_t{n - 1} * i) / (sample - 1)));
  ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
  return ks;
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

int Usage() {
  std::fprintf(stderr,
               "usage: fault_sweep [--short] [--sample N] [--jobs N] [--ops write,verify,verify-differ,erase,dumpotp]\n"
               "                   [--kinds error,status,timeout,unplug-back,unplug-gone] [--timeout-s S]\n"
               "                   [--boards VQ3,VQ1,VQ2,VQ4,VQ5,VQ6,EEP16,EEP8,OTP] [--keep] [--only BOARD/OP:KIND:K]\n");
  return 2;
}

// The fault-free runs of one board: write on a fresh bench; verify, verify
// with the image's last byte changed in the flash (when the plain verify
// passes) and erase after that write. Appends their baselines.
bool RecordBoard(const Config& cfg, const Board& board, const std::set<std::string>& ops, std::vector<Baseline>& bases) {
  const fs::path root = cfg.work / "base" / board.name;
  const fs::path fresh = root / "fresh";
  fs::create_directories(fresh);
  std::vector<std::vector<std::string>> steps = {{"create"}};
  if (*board.chip)
    steps = {{"create", "--empty"},
             {"add-device", "dev0", "--at", "xhci0:2", "--chip", board.chip, "--vid", board.vid, "--pid", board.pid,
              "--rev", "0100", "--memory", board.memory}};
  for (auto& step : steps) {
    step.insert(step.begin(), cfg.tool.string());
    if (Spawn(step, cfg.work, {"ZEL_BENCH=" + fresh.string()}, root / "create.txt", 60).code != 0) {
      std::fprintf(stderr, "fault_sweep: cannot make the %s bench: %s\n", board.name, ReadFile(root / "create.txt").c_str());
      return false;
    }
  }
  std::string image = IsOtp(board) ? OtpImage(board) : EepromImage(board);
  if (board.image) {
    HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(board.image), L"BINARY");
    const auto* p = res ? static_cast<const char*>(LockResource(LoadResource(nullptr, res))) : nullptr;
    if (!p) return false;
    image.assign(p, SizeofResource(nullptr, res));
  }
  const fs::path imageFile = root / "fw.qfw";
  WriteFile(imageFile, image);

  auto record = [&](Op op, const fs::path& bench, std::vector<std::string> args, const char* expect,
                    std::string* verdict = nullptr) -> Baseline* {
    Baseline b{&board, op, bench, imageFile, std::move(args), ReadFile(FlashFile(bench, board)), {}, {}, {}, {}};
    const fs::path dir = root / "record" / OpName(op);
    const fs::path trace = root / "record" / (std::string(OpName(op)) + ".jsonl");
    fs::create_directories(trace.parent_path());
    const RunOutcome o = RunOnce(cfg, b, dir, std::nullopt, trace);
    if (verdict) *verdict = o.verdict;
    if (expect && o.verdict != expect) {
      std::fprintf(stderr, "fault_sweep: the fault-free %s gives %s, not %s; see %s\n", b.Name().c_str(),
                   o.verdict.c_str(), expect, dir.c_str());
      return nullptr;
    }
    b.setups = TraceSetups(trace);
    const size_t blocks = (b.before.size() + kBlock - 1) / kBlock;
    // -erase takes no image: it erases the SPI flash, never an EEPROM.
    const bool erases = op == Op::kErase && std::string(board.memory) == "spi";
    b.mayChange.assign(blocks, erases);
    if (op == Op::kWrite) {
      b.promised = o.flash;
      for (size_t at = 0; at < o.flash.size(); at += kBlock)
        b.mayChange[at / kBlock] = o.flash.compare(at, kBlock, b.before, at, kBlock) != 0;
      // The next operations start where the good write left the device.
      fs::copy(dir / "bench", root / "written", fs::copy_options::recursive);
      fs::remove(root / "written" / "devices" / "dev0" / "faults.log");
    } else if (op == Op::kErase) {
      b.promised = erases ? std::string(b.before.size(), '\xFF') : b.before;
    } else if (op == Op::kDumpOtp) {
      b.promised = b.before;  // a dump changes nothing
      b.promisedFile = image;
    } else {
      // A verify that the fault-free run fails must never pass.
      b.promised = o.verdict == "pass" && op == Op::kVerify ? b.before : "(never)";
    }
    const Findings f = Judge(b, o, false);
    if (!f.classes.empty()) {
      std::fprintf(stderr, "fault_sweep: the fault-free %s is judged %s; see %s\n", b.Name().c_str(),
                   f.classes[0].c_str(), dir.c_str());
      return nullptr;
    }
    bases.push_back(std::move(b));
    return &bases.back();
  };
  const size_t first = bases.size();
  if (!record(Op::kWrite, fresh, {"-f", "-write", "fw.qfw"}, "pass")) return false;
  const fs::path written = root / "written";
  // An OTP takes no verify or erase: its write, then the dump of what it holds.
  if (IsOtp(board)) {
    if (ops.count("dumpotp") && !record(Op::kDumpOtp, written, {"-f", "-dumpotp", kDumpFile}, "pass")) return false;
    if (!ops.count("write")) bases.erase(bases.begin() + static_cast<std::ptrdiff_t>(first));
    return true;
  }
  std::string verified;
  if ((ops.count("verify") || ops.count("verify-differ")) &&
      !record(Op::kVerify, written, {"-f", "-verify", "fw.qfw"}, nullptr, &verified))
    return false;
  if (ops.count("verify-differ") && verified == "pass") {
    const fs::path differ = root / "differ";
    fs::copy(written, differ, fs::copy_options::recursive);
    std::string flash = ReadFile(FlashFile(differ, board));
    flash[image.size() - 1] = static_cast<char>(flash[image.size() - 1] ^ 0x01);
    WriteFile(FlashFile(differ, board), flash);
    if (!record(Op::kVerifyDiffer, differ, {"-f", "-verify", "fw.qfw"}, "fail")) return false;
  }
  if (ops.count("erase") && !record(Op::kErase, written, {"-f", "-erase", "x"}, "pass")) return false;
  for (size_t i = bases.size(); i-- > first;)
    if (!ops.count(OpName(bases[i].op))) bases.erase(bases.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The child's arguments are those after "--child-run" (argv[1] stands in for argv[0]).
  if (argc >= 2 && std::strcmp(argv[1], "--child-run") == 0) return ChildRun(argc - 1, argv + 1);

  Config cfg;
  cfg.self = SelfPath();
  cfg.tool = TV_BENCH_TOOL;
  std::uint32_t sample = 0;
  std::set<std::string> ops = {"write", "verify", "verify-differ", "erase", "dumpotp"};
  std::vector<const Board*> boards;
  for (const Board& b : kBoards) boards.push_back(&b);
  std::vector<Kind> kinds(std::begin(kAllKinds), std::end(kAllKinds));
  std::optional<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--short") sample = 6;
    else if (a == "--sample") sample = static_cast<std::uint32_t>(std::atoi(next().c_str()));
    else if (a == "--jobs") cfg.jobs = static_cast<unsigned>(std::atoi(next().c_str()));
    else if (a == "--timeout-s") cfg.timeoutS = std::atof(next().c_str());
    else if (a == "--keep") cfg.keep = true;
    else if (a == "--only") only = next();
    else if (a == "--ops") {
      const auto v = Split(next());
      ops = {v.begin(), v.end()};
    } else if (a == "--boards") {
      boards.clear();
      for (const auto& name : Split(next()))
        for (const Board& b : kBoards)
          if (name == b.name) boards.push_back(&b);
    } else if (a == "--kinds") {
      kinds.clear();
      for (const auto& name : Split(next()))
        for (Kind k : kAllKinds)
          if (name == KindName(k)) kinds.push_back(k);
    } else return Usage();
  }
  if (!cfg.jobs) cfg.jobs = std::max(1u, std::thread::hardware_concurrency());
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fault-sweep-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  cfg.work = pattern;

  std::vector<Baseline> bases;
  bases.reserve(4 * std::size(kBoards));  // jobs point into it
  for (const Board* board : boards)
    if (!RecordBoard(cfg, *board, ops, bases)) return 1;

  std::vector<Job> jobs;
  for (const Baseline& b : bases)
    for (Kind kind : kinds)
      for (std::uint32_t k : Indexes(static_cast<std::uint32_t>(b.setups.size()), sample)) {
        if (only && b.Name() + ":" + KindName(kind) + ":" + std::to_string(k) != *only) continue;
        jobs.push_back({&b, kind, k});
      }

  std::map<std::string, std::vector<std::string>> found;  // class -> cases
  std::map<std::string, unsigned> byKind;
  std::pair<double, std::string> slowest{0, ""};
  size_t done = 0;
  std::mutex m;
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < jobs.size();) {
      const Job& j = jobs[i];
      const std::string name = j.base->Name() + ":" + KindName(j.kind) + ":" + std::to_string(j.k);
      const fs::path dir = cfg.work / "runs" / (std::string(j.base->board->name) + "-" + OpName(j.base->op) + "-" +
                                                KindName(j.kind) + "-" + std::to_string(j.k));
      const RunOutcome o = RunOnce(cfg, *j.base, dir, FaultFor(j.kind, j.k));
      const Findings f = Judge(*j.base, o, true);
      std::lock_guard lock(m);
      ++byKind[KindName(j.kind)];
      if (o.exit.seconds > slowest.first) slowest = {o.exit.seconds, name};
      if (++done % 1000 == 0) std::fprintf(stderr, "fault_sweep: %zu of %zu runs\n", done, jobs.size());
      for (const auto& c : f.classes) {
        const std::string setup = j.k < j.base->setups.size() ? j.base->setups[j.k] : "?";
        found[c].push_back(name + " setup=" + setup + " " + Describe(o) + " dir=" + dir.string());
      }
      if (f.classes.empty() && !cfg.keep) fs::remove_all(dir);
    }
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < cfg.jobs; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("fault sweep: %zu operations, %zu runs in %.1f s (%u at a time), work folder %s\n", bases.size(),
              jobs.size(), seconds, cfg.jobs, cfg.work.c_str());
  for (const Baseline& b : bases)
    std::printf("  %-18s %zu requests without a fault\n", b.Name().c_str(), b.setups.size());
  if (!jobs.empty()) std::printf("slowest run: %s, %.2f s\n", slowest.second.c_str(), slowest.first);
  std::printf("faults injected by kind:");
  for (const auto& [k, n] : byKind) std::printf(" %s %u", k.c_str(), n);
  std::printf("\n");
  const char* kClasses[] = {"false-pass", "crash", "hang", "inconsistent", "unexpected-id", "wrote-outside",
                            "fault-not-fired"};
  bool bad = false;
  for (const char* c : kClasses) {
    const auto it = found.find(c);
    const size_t n = it == found.end() ? 0 : it->second.size();
    std::printf("%-16s %zu\n", c, n);
    if (!n) continue;
    // A run may send fewer requests than the fault-free one when a wait for
    // the device ends on the clock (a loaded machine): then it had no fault,
    // and was judged as such. Shown, not counted against the program.
    bad |= std::strcmp(c, "fault-not-fired") != 0;
    for (size_t i = 0; i < std::min<size_t>(n, 5); ++i) std::printf("    %s\n", it->second[i].c_str());
  }
  if (!bad && !cfg.keep) fs::remove_all(cfg.work);
  return bad ? 1 : 0;
}
