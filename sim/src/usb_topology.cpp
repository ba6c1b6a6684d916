/*
 * Keeps the simulated USB topology in a text file under the bench folder and converts it to
 * controllers, hubs and devices and back. Current parses the file and shares a read-only snapshot
 * until the file or the bench folder changes; Load copies that snapshot. Update locks, loads,
 * edits and saves by rename, so other processes notice the new file on their next request. Devinst
 * and pdo numbers come from two counters stored in the same file.
 */
#include <sim/bench.h>
#include <sim/usb_topology.h>

#include <tv/vendor_constants.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <cerrno>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

using Fields = std::map<std::string, std::string>;

// The mask keeps the result at four digits, which fits b with its terminator.
std::string Hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
  return b;
}

// Writes what SplitLine can read back: my "hub" becomes "my \"hub\"". An empty value gets a pair
// of quotes, since an empty name would otherwise vanish from the line.
std::string Quote(const std::string& v) {
  if (!v.empty() && v.find_first_of(" \t\"") == std::string::npos) return v;
  std::string q = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

std::string PipesText(const std::vector<DeviceSpec::Pipe>& pipes) {
  std::string s;
  char b[8];
  for (const auto& p : pipes) {
    std::snprintf(b, sizeof b, "%02X:%02X", p.address, p.attributes);
    if (!s.empty()) s += ',';
    s += b;
  }
  return s;
}

// "kind name k=v k="v w" ..." -> kind, name, fields.
bool SplitLine(const std::string& line, std::string& kind, std::string& name, Fields& f, std::string& error) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string w;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      if (line[i] == '"') {
        // Within quotes a backslash makes the next character literal; outside them it is an
        // ordinary character, so Quote can leave a value like a\b bare. Quotes may open in the
        // middle of a word, which keeps at="my hub:3" in one piece.
        for (++i; i < line.size() && line[i] != '"'; ++i) {
          if (line[i] == '\\' && i + 1 < line.size()) ++i;
          w += line[i];
        }
        if (i >= line.size()) {
          error = "unterminated quote";
          return false;
        }
        ++i;
      } else {
        w += line[i++];
      }
    }
    words.push_back(w);
  }
  if (words.size() < 2) {
    error = "expected: kind name key=value...";
    return false;
  }
  kind = words[0];
  name = words[1];
  for (size_t k = 2; k < words.size(); ++k) {
    auto eq = words[k].find('=');
    if (eq == std::string::npos) {
      error = "expected key=value: " + words[k];
      return false;
    }
    // The first = separates key from value, so a value may contain more of them. A repeated key
    // keeps its last value.
    f[words[k].substr(0, eq)] = words[k].substr(eq + 1);
  }
  return true;
}

// Typed field readers; each leaves the default when the key is absent.
struct Reader {
  // Both members are references: Parse adds a field to f after building the Reader, and errors set
  // here land in its err.
  const Fields& f;
  std::string& error;
  void Str(const char* key, std::string& v) {
    if (auto it = f.find(key); it != f.end()) v = it->second;
  }
  template <class T>
  void Num(const char* key, T& v, int base = 10) {
    auto it = f.find(key);
    if (it == f.end()) return;
    char* end = nullptr;
    unsigned long n = std::strtoul(it->second.c_str(), &end, base);
    // strtoul stops at the first character that is no digit in this base, so 12x is refused. The
    // value is stored even then, but the error makes Parse discard the whole result.
    if (it->second.empty() || *end) error = std::string("bad number for ") + key + ": " + it->second;
    v = static_cast<T>(n);
  }
  void Flag(const char* key, bool& v) {
    // A key that is present with other text, such as 0 or no, clears the flag, whatever its
    // default was.
    if (auto it = f.find(key); it != f.end()) v = it->second == "1" || it->second == "yes" || it->second == "true";
  }
  // "81:05,02:09": endpoint address and attributes, hexadecimal.
  void Pipes(std::vector<DeviceSpec::Pipe>& v) {
    auto it = f.find("pipes");
    if (it == f.end()) return;
    v.clear();
    std::istringstream list(it->second);
    for (std::string item; std::getline(list, item, ',');) {
      unsigned a = 0, t = 0;
      char tail = 0;
      // The %c catches trailing characters: 81:05 converts two items and passes, 81:05z converts
      // three and fails.
      if (std::sscanf(item.c_str(), "%x:%x%c", &a, &t, &tail) != 2 || a > 0xFF || t > 0xFF) {
        error = "bad pipe " + item + " (expected address:attributes)";
        return;
      }
      v.push_back({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(t)});
    }
  }
  // "parent:port"
  void At(std::string& parent, int& port) {
    auto it = f.find("at");
    if (it == f.end()) {
      error = "missing at=parent:port";
      return;
    }
    // Splitting at the last colon lets a parent name contain colons: a:b:3 is port 3 of a:b.
    auto colon = it->second.rfind(':');
    if (colon == std::string::npos) {
      error = "at= needs parent:port";
      return;
    }
    parent = it->second.substr(0, colon);
    port = std::atoi(it->second.c_str() + colon + 1);
  }
};

// Once the file is open, flock waits until any other holder lets go. Closing the descriptor
// releases the lock, which the system also does when the process ends. Copying is disabled because
// two objects would close the same descriptor.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    fd_ = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

std::mutex g_updateMutex;

std::string CompanionsText(const ControllerSpec& c) {
  std::string text;
  // The key goes out with the first pair, so {5,1} and {6,2} give companions=5:1,6:2, and an empty
  // list gives no key at all.
  for (const auto& [a, b] : c.companions) text += (text.empty() ? " companions=" : ",") + std::to_string(a) + ":" + std::to_string(b);
  return text;
}

// "5:1,6:2"; empty is none.
bool ParseCompanions(const std::string& text, std::vector<std::pair<int, int>>& out) {
  // getline yields no item after a final comma, so "5:1," would pass without this test. An empty
  // item in the middle fails the extraction below.
  if (!text.empty() && text.back() == ',') return false;
  std::istringstream in(text);
  for (std::string pair; std::getline(in, pair, ',');) {
    int a = 0, b = 0;
    char colon = 0, extra = 0;
    std::istringstream p(pair);
    if (!(p >> a >> colon >> b) || colon != ':' || (p >> extra) || a < 1 || b < 1) return false;
    out.emplace_back(a, b);
  }
  return true;
}

}  // namespace

// A pair is stored once and found from both sides: with 5:1, port 5 gives 1 and port 1 gives 5.
// ParseCompanions refuses ports below 1, so 0 can mean none.
int ControllerSpec::CompanionOf(int port) const {
  for (const auto& [a, b] : companions) {
    if (a == port) return b;
    if (b == port) return a;
  }
  return 0;
}

std::filesystem::path TopologyPath() { return Bench::Current().Folder() / "usb" / "topology.txt"; }

std::filesystem::path DeviceStateDir(const std::string& device) {
  return Bench::Current().Folder() / "devices" / device;
}

// Also the fallback when the file does not parse: a controller with nothing attached. Default,
// with one device, stands in when the file cannot be opened.
Topology Topology::Bare() {
  Topology t;
  t.AddController("xhci0");
  return t;
}

Topology Topology::Default() {
  Topology t = Bare();
  DeviceSpec d;
  d.name = "dev0";
  d.parent = "xhci0";
  d.port = 2;
  d.vid = tv::kMakerVendorId;
  d.pid = tv::kDefaultProductId;
  d.rev = tv::kDefaultRevision;
  t.AddDevice(d);
  return t;
}

namespace {

// The file last parsed, held open. Every USB request loads the topology, and
// parsing it is most of a request's cost. A change replaces the file by a
// rename, which leaves the held one without a link; a change in place moves
// its size or time stamp.
struct Kept {
  std::mutex m;
  int fd = -1;
  std::string bench;  // the bench folder it belongs to
  struct stat st {};
  // Null until a file has been parsed. Current tests it first, so fstat is not called on the
  // initial descriptor of -1.
  std::shared_ptr<const Topology> topology;

  bool Current(const std::string& folder) {
    struct stat now {};
    return topology && folder == bench && ::fstat(fd, &now) == 0 && now.st_nlink > 0 && now.st_size == st.st_size &&
           now.st_mtim.tv_sec == st.st_mtim.tv_sec && now.st_mtim.tv_nsec == st.st_mtim.tv_nsec;
  }
  void Drop() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    topology.reset();
  }
};
Kept& K() {
  // Never deleted, so a request made during static destruction still finds a live mutex and
  // snapshot.
  static Kept* k = new Kept;
  return *k;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[8192];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace

// Returns a private copy the caller may edit; nothing reaches the file until Save.
Topology Topology::Load() { return *Current(); }

std::shared_ptr<const Topology> Topology::Current() {
  const std::string& folder = Bench::Current().Folder().native();
  Kept& k = K();
  std::lock_guard lock(k.m);
  // Callers share ownership of what they get, so a snapshot in use survives when a newer one takes
  // its place here.
  if (k.Current(folder)) return k.topology;
  k.Drop();
  const std::filesystem::path path = TopologyPath();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Neither fallback is kept, so the next call tries the file again and picks it up once it exists
  // or parses.
  if (fd < 0) return std::make_shared<const Topology>(Default());
  // The stamps are taken before the file is read: if it changes in place during the read, they no
  // longer match and the next call parses again.
  struct stat st {};
  ::fstat(fd, &st);
  auto t = std::make_shared<Topology>();
  std::string error;
  if (!Parse(ReadAll(fd), *t, error)) {
    ::close(fd);
    std::fprintf(stderr, "tarvolin bench: %s: %s\n", path.c_str(), error.c_str());
    return std::make_shared<const Topology>(Bare());
  }
  // The descriptor stays open for the fstat test in Kept::Current, and Drop closes it.
  k.fd = fd;
  k.bench = folder;
  k.st = st;
  k.topology = t;
  return k.topology;
}

void Topology::Update(const std::function<void(Topology&)>& change) {
  // The mutex orders threads, the lock file orders processes. Loading with both held makes each
  // change build on the last saved state instead of overwriting someone else's. change must not
  // call Update itself, because the mutex is not recursive. If it throws, nothing is saved.
  std::lock_guard guard(g_updateMutex);
  FileLock lock(Bench::Current().Folder() / "usb" / "topology.lock");
  Topology t = Load();
  change(t);
  t.Save();
}

void Topology::Save() const {
  auto path = TopologyPath();
  std::filesystem::create_directories(path.parent_path());
  auto tmp = path;
  tmp += ".tmp";
  {
    // The inner scope flushes and closes the stream before the rename. The temporary name is
    // fixed, so two saves at once would write the same file; the locks in Update keep them apart.
    std::ofstream out(tmp, std::ios::trunc);
    out << Text();
  }
  // Rename so a reader in another process never sees half a file.
  std::filesystem::rename(tmp, path);
}

// Keep the keys in step with Parse, which ignores keys it does not know: one written here but not
// read there is lost without an error. Fields left out take their defaults on reading.
std::string Topology::Text() const {
  std::ostringstream o;
  o << "# tarvolin bench USB topology (see sim/README.md)\n";
  // devinst has to follow next directly, because Parse takes that word as the line's name.
  o << "next devinst=" << nextDevinst << " pdo=" << nextPdo << "\n";
  for (const auto& c : controllers)
    o << "controller " << Quote(c.name) << " index=" << c.index << " pci=" << c.pci << " root=" << Quote(c.rootHub)
      << " ports=" << c.ports << (c.noExtendedInfo ? " noex=1" : "") << CompanionsText(c) << " devinst=" << c.devinst
      << " pdo=" << c.pdo << "\n";
  for (const auto& h : hubs)
    o << "hub " << Quote(h.name) << " at=" << Quote(h.parent + ":" + std::to_string(h.port)) << " vid=" << Hex4(h.vid)
      << " pid=" << Hex4(h.pid) << " ports=" << h.ports << (h.noExtendedInfo ? " noex=1" : "")
      << " devinst=" << h.devinst << " pdo=" << h.pdo << "\n";
  for (const auto& d : devices) {
    o << "device " << Quote(d.name) << " at=" << Quote(d.parent + ":" + std::to_string(d.port)) << " vid=" << Hex4(d.vid)
      << " pid=" << Hex4(d.pid) << " rev=" << Hex4(d.rev) << " chip=" << Quote(d.chip) << " memory=" << Quote(d.memory)
      << " memsize=" << d.memorySize << " plugged=" << (d.plugged ? 1 : 0);
    if (!d.serial.empty()) o << " serial=" << Quote(d.serial);
    o << " manufacturer=" << Quote(d.manufacturer) << " product=" << Quote(d.product);
    if (!d.friendlyName.empty()) o << " friendly=" << Quote(d.friendlyName);
    if (!d.mic.empty()) o << " mic=" << Quote(d.mic);
    if (d.micFormat != DeviceSpec{}.micFormat) o << " micformat=" << Quote(d.micFormat);
    o << " class=" << Quote(d.functionClass);
    if (d.camera) o << " camera=1";
    if (!d.composite) o << " composite=0";
    if (d.away) o << " away=1";
    if (d.problem) o << " problem=1";
    if (d.notReady) o << " notready=" << d.notReady;
    if (d.connectionStatus != 1) o << " status=" << d.connectionStatus;
    if (d.speed != 1) o << " speed=" << unsigned{d.speed};
    if (!d.pipes.empty()) o << " pipes=" << PipesText(d.pipes);
    o << " devinst=" << d.devinst << " pdo=" << d.pdo << " arrivals=" << d.arrivals << "\n";
  }
  return o.str();
}

bool Topology::Parse(const std::string& text, Topology& out, std::string& error) {
  // Filled locally and moved to out at the very end, so a failed parse leaves the caller's object
  // as it was.
  Topology t;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::string kind, name;
    Fields f;
    std::string err;
    if (SplitLine(line, kind, name, f, err)) {
      Reader r{f, err};
      if (kind == "next") {
        // For next devinst=12 pdo=5, SplitLine has put devinst=12 into name. The part after = goes
        // back into f as a field, so that Num can check and read it.
        f.emplace("devinst", name.substr(name.find('=') + 1));
        r.Num("devinst", t.nextDevinst);
        r.Num("pdo", t.nextPdo);
      } else if (kind == "controller") {
        ControllerSpec c;
        c.name = name;
        r.Num("index", c.index);
        r.Str("pci", c.pci);
        r.Str("root", c.rootHub);
        r.Num("ports", c.ports);
        r.Flag("noex", c.noExtendedInfo);
        std::string companions;
        r.Str("companions", companions);
        if (!ParseCompanions(companions, c.companions)) err = "bad companions=" + companions + " (port:port,...)";
        r.Num("devinst", c.devinst);
        r.Num("pdo", c.pdo);
        t.controllers.push_back(c);
      } else if (kind == "hub") {
        HubSpec h;
        h.name = name;
        r.At(h.parent, h.port);
        r.Num("vid", h.vid, 16);
        r.Num("pid", h.pid, 16);
        r.Num("ports", h.ports);
        r.Flag("noex", h.noExtendedInfo);
        r.Num("devinst", h.devinst);
        r.Num("pdo", h.pdo);
        t.hubs.push_back(h);
      } else if (kind == "device") {
        DeviceSpec d;
        d.name = name;
        r.At(d.parent, d.port);
        r.Num("vid", d.vid, 16);
        r.Num("pid", d.pid, 16);
        r.Num("rev", d.rev, 16);
        r.Str("chip", d.chip);
        r.Str("memory", d.memory);
        r.Num("memsize", d.memorySize);
        r.Flag("plugged", d.plugged);
        r.Str("serial", d.serial);
        r.Str("manufacturer", d.manufacturer);
        r.Str("product", d.product);
        r.Str("friendly", d.friendlyName);
        r.Str("mic", d.mic);
        r.Str("micformat", d.micFormat);
        r.Str("class", d.functionClass);
        r.Flag("camera", d.camera);
        r.Flag("composite", d.composite);
        r.Flag("away", d.away);
        r.Flag("problem", d.problem);
        r.Num("notready", d.notReady);
        r.Num("status", d.connectionStatus);
        r.Num("speed", d.speed);
        r.Pipes(d.pipes);
        r.Num("devinst", d.devinst);
        r.Num("pdo", d.pdo);
        r.Num("arrivals", d.arrivals);
        t.devices.push_back(d);
      } else {
        err = "unknown kind " + kind;
      }
    }
    if (!err.empty()) {
      error = "line " + std::to_string(lineNo) + ": " + err;
      return false;
    }
  }
  // A hand-written file may leave out the enumeration state: assign it now.
  for (auto& c : t.controllers)
    if (!c.devinst) {
      // A controller takes two numbers, the second for its root hub. Starting at 10, a controller
      // gets 10 and 11, a hub 12 and a plugged device the block from 13, leaving 17 as next. The
      // fixed order gives an unchanged file the same numbers on each parse.
      c.devinst = t.nextDevinst;
      t.nextDevinst += 2;
      c.pdo = t.nextPdo++;
    }
  for (auto& h : t.hubs)
    if (!h.devinst) {
      h.devinst = t.nextDevinst++;
      h.pdo = t.nextPdo++;
    }
  for (auto& d : t.devices)
    if (d.plugged && !d.devinst) t.Plug(d);
  out = std::move(t);
  return true;
}

ControllerSpec& Topology::AddController(const std::string& name, const std::string& rootHub) {
  ControllerSpec c;
  c.name = name;
  c.index = static_cast<int>(controllers.size());
  // Derived from the count so far: the first controller gets 1400, the second 1500.
  c.pci = Hex4(0x1400 + 0x100 * controllers.size());
  c.rootHub = rootHub;
  c.devinst = nextDevinst;
  nextDevinst += 2;
  c.pdo = nextPdo++;
  controllers.push_back(c);
  // Refers into the vector, so it is valid only until another controller is added; AddHub and
  // AddDevice return the same kind of reference.
  return controllers.back();
}

HubSpec& Topology::AddHub(const std::string& name, const std::string& parent, int port) {
  HubSpec h;
  h.name = name;
  h.parent = parent;
  h.port = port;
  h.devinst = nextDevinst++;
  h.pdo = nextPdo++;
  hubs.push_back(h);
  return hubs.back();
}

DeviceSpec& Topology::AddDevice(DeviceSpec spec) {
  // Enumeration state that came with the spec is dropped. Plug then works on the stored copy,
  // giving it fresh numbers and counting an arrival.
  spec.devinst = 0;
  spec.plugged = false;
  devices.push_back(spec);
  Plug(devices.back());
  return devices.back();
}

// With the counters at 12 and 5, the device gets devinst 12 and pdo 5, leaving 16 and 8. The
// counters are not wound back on unplugging, so a replugged device appears under new numbers.
void Topology::Plug(DeviceSpec& d) {
  d.plugged = true;
  // A block per arrival: the device node, then its functions.
  d.devinst = nextDevinst;
  nextDevinst += 4;
  d.pdo = nextPdo;
  nextPdo += 3;
  ++d.arrivals;
}

// Without a devinst the device no longer shows on its port. pdo and arrivals keep their last
// values until the next Plug.
void Topology::Unplug(DeviceSpec& d) {
  d.plugged = false;
  d.devinst = 0;
}

void Topology::SetPlugged(DeviceSpec& d, bool plugged) {
  // Cleared even when the plugged state stays the same. The test below keeps a repeated plug from
  // using up another block and counting an arrival that did not happen.
  d.away = false;
  if (d.plugged == plugged) return;
  plugged ? Plug(d) : Unplug(d);
}

// The device keeps its port but gets new numbers and one more arrival, as if pulled and put back.
// Unlike SetPlugged, this leaves away alone.
void Topology::Reenumerate(DeviceSpec& d) {
  Unplug(d);
  Plug(d);
}

DeviceSpec* Topology::FindDevice(const std::string& name) {
  for (auto& d : devices)
    if (d.name == name) return &d;
  return nullptr;
}
const DeviceSpec* Topology::FindDevice(const std::string& name) const {
  // Dropping const is sound here because the other overload changes nothing, and the result is
  // const again.
  return const_cast<Topology*>(this)->FindDevice(name);
}
HubSpec* Topology::FindHub(const std::string& name) {
  for (auto& h : hubs)
    if (h.name == name) return &h;
  return nullptr;
}
const HubSpec* Topology::FindHub(const std::string& name) const { return const_cast<Topology*>(this)->FindHub(name); }
const ControllerSpec* Topology::FindController(const std::string& name) const {
  for (const auto& c : controllers)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace sim
