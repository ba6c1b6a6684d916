// How close a console download comes to what the bus, the chip and the
// program's mandated waits allow, and what our own code adds: runs the real
// program (write, then verify) as a child on fresh benches with the timing
// model on, and prints one table of medians and spreads in real seconds.
//
//   bench_download [--runs N] [--scale S] [--timing full|high]
#include <platform/run_account.h>
#include <sim/bench.h>
#include <sim/child_run.h>
#include <sim/usb_topology.h>
#include <tv/vendor_constants.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
  int runs = 3;
  double scale = 1;
  std::string timing = "full";
};

// One child run's figures, in real seconds (memory in MB).
struct Sample {
  // The account's durations count platform time and are divided by the clock scale, so that they
  // compare with wall; platform alone is wall multiplied by the scale.
  double wall = 0, platform = 0, bus = 0, chip = 0, waits = 0, cpu = 0, rssMb = 0;
  double firstRequest = 0, waitsBeforeFirst = 0;
  double Limit() const { return bus + chip + waits; }
  double Ratio() const { return wall / Limit(); }
  // Waits stay out of the divisor, so long mandated pauses cannot make the processor cost look
  // small.
  double CpuShare() const { return cpu / (bus + chip); }
};

struct Case {
  std::string name;
  std::uint32_t imageBytes;
  std::vector<Sample> samples;
};

// A file that cannot be opened gives an empty vector, which main takes as a missing demo.
std::vector<char> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& p, const std::vector<char>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// demo.qfw, then a counting pattern up to `size`, so every page is written.
std::vector<char> Image(const std::vector<char>& demo, std::uint32_t size) {
  // A demo longer than size is kept whole. Otherwise each added byte depends on its index alone:
  // index 100 gives 700 + 60 = 760, of which the low byte is 0xF8.
  std::vector<char> image = demo;
  for (std::uint32_t i = static_cast<std::uint32_t>(image.size()); i < size; ++i)
    image.push_back(static_cast<char>((i * 7 + 0x3C) & 0xFF));
  return image;
}

double Seconds(std::int64_t ns) { return static_cast<double>(ns) / 1e9; }

std::uint8_t DefaultChipIcType() {
  std::uint8_t icType = 0;
  for (const tv::ChipRow& r : tv::kChipRows)
    if (std::string(r.chip) == "VQ3") icType = r.icType;  // the default chip
  return icType;
}

// An OTP image (memory kind 0x60) for the default chip: the header, the HW
// AP and EEPROM-information records, a code record of `code` bytes (a
// counting pattern) and two configuration records.
std::vector<char> OtpImage(std::uint32_t code) {
  const unsigned icType = DefaultChipIcType();
  std::vector<char> r;
  const auto le = [&](unsigned v) {
    r.push_back(static_cast<char>(v));
    r.push_back(static_cast<char>(v >> 8));
  };
  r.insert(r.end(), {6, 47});
  le(tv::HwApIdFor(static_cast<std::uint8_t>(icType)));
  le(0x1060);
  r.insert(r.end(), {3, 8, 0});
  const unsigned at = static_cast<unsigned>(6 + r.size());  // the code record's offset in the block
  r.insert(r.end(), {static_cast<char>(0xFF), static_cast<char>(0xE7)});
  le(code + 8);
  le(at + 8);
  le(code);
  for (std::uint32_t i = 0; i < code; ++i) r.push_back(static_cast<char>((i * 13 + 5) & 0xFF));
  for (char type : {0x7A, 0x7B}) {
    r.insert(r.end(), {42, type});
    r.insert(r.end(), 40, 0x11);
  }
  // The global header: memory kind, tag, IC type and kind, total length, five records.
  std::vector<char> image(6 + r.size());
  const unsigned total = static_cast<unsigned>(image.size());
  const char header[6] = {0x60, static_cast<char>(tv::kConfigHeaderTag), static_cast<char>(icType << 3 | 2),
                          static_cast<char>(total & 0xFF), static_cast<char>(total >> 8), 5};
  std::copy(std::begin(header), std::end(header), image.begin());
  std::copy(r.begin(), r.end(), image.begin() + 6);
  return image;
}

// An EEPROM image: the block at its start names the memory and the default
// chip's IC type, then a counting pattern up to `size`.
std::vector<char> EepromImage(std::uint8_t kind, std::uint32_t size) {
  const std::uint8_t icType = DefaultChipIcType();
  constexpr std::uint8_t kBlockKind = 1, kHeaderBytes = 6;
  std::vector<char> image = {static_cast<char>(kind), static_cast<char>(tv::kConfigHeaderTag),
                             static_cast<char>(icType << 3 | kBlockKind), static_cast<char>(kHeaderBytes), 0, 0};
  for (std::uint32_t i = static_cast<std::uint32_t>(image.size()); i < size; ++i)
    image.push_back(static_cast<char>((i * 7 + 0x3C) & 0xFF));
  return image;
}

// Runs one operation; false (with a message) when it did not pass.
bool RunOne(const fs::path& folder, const std::string& operation, const std::string& image, const Options& o,
            Sample& s) {
  // Dropping the dash turns "-write" into write.account and write.out, so the two operations of a
  // run keep separate files in one folder.
  const fs::path account = folder / (operation.substr(1) + ".account");
  const fs::path output = folder / (operation.substr(1) + ".out");
  // An account left by an earlier child must not pass for this one's figures.
  fs::remove(account);
  const sim::ChildRun run =
      sim::RunChild(folder / "prog" / "tarvolin", {"-f", operation, image}, folder,
                    {{"ZEL_BENCH", (folder / "bench").string()},
                     {"ZEL_ACCOUNT", account.string()},
                     {"ZEL_CLOCK_SCALE", std::to_string(o.scale)},
                     {"ZEL_USB_TRACE", ""}},
                    output);
  const auto a = platform::account::Read(account);
  // A zero exit code is not enough: without a readable account there is nothing to split the wall
  // time into.
  if (run.exitCode != 0 || !a) {
    std::fprintf(stderr, "%s %s failed (exit %d); see %s\n", operation.c_str(), image.c_str(), run.exitCode,
                 output.c_str());
    return false;
  }
  s.wall = Seconds(run.wallNs);
  // The child's clock runs scale times as fast as real time, so 2 s of wall time at scale 10 is 20
  // s for the program.
  s.platform = s.wall * a->scale;
  // The opposite conversion: 3,000,000,000 ns on the account at scale 10 is 0.3 real seconds.
  s.bus = Seconds(static_cast<std::int64_t>(a->busNs)) / a->scale;
  s.chip = Seconds(static_cast<std::int64_t>(a->chipNs)) / a->scale;
  s.waits = Seconds(static_cast<std::int64_t>(a->waitNs)) / a->scale;
  s.cpu = Seconds(run.userNs + run.systemNs);
  // The first request is a point in time on the same clock as the child's start, so it is
  // subtracted and not scaled; zero means no request was recorded.
  s.firstRequest = a->firstRequestNs ? Seconds(a->firstRequestNs - run.startNs) : 0;
  // Scaled like the other waits, so that it can be subtracted from firstRequest.
  s.waitsBeforeFirst = Seconds(static_cast<std::int64_t>(a->waitBeforeFirstNs)) / a->scale;
  s.rssMb = static_cast<double>(run.maxRssKb) / 1024;
  return true;
}

// Sorts its own copy, so the caller's order stays. It needs at least one value; an even count
// takes the mean of the middle two, so 1, 2, 4, 9 gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F>
std::vector<double> Column(const Case& c, F f) {
  std::vector<double> v;
  for (const Sample& s : c.samples) v.push_back(f(s));
  return v;
}

// One table column. The printf format sets both the precision and the column's width, and value
// derives the figure from a single sample, so medians are taken over per-run results.
struct Field {
  const char* head;
  const char* format;
  double (*value)(const Sample&);
};

const Field kFields[] = {
    {"wall s", "%9.3f", [](const Sample& s) { return s.wall; }},
    {"plat s", "%9.3f", [](const Sample& s) { return s.platform; }},
    {"bus s", "%8.3f", [](const Sample& s) { return s.bus; }},
    {"chip s", "%8.3f", [](const Sample& s) { return s.chip; }},
    {"waits s", "%8.3f", [](const Sample& s) { return s.waits; }},
    {"limit s", "%9.3f", [](const Sample& s) { return s.Limit(); }},
    {"tot/lim", "%8.4f", [](const Sample& s) { return s.Ratio(); }},
    {"ours ms", "%8.1f", [](const Sample& s) { return (s.wall - s.Limit()) * 1e3; }},
    {"cpu ms", "%7.1f", [](const Sample& s) { return s.cpu * 1e3; }},
    {"cpu/b+c", "%8.4f", [](const Sample& s) { return s.CpuShare(); }},
    {"1st ms", "%7.1f", [](const Sample& s) { return s.firstRequest * 1e3; }},
    {"1st-w ms", "%8.1f", [](const Sample& s) { return (s.firstRequest - s.waitsBeforeFirst) * 1e3; }},
    {"rss MB", "%7.1f", [](const Sample& s) { return s.rssMb; }},
};

void PrintTable(const std::vector<Case>& cases) {
  std::printf("%-22s %-6s", "case", "");
  for (const Field& f : kFields) {
    char cell[32];
    std::snprintf(cell, sizeof cell, f.format, 0.0);
    std::printf(" %*s", static_cast<int>(std::string(cell).size()), f.head);
  }
  std::printf("\n");
  for (const Case& c : cases) {
    if (c.samples.empty()) continue;
    for (int row = 0; row < 2; ++row) {
      std::printf("%-22s %-6s", row ? "" : c.name.c_str(), row ? "spread" : "median");
      for (const Field& f : kFields) {
        const auto v = Column(c, f.value);
        const double x = row ? *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end())
                             : Median(v);
        std::printf(" ");
        std::printf(f.format, x);
      }
      std::printf("\n");
    }
  }
}

void PrintTargets(const std::vector<Case>& cases) {
  std::printf("\ntargets (medians): tot/lim <= 1.05, cpu/b+c <= 0.02, 1st < 50 ms, rss < 4 x image + 8 MB\n");
  for (const Case& c : cases) {
    if (c.samples.empty()) continue;
    auto m = [&](double (*f)(const Sample&)) { return Median(Column(c, f)); };
    const double ratio = m([](const Sample& s) { return s.Ratio(); });
    const double cpu = m([](const Sample& s) { return s.CpuShare(); });
    const double first = m([](const Sample& s) { return s.firstRequest; }) * 1e3;
    const double own = m([](const Sample& s) { return s.firstRequest - s.waitsBeforeFirst; }) * 1e3;
    const double rss = m([](const Sample& s) { return s.rssMb; });
    const double rssTarget = 4.0 * c.imageBytes / (1 << 20) + 8;
    auto mark = [](bool ok) { return ok ? "ok  " : "MISS"; };
    std::printf("%-22s tot/lim %s  cpu %s  1st %s (without requested waits %s)  rss %s (%.1f of %.1f MB)\n",
                c.name.c_str(), mark(ratio <= 1.05), mark(cpu <= 0.02), mark(first < 50), mark(own < 50),
                mark(rss < rssTarget), rss, rssTarget);
  }
}

// An unknown option, or a known one without its value, fails the whole line. Numbers are clamped
// instead: "--runs abc" reads as 0 and becomes 1, and a scale below 1 becomes 1.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Only looks ahead; the index moves past the value once the option has accepted it.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--runs" && v) o.runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--scale" && v) o.scale = std::max(1.0, std::atof(argv[++i]));
    else if (a == "--timing" && v && (std::string(v) == "full" || std::string(v) == "high")) o.timing = argv[++i];
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, "usage: bench_download [--runs N] [--scale S] [--timing full|high]\n");
    return 2;
  }
  const fs::path app = TV_APP_DIR;
  const std::vector<char> demo = ReadFile(app / "demo.qfw");
  if (demo.empty()) {
    std::fprintf(stderr, "no %s\n", (app / "demo.qfw").c_str());
    return 1;
  }
  std::random_device random;
  const fs::path root = fs::temp_directory_path() / ("tarvolin-bench-" + std::to_string(random()));

  // The bench's device: its own memory and the image written to it. The
  // EEPROM moves 8 bytes per request and waits out a write cycle for each.
  struct Setup {
    const char* label;
    const char* memory;
    std::uint32_t memorySize;
    std::vector<char> image;
  };
  const Setup setups[] = {
      {"64 KB", "spi", 1u << 20, Image(demo, 64u << 10)},
      {"512 KB", "spi", 1u << 20, Image(demo, 512u << 10)},
      {"EEPROM16 8 KB", "eeprom16", 64u << 10, EepromImage(0x12, 8u << 10)},
      // Its code and config blocks to a blank OTP; an OTP image has no verify.
      {"OTP 8 KB", "otp", 16u << 10, OtpImage(8000)},
  };
  std::vector<Case> cases;
  bool ok = true;
  for (const Setup& setup : setups) {
    const auto bytes = static_cast<std::uint32_t>(setup.image.size());
    Case write{std::string(setup.label) + " write", bytes, {}};
    Case verify{std::string(setup.label) + " verify", bytes, {}};
    for (int run = 0; run < o.runs && ok; ++run) {
      // A fresh bench and program folder per run: the console program keeps
      // Result.txt in its own folder.
      const fs::path folder = root / (std::string(setup.memory) + "-" + std::to_string(bytes) + "-" + std::to_string(run));
      fs::create_directories(folder / "prog");
      fs::create_directories(folder / "bench");
      std::ofstream(folder / "bench" / "timing.txt") << o.timing << "\n";
      sim::Bench::Use(folder / "bench");
      sim::Topology::Update([&](sim::Topology& t) {
        t.devices.front().memory = setup.memory;
        t.devices.front().memorySize = setup.memorySize;
      });
      fs::copy_file(app / "tarvolin", folder / "prog" / "tarvolin");
      WriteFile(folder / "prog" / "image.qfw", setup.image);
      const bool otp = std::string(setup.memory) == "otp";
      Sample w, v;
      ok = RunOne(folder, "-write", "image.qfw", o, w) && (otp || RunOne(folder, "-verify", "image.qfw", o, v));
      if (!ok) break;
      write.samples.push_back(w);
      if (!otp) verify.samples.push_back(v);
    }
    cases.push_back(std::move(write));
    if (!verify.samples.empty()) cases.push_back(std::move(verify));
  }

  std::printf("console download against its limit: timing %s, clock scale %g (%s mode), %d run(s) per case\n",
              o.timing.c_str(), o.scale, o.scale == 1 ? "real" : "fast", o.runs);
  std::printf("all times in real seconds; limit = bus + chip + the program's requested waits\n\n");
  PrintTable(cases);
  PrintTargets(cases);
  if (ok) fs::remove_all(root);
  return ok ? 0 : 1;
}
