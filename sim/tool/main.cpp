// tarvolin-bench: creates and edits benches (the folder ZEL_BENCH names, or
// the default one): devices, hubs, plugging, memories.
#include <sim/bench.h>
#include <sim/chip_faults.h>
#include <sim/chip_model.h>
#include <sim/chip_reset.h>
#include <sim/device_tree.h>
#include <sim/machine.h>
#include <sim/usb_topology.h>

#include <platform/clock.h>
#include <tv/vendor_constants.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

const char kHelp[] =
    "usage: tarvolin-bench COMMAND [ARGS]   (bench: $ZEL_BENCH, else the default folder)\n"
    "\n"
    "  create [--empty]                 create the bench (default: one device of the default chip)\n"
    "  where                            print the bench folder\n"
    "  list                             controllers, hubs and devices, with instance ids of present ones\n"
    "  add-hub NAME --at PARENT:PORT [--vid HEX] [--pid HEX] [--ports N]\n"
    "  add-device NAME [--at PARENT:PORT] [--chip NAME] [--vid HEX] [--pid HEX] [--rev HEX]\n"
    "                  [--memory spi|eeprom8|eeprom16|otp] [--memsize BYTES (default: the kind's)]\n"
    "                  [--firmware FILE]\n"
    "                  [--serial TEXT] [--product TEXT] [--friendly TEXT] [--class TEXT] [--camera]\n"
    "                  [--unplugged]\n"
    "  remove NAME                      take a device off the bench\n"
    "  plug NAME [--after MS]           plug a device in (after MS of platform time)\n"
    "  unplug NAME [--after MS]         unplug a device\n"
    "  reenumerate NAME                 leave and arrive again at the same place\n"
    "  dump NAME FILE                   copy a device's memory to FILE\n"
    "  reset-device NAME                put a device's memory back to factory state, running as shipped\n"
    "  fault NAME [--request any|command|status|data-in|data-out|get-len|vendor] [--opcode N]\n"
    "             [--address N] [--skip N] [--count N] [--effect error|stall|timeout|unplug]\n"
    "             [--error N] [--status N] [--stall-ms N] [--back-ms N]\n"
    "                                   fail requests of the next process that uses the bench\n"
    "  fault NAME --clear               drop the device's fault plan and its log\n"
    "  machine [--arch x86|x64|arm64] [--wow64 0|1] [--version MAJOR.MINOR.BUILD]\n"
    "  help, --help                     this text\n";

// Returns the exit code 2 so that a command can end with "return Fail(...)".
int Fail(const std::string& message) {
  std::fprintf(stderr, "tarvolin-bench: %s\n", message.c_str());
  return 2;
}

// "--key value" and "--flag" options after the positional arguments.
struct Options {
  // Arguments that do not start with "--", in command-line order.
  std::vector<std::string> positional;
  // Keys keep their leading "--". A flag without a value is stored as "1".
  std::map<std::string, std::string> named;
  bool Has(const std::string& k) const { return named.count(k) != 0; }
  std::string Get(const std::string& k, const std::string& def = "") const {
    auto it = named.find(k);
    return it == named.end() ? def : it->second;
  }
  // Reads base 16 with or without 0x, so "10" is 16. The default stands in only for an absent
  // option.
  unsigned Hex(const std::string& k, unsigned def) const {
    return Has(k) ? static_cast<unsigned>(std::strtoul(Get(k).c_str(), nullptr, 16)) : def;
  }
  // Base 0 lets the text choose: "0x10" is 16, "010" is octal 8 and "10" is ten. Sizes, counts and
  // delays come through here, while ids go through Hex.
  unsigned Num(const std::string& k, unsigned def) const {
    return Has(k) ? static_cast<unsigned>(std::strtoul(Get(k).c_str(), nullptr, 0)) : def;
  }
};

// Options that take no value. A new flag has to be listed here, or Parse takes the argument after
// it as its value.
const char* kFlags[] = {"--empty", "--camera", "--unplugged", "--clear"};

// For "cam --vid 1234 --camera" this gives the positional "cam" and the named entries --vid=1234
// and --camera=1. A repeated option keeps its last value. Option names are not checked here, so an
// unknown one is simply stored.
Options Parse(const Args& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      o.positional.push_back(a);
      continue;
    }
    bool flag = false;
    for (const char* f : kFlags) flag |= a == f;
    // The ++i consumes the value, so the loop does not see it again, even when it starts with
    // "--". An option that ends the line has no value to take and gets "1".
    o.named[a] = flag || i + 1 >= args.size() ? "1" : args[++i];
  }
  return o;
}

// Splits at the last colon: "hub1:3" gives parent "hub1" and port 3. Ports start at 1, so "hub1:0"
// is refused, and so is "hub1:x", because atoi turns it into 0. The outputs may be written even
// when the result is false.
bool SplitAt(const std::string& at, std::string& parent, int& port) {
  auto colon = at.rfind(':');
  if (colon == std::string::npos) return false;
  parent = at.substr(0, colon);
  port = std::atoi(at.c_str() + colon + 1);
  return port > 0;
}

// A chip's own size for its kind of memory: 1 MB of SPI flash, else the personality's.
std::uint32_t DefaultMemorySize(const sim::DeviceSpec& d) {
  const sim::ChipPersonality& p = sim::PersonalityFor(d.chip);
  if (d.memory == "eeprom8") return p.eeprom8Size;
  if (d.memory == "eeprom16") return p.eeprom16Size;
  if (d.memory == "otp") return p.otpSize;
  return d.memorySize;
}

// The memory kind is part of the file name, so a device with memory "spi" keeps its contents in
// spi.bin of its state folder.
std::filesystem::path MemoryFile(const sim::DeviceSpec& d) { return sim::DeviceStateDir(d.name) / (d.memory + ".bin"); }
// Does not depend on the memory kind. The file exists only for a device that was given firmware.
std::filesystem::path FactoryFile(const sim::DeviceSpec& d) { return sim::DeviceStateDir(d.name) / "factory.bin"; }

// Factory state: the initial firmware when one was given, erased elsewhere
// (0xFF; an OTP's blank cells read 0x00).
bool WriteFactoryMemory(const sim::DeviceSpec& d) {
  std::vector<char> image(d.memorySize, static_cast<char>(d.memory == "otp" ? 0x00 : 0xFF));
  std::ifstream factory(FactoryFile(d), std::ios::binary);
  if (factory) factory.read(image.data(), static_cast<std::streamsize>(image.size()));
  std::filesystem::create_directories(sim::DeviceStateDir(d.name));
  std::ofstream out(MemoryFile(d), std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  return static_cast<bool>(out);
}

// Refuses to run when a topology file is there, so an existing bench is not overwritten. The
// topology is saved first, then each of its devices gets a memory file in factory state.
int Create(const Options& o) {
  if (std::filesystem::exists(sim::TopologyPath())) return Fail("a bench exists already in " + sim::Bench::Current().Folder().string());
  sim::Topology t = o.Has("--empty") ? sim::Topology::Bare() : sim::Topology::Default();
  t.Save();
  for (const auto& d : t.devices) WriteFactoryMemory(d);
  std::printf("created %s\n", sim::Bench::Current().Folder().c_str());
  return 0;
}

// Builds the device tree from the loaded topology only to look up instance ids; names, places and
// ids come from the topology itself.
int List(const Options&) {
  const sim::Topology t = sim::Topology::Load();
  const sim::DeviceTree tree = sim::DeviceTree::From(t);
  for (const auto& c : t.controllers) std::printf("controller %s root=%s ports=%d\n", c.name.c_str(), c.rootHub.c_str(), c.ports);
  for (const auto& h : t.hubs) std::printf("hub %s at %s:%d %04X:%04X\n", h.name.c_str(), h.parent.c_str(), h.port, h.vid, h.pid);
  for (const auto& d : t.devices) {
    // An unplugged device is not looked up, and a plugged one may be absent from the tree. Both
    // leave n null, and the line then ends after the plug state.
    const sim::DevNode* n = d.plugged ? tree.Find(d.devinst) : nullptr;
    // The temporary narrow string made from the instance id lives until printf returns, which is
    // what keeps its c_str() valid during the call.
    std::printf("device %s at %s:%d %04X:%04X rev %04X chip=%s memory=%s:%u %s%s%s\n", d.name.c_str(), d.parent.c_str(),
                d.port, d.vid, d.pid, d.rev, d.chip.c_str(), d.memory.c_str(), d.memorySize,
                d.plugged ? "plugged" : "unplugged", n ? " " : "", n ? std::string(n->instanceId.begin(), n->instanceId.end()).c_str() : "");
  }
  return 0;
}

int AddHub(const Options& o) {
  if (o.positional.size() != 1) return Fail("add-hub NAME --at PARENT:PORT");
  std::string parent;
  int port = 0;
  if (!SplitAt(o.Get("--at"), parent, port)) return Fail("--at PARENT:PORT is required");
  // The callback returns nothing, so a refusal travels out in this string. It also stops the
  // callback before it changes the topology.
  std::string error;
  sim::Topology::Update([&](sim::Topology& t) {
    // Hubs and devices share one set of names, so both lists are searched. The parent may be a hub
    // or a controller.
    if (t.FindHub(o.positional[0]) || t.FindDevice(o.positional[0])) error = "name in use: " + o.positional[0];
    else if (!t.FindHub(parent) && !t.FindController(parent)) error = "no such parent: " + parent;
    if (!error.empty()) return;
    auto& h = t.AddHub(o.positional[0], parent, port);
    // The new hub already carries its defaults, so an option that was not given writes the same
    // value back.
    h.vid = static_cast<std::uint16_t>(o.Hex("--vid", h.vid));
    h.pid = static_cast<std::uint16_t>(o.Hex("--pid", h.pid));
    h.ports = static_cast<int>(o.Num("--ports", static_cast<unsigned>(h.ports)));
  });
  return error.empty() ? 0 : Fail(error);
}

int AddDevice(const Options& o) {
  if (o.positional.size() != 1) return Fail("add-device NAME [options]");
  sim::DeviceSpec d;
  d.name = o.positional[0];
  d.parent = "xhci0";
  d.port = 1;
  if (o.Has("--at") && !SplitAt(o.Get("--at"), d.parent, d.port)) return Fail("--at PARENT:PORT");
  d.vid = static_cast<std::uint16_t>(o.Hex("--vid", tv::kMakerVendorId));
  d.pid = static_cast<std::uint16_t>(o.Hex("--pid", tv::kDefaultProductId));
  d.rev = static_cast<std::uint16_t>(o.Hex("--rev", tv::kDefaultRevision));
  d.chip = o.Get("--chip", d.chip);
  d.memory = o.Get("--memory", d.memory);
  d.memorySize = o.Num("--memsize", DefaultMemorySize(d));
  d.serial = o.Get("--serial");
  d.product = o.Get("--product", d.product);
  d.friendlyName = o.Get("--friendly");
  d.functionClass = o.Get("--class", d.functionClass);
  d.camera = o.Has("--camera");
  if (o.Has("--firmware")) {
    std::error_code ec;
    std::filesystem::create_directories(sim::DeviceStateDir(d.name));
    if (!std::filesystem::copy_file(o.Get("--firmware"), FactoryFile(d), std::filesystem::copy_options::overwrite_existing, ec))
      return Fail("cannot read firmware " + o.Get("--firmware"));
  }
  std::string error;
  sim::Topology::Update([&](sim::Topology& t) {
    if (t.FindDevice(d.name) || t.FindHub(d.name)) error = "name in use: " + d.name;
    else if (!t.FindHub(d.parent) && !t.FindController(d.parent)) error = "no such parent: " + d.parent;
    if (!error.empty()) return;
    auto& added = t.AddDevice(d);
    if (o.Has("--unplugged")) t.Unplug(added);
  });
  if (!error.empty()) return Fail(error);
  WriteFactoryMemory(d);
  return 0;
}

// Looks the device up by the first positional argument and runs fn on it inside one topology
// update. The flag carries the result out of the callback: an unknown name leaves fn uncalled and
// gives exit code 2. fn also gets the topology, because plugging and re-enumeration are its
// methods.
int WithDevice(const Options& o, const std::function<void(sim::Topology&, sim::DeviceSpec&)>& fn) {
  if (o.positional.empty()) return Fail("device name missing");
  bool found = false;
  sim::Topology::Update([&](sim::Topology& t) {
    if (sim::DeviceSpec* d = t.FindDevice(o.positional[0])) {
      found = true;
      fn(t, *d);
    }
  });
  return found ? 0 : Fail("no such device: " + o.positional[0]);
}

int Plug(const Options& o, bool plugged) {
  if (o.Has("--after")) platform::Clock::SleepMs(o.Num("--after", 0));
  return WithDevice(o, [plugged](sim::Topology& t, sim::DeviceSpec& d) {
    t.SetPlugged(d, plugged);
  });
}

// The options are the plan line's keys, so the plan's own parser checks them.
int Fault(const Options& o) {
  if (o.positional.size() != 1) return Fail("fault NAME [options]");
  const sim::Topology t = sim::Topology::Load();
  if (!t.FindDevice(o.positional[0])) return Fail("no such device: " + o.positional[0]);
  // Takes precedence over the other options, which are then ignored.
  if (o.Has("--clear")) {
    sim::ChipFaults::ClearPlan(o.positional[0]);
    return 0;
  }
  std::string line;
  // Cuts the leading "--" off each key. The map is sorted, so "--opcode 5 --count 2" becomes
  // "count=2 opcode=5 ".
  for (const auto& [key, value] : o.named) line += key.substr(2) + "=" + value + " ";
  // With no options at all the plan matches any request.
  if (line.empty()) line = "request=any";
  const auto fault = sim::ChipFaults::FromText(line);
  if (!fault) return Fail("bad fault: " + line);
  sim::ChipFaults::AddToPlan(o.positional[0], *fault);
  return 0;
}

// Searches only the device list, so the name of a hub is reported as no such device.
int Remove(const Options& o) {
  if (o.positional.empty()) return Fail("device name missing");
  bool found = false;
  sim::Topology::Update([&](sim::Topology& t) {
    found = std::erase_if(t.devices, [&](const sim::DeviceSpec& d) { return d.name == o.positional[0]; }) > 0;
  });
  return found ? 0 : Fail("no such device: " + o.positional[0]);
}

int Dump(const Options& o) {
  if (o.positional.size() != 2) return Fail("dump NAME FILE");
  const sim::Topology t = sim::Topology::Load();
  const sim::DeviceSpec* d = t.FindDevice(o.positional[0]);
  if (!d) return Fail("no such device: " + o.positional[0]);
  // A device whose memory file does not exist yet is dumped in factory state, and the file is
  // created on the way.
  if (!std::filesystem::exists(MemoryFile(*d))) WriteFactoryMemory(*d);
  // The error_code overload reports a failed copy through its result instead of throwing, so the
  // user gets a message and exit code 2.
  std::error_code ec;
  if (!std::filesystem::copy_file(MemoryFile(*d), o.positional[1], std::filesystem::copy_options::overwrite_existing, ec))
    return Fail("cannot write " + o.positional[1]);
  return 0;
}

int ResetDevice(const Options& o) {
  if (o.positional.size() != 1) return Fail("reset-device NAME");
  const sim::Topology t = sim::Topology::Load();
  const sim::DeviceSpec* d = t.FindDevice(o.positional[0]);
  if (!d) return Fail("no such device: " + o.positional[0]);
  if (!WriteFactoryMemory(*d)) return Fail("cannot write the memory of " + d->name);
  // Reached only after the memory was written; a failed write returns earlier and leaves the
  // recorded resets as they were.
  sim::ChipResets::Clear(d->name);
  return 0;
}

// Loads the stored profile, replaces the fields that were given and prints the result. Without
// options it only shows the profile and saves nothing. An unknown architecture returns before the
// save, so the stored profile stays unchanged.
int Machine(const Options& o) {
  sim::MachineProfile p = sim::LoadMachineProfile();
  if (o.Has("--arch") && !sim::ParseArch(o.Get("--arch"), p.arch)) return Fail("unknown arch " + o.Get("--arch"));
  // Only the exact text "1" turns it on; other values turn it off.
  if (o.Has("--wow64")) p.wow64 = o.Get("--wow64") == "1";
  // sscanf fills the fields it can match, so "10.0" sets major and minor and keeps the stored
  // build number.
  if (o.Has("--version")) std::sscanf(o.Get("--version").c_str(), "%u.%u.%u", &p.major, &p.minor, &p.build);
  if (o.Has("--arch") || o.Has("--wow64") || o.Has("--version")) sim::SaveMachineProfile(p);
  std::printf("arch=%s wow64=%d version=%u.%u.%u\n", sim::ArchName(p.arch), p.wow64 ? 1 : 0, p.major, p.minor, p.build);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args args(argv + 1, argv + argc);
  // Help that was asked for goes to stdout with exit code 0. A call without arguments prints the
  // same text to stderr and exits with 2.
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kHelp, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const std::string command = args[0];
  const Options o = Parse(Args(args.begin() + 1, args.end()));
  struct Command {
    const char* name;
    std::function<int(const Options&)> run;
  };
  // Each entry returns the process exit code. A new command needs a row here and its text in
  // kHelp. The "where" entry compares the printf result with zero, so it gives 0 on success and 1
  // when the output fails.
  const Command kCommands[] = {
      {"create", Create},
      {"where", [](const Options&) { return std::printf("%s\n", sim::Bench::Current().Folder().c_str()) < 0; }},
      {"list", List},
      {"add-hub", AddHub},
      {"add-device", AddDevice},
      {"remove", Remove},
      {"plug", [](const Options& opt) { return Plug(opt, true); }},
      {"unplug", [](const Options& opt) { return Plug(opt, false); }},
      {"reenumerate", [](const Options& opt) { return WithDevice(opt, [](sim::Topology& t, sim::DeviceSpec& d) { t.Reenumerate(d); }); }},
      {"dump", Dump},
      {"reset-device", ResetDevice},
      {"fault", Fault},
      {"machine", Machine},
  };
  for (const auto& c : kCommands)
    if (command == c.name) return c.run(o);
  std::fprintf(stderr, "tarvolin-bench: unknown command %s\n\n%s", command.c_str(), kHelp);
  return 2;
}
