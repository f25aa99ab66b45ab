/*
 * Makes the inputs of the tests, runs the strandel program or the decoder over them, and spells
 * out the console output and texts to compare with. A program run goes from RunStrandel through
 * RunStrandelWith to a StrandelProcess, whose constructor starts the child and whose Finish drains
 * its output and reaps it. A decoder run goes through DecodeTable, which gathers records in a
 * RecordSink; DecodeBothWays does this on the fast and the reference path and compares the two.
 * The folder and process code here is for systems other than Windows.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#endif
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <utility>

namespace strandel::test {

// Going through std::u8string makes the path take the bytes as UTF-8 on each platform; a plain
// std::string would be read in the active code page on Windows.
std::filesystem::path PathOf(const std::string& file) {
  return std::filesystem::path(std::u8string(file.begin(), file.end()));
}

std::string NameOf(const std::filesystem::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

// The temporary folder and the child process are the system's own; the
// Windows forms are in test_support_win32.cpp.
#ifndef _WIN32
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp writes the final name over the six X, so it needs the
  // string's own buffer, and path_ is taken from it only afterwards.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/strandel-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overloads with an error code are used throughout because an exception must not leave a
  // destructor.
  std::error_code ignored;
  // Restore permissions a test may have taken away so everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Only directories matter: removing a file needs write and search permission on its folder,
    // not on the file. The permission is added before the iterator's next increment, which is when
    // it opens the directory to go down into it.
    if (it->is_directory(ignored)) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                                std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

#endif

std::string TempDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

Bytes AsciiBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// After the 256 values come line ends in mixed order, 0x1A and 0, 263 bytes in all. A file opened
// in text mode on Windows would change some of these or stop at 0x1A.
Bytes AllByteValues() {
  Bytes out;
  for (int b = 0; b < 256; ++b) out.push_back(static_cast<std::uint8_t>(b));
  const Bytes tail = {0x0D, 0x0A, 0x0A, 0x0D, 0x0D, 0x1A, 0x00};
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The first term repeats every 256 bytes, and the second shifts it by 7 for each block of 4096, so
// swapped neighbouring blocks do not compare equal. Byte 1 is 131, byte 256 is 0 and byte 4096 is
// 7.
Bytes PatternBytes(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12) * 7);
  return bytes;
}

EntryList EntriesOf(const std::vector<std::pair<std::u16string, std::u16string>>& rows) {
  EntryList entries;
  for (const auto& [id, text] : rows) entries.push_back(TalkEntry{id, text});
  return entries;
}

// The alphabet is drawn once for the whole list, so the character counts of one list stay of one
// kind, from three letters to the full range of code units.
EntryList RandomEntries(std::mt19937& rng, int count) {
  EntryList entries;
  std::vector<std::u16string> texts;
  const int alphabet = static_cast<int>(rng() % 4);
  for (int i = 0; i < count; ++i) {
    std::u16string text;
    // About a quarter of the entries repeat an earlier text exactly. The check for an empty list
    // also keeps the remainder below from dividing by zero.
    if (!texts.empty() && rng() % 4 == 0) {
      text = texts[rng() % texts.size()];
    } else {
      // One text in five is empty on purpose; the rest stay below 30 units, or below 400 for about
      // one in eight of them.
      const std::size_t length = rng() % 5 == 0 ? 0 : rng() % (rng() % 8 == 0 ? 400 : 30);
      for (std::size_t j = 0; j < length; ++j) {
        std::uint32_t c = 0;
        // The ranges are a to c, then 0x20 to 0x7E, then any unit with lone surrogates and U+0000
        // included, and last 0x4E00 to 0x55CF with U+0000 about once in 50.
        switch (alphabet) {
          case 0:
            c = static_cast<std::uint32_t>(u'a' + rng() % 3);
            break;
          case 1:
            c = static_cast<std::uint32_t>(0x20 + rng() % 95);
            break;
          case 2:
            c = static_cast<std::uint32_t>(rng() % 0x10000);
            break;
          default:
            c = rng() % 50 == 0 ? 0 : static_cast<std::uint32_t>(0x4E00 + rng() % 2000);
            break;
        }
        text.push_back(static_cast<char16_t>(c));
      }
    }
    texts.push_back(text);
    // One ID in five is not a plain number but looks like " -123x", with a blank, a sign and a
    // letter. The others lie below 100000 and may occur twice in a list.
    const std::string id = rng() % 5 == 0 ? " -" + std::to_string(rng()) + "x" : std::to_string(rng() % 100000);
    entries.emplace_back(std::u16string(id.begin(), id.end()), text);
  }
  return entries;
}

// Builds the most lopsided tree from the bottom up: leaves a, b, c give (a, (b, c)), so n leaves
// make a longest code of n - 1 bits. At least one leaf is required; a single one becomes the root
// itself.
std::unique_ptr<HuffmanNode> Chain(const std::vector<char16_t>& leaves) {
  std::unique_ptr<HuffmanNode> node = std::make_unique<HuffmanNode>(leaves.back(), 1);
  for (std::size_t k = leaves.size() - 1; k-- > 0;) {
    node = std::make_unique<HuffmanNode>(std::make_unique<HuffmanNode>(leaves[k], 1), std::move(node));
  }
  return node;
}

// Each unit from 0x80 up becomes one question mark, so a surrogate pair shows as two.
std::string AsciiText(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

Compressed Compress(const EntryList& entries) {
  Compressed out;
  const CharacterTable table = CollectCharacters(entries);
  out.root = BuildHuffmanTree(table);
  // The one path is extended and shortened while the tree is walked, so it has to be empty again
  // at the end; a leftover bit would mean a step down without its step back.
  reference::BitSequence path;
  reference::AssignCodes(out.root.get(), path, out.codes);
  EXPECT_TRUE(path.empty());
  out.entries = reference::CompressStrings(entries, out.codes);
  return out;
}

// A file that cannot be opened gives no bytes and no failure, the same as an empty one; FileExists
// tells the two apart.
Bytes ReadBytes(const std::string& file) {
  std::ifstream in(PathOf(file), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& file, const Bytes& bytes) {
  std::ofstream out(PathOf(file), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state as well, so this one check covers opening
  // and writing.
  if (!out) ADD_FAILURE() << "cannot write " << file;
}

bool FileExists(const std::string& file) { return std::filesystem::exists(PathOf(file)); }

Bytes Utf16Le(std::u16string_view text) {
  Bytes out;
  for (const char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

Bytes TextFile(std::u16string_view text) { return Concat(Bytes{0xFF, 0xFE}, Utf16Le(text)); }

Bytes Words(const std::vector<std::uint32_t>& values) {
  Bytes out;
  for (const std::uint32_t v : values) AppendU32(out, v);
  return out;
}

// Low byte first: 120 is stored as 78 00 00 00. The access through at() throws when the field
// would reach past the end of the file.
void PutU32(Bytes& file, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) file.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes out(a);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The sizes add up to the offsets written inside: 28 for the header, 2 * 16 for the structs and 5
// * 12 for the fields make 120. The fields of struct 0 start at 28 + 32 = 60 and those of struct 1
// at 60 + 36 = 96. Adding a struct or a field means changing these offsets too.
Bytes WrittenPrefix() {
  const std::vector<Bytes> pieces = {
      // Header (28 bytes): file type and version, platform, talk table type
      // and version, struct count 2, data block at file offset 120.
      {'G', 'F', 'F', ' '}, {'V', '4', '.', '0'}, {'P', 'C', ' ', ' '}, {'T', 'L', 'K', ' '}, {'V', '0', '.', '5'},
      {0x02, 0x00, 0x00, 0x00}, {0x78, 0x00, 0x00, 0x00},
      // Struct 0 "HTLK": 3 fields from file offset 60, records of 12 bytes.
      {'H', 'T', 'L', 'K'}, {0x03, 0x00, 0x00, 0x00}, {0x3C, 0x00, 0x00, 0x00}, {0x0C, 0x00, 0x00, 0x00},
      // Struct 1 "HSTR": 2 fields from file offset 96, records of 8 bytes.
      {'H', 'S', 'T', 'R'}, {0x02, 0x00, 0x00, 0x00}, {0x60, 0x00, 0x00, 0x00}, {0x08, 0x00, 0x00, 0x00},
      // Field entries: label, type (16 bits), flags (16 bits), offset in the
      // record.  Flag 0x8000 is a list, 0xC000 a list of structs whose type
      // is the element struct's index.
      // Label 19006 (0x4A3E), the string list: type 1 = struct HSTR, flags 0xC000, offset 0.
      {0x3E, 0x4A, 0x00, 0x00}, {0x01, 0x00, 0x00, 0xC0}, {0x00, 0x00, 0x00, 0x00},
      // Label 19007 (0x4A3F), the tree list: type 5 = INT32, flags 0x8000, offset 4.
      {0x3F, 0x4A, 0x00, 0x00}, {0x05, 0x00, 0x00, 0x80}, {0x04, 0x00, 0x00, 0x00},
      // Label 19008 (0x4A40), the bit stream: type 4 = UINT32, flags 0x8000, offset 8.
      {0x40, 0x4A, 0x00, 0x00}, {0x04, 0x00, 0x00, 0x80}, {0x08, 0x00, 0x00, 0x00},
      // Label 19004 (0x4A3C), the string ID: type 4 = UINT32, no flags, offset 0.
      {0x3C, 0x4A, 0x00, 0x00}, {0x04, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00},
      // Label 19005 (0x4A3D), the bit offset: type 4 = UINT32, no flags, offset 4.
      {0x3D, 0x4A, 0x00, 0x00}, {0x04, 0x00, 0x00, 0x00}, {0x04, 0x00, 0x00, 0x00},
  };
  Bytes out;
  for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// The wide element type lets a list hold negative tree values beside words up to 0xFFFFFFFF; -1
// becomes 0xFFFFFFFF. Offsets in the block count from its own start, so 12 means file offset 132.
Bytes WrittenTable(const std::vector<std::int64_t>& dataBlock) {
  std::vector<std::uint32_t> words;
  for (const std::int64_t v : dataBlock) words.push_back(static_cast<std::uint32_t>(v));
  return Concat(WrittenPrefix(), Words(words));
}

std::string BytesText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The quotes allow blanks in the folder's name, but not a single quote. Outside Windows
// std::system returns a wait status that has to be unpacked; -1 stands for a command that did not
// exit by itself.
int ShellIn(const std::string& dir, const std::string& command) {
  const int status = std::system(("cd '" + dir + "' && " + command).c_str());
#ifdef _WIN32
  return status;
#else
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

RunResult RunStrandel(const std::vector<std::string>& args, const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return RunStrandelWith(args, options);
}

#ifndef _WIN32
// The exit code comes back as an unsigned byte, so the cast turns 255 into -1 again. 1000 lies
// outside that range and cannot be mistaken for a real status.
int Ending::Status() const { return WIFEXITED(wait) ? static_cast<signed char>(WEXITSTATUS(wait)) : 1000; }
int Ending::Signal() const { return WIFSIGNALED(wait) ? WTERMSIG(wait) : 0; }

StrandelProcess::StrandelProcess(const std::vector<std::string>& args, const RunOptions& options) {
  // Everything the child needs is built before fork(): between fork() and
  // exec only async-signal-safe calls are made.
  std::string program = STRANDEL_BINARY;
  // execve wants pointers to writable characters, so the arguments are copied. The pointers hold
  // only as long as neither the vector nor its strings change afterwards.
  std::vector<std::string> copies(args);
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // An inherited variable is dropped when the options set the same name, because with two
    // entries of one name it would be unclear which one the program sees.
    for (const std::string& extra : options.environment) {
      if (extra.substr(0, extra.find('=')) == name) replaced = true;
    }
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Standard output and standard error each come through their own pipe
  // (standard output into a file if asked), closed on exec so that a second
  // child started beside this one does not hold them open.
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int file = -1;
  if (options.stdoutFile.empty()) {
    if (::pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
  } else {
    // The parent opens this file before the child changes folder, so a relative name counts from
    // the test's own folder and not from options.cwd.
    file = ::open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) ADD_FAILURE() << "cannot open " << options.stdoutFile;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(file >= 0 ? file : out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // exec resets caught signals by itself but leaves ignored ones ignored, so without this loop
    // the child would inherit what the test program ignores. The signals to be ignored on request
    // therefore have to be set after it.
    for (int signal = 1; signal < 32; ++signal) {
      if (signal != SIGKILL && signal != SIGSTOP) ::signal(signal, SIG_DFL);
    }
    for (const int signal : options.ignoredSignals) ::signal(signal, SIG_IGN);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The order matters: once setuid has given up root, the groups can no longer be changed. The
    // exit code 126 keeps this failure apart from the 127 of the other steps.
    if (options.asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(126);
    }
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
    if (options.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      // With the signal ignored, a write past the limit fails with an error the program can
      // report; otherwise the signal ends it. This too has to come after the loop that resets the
      // signals.
      if (!options.fileSizeSignal) ::signal(SIGXFSZ, SIG_IGN);  // an ignored signal stays ignored across exec
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    // A negative limit means none. Limits survive execve, so they hold for the program itself.
    if (options.addressSpaceLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.addressSpaceLimit), static_cast<rlim_t>(options.addressSpaceLimit)};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (file >= 0) ::close(file);
  // The parent has to let go of the write ends, or Finish would never see the end of the streams,
  // even after the child is gone.
  if (out[1] >= 0) ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  // This stays -1 when standard output goes into a file, and Finish then waits for standard error
  // alone.
  outFd_ = out[0];
  errFd_ = err[0];
}

StrandelProcess::~StrandelProcess() {
  // Once the child is reaped its number may belong to another process, so the kill depends on
  // reaped_. Waiting after the kill leaves no zombie behind.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (const int fd : {outFd_, errFd_}) {
    if (fd >= 0) ::close(fd);
  }
}

void StrandelProcess::Send(int signal) const { ::kill(pid_, signal); }

// Reads both pipes side by side, since a child blocked on one full pipe would never close the
// other. Zero seconds means no limit. A child that runs out of time is killed and comes back with
// ended still false, which is the sign to go by, not the wait status.
Ending StrandelProcess::Finish(int seconds) {
  using Clock = std::chrono::steady_clock;
  Ending ending;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  const auto left = [&]() -> int {  // milliseconds to wait, -1 without a limit
    if (seconds == 0) return -1;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Less than a whole millisecond left rounds down to 0, which the loop takes as time run out.
    return ms <= 0 ? 0 : static_cast<int>(ms);
  };
  bool late = false;
  while ((outFd_ >= 0 || errFd_ >= 0) && !late) {
    std::vector<pollfd> fds;
    for (const int fd : {outFd_, errFd_}) {
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    const int wait = left();
    if (wait == 0) {
      late = true;
      break;
    }
    const int ready = ::poll(fds.data(), fds.size(), wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      late = true;
      break;
    }
    if (ready < 0) {
      ADD_FAILURE() << "poll failed";
      break;
    }
    for (const pollfd& p : fds) {
      // A closed pipe reports an event too; the read then returns 0 and the descriptor is closed
      // below.
      if (p.revents == 0) continue;
      char chunk[65536];
      const ssize_t got = ::read(p.fd, chunk, sizeof chunk);
      // A reference to the member, so that setting it to -1 takes the stream out of the next round
      // and keeps the destructor from closing it twice.
      int& fd = p.fd == outFd_ ? outFd_ : errFd_;
      std::string& text = p.fd == outFd_ ? ending.out : ending.err;
      if (got > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  // The streams are closed; the exit follows at once, unless the child
  // hangs with them still open (then `late` is set) or closed them itself.
  rusage usage{};
  while (!late) {
    // With a limit the call returns at once, with 0 while the child still runs, and the loop asks
    // again every 2 milliseconds; without one it blocks until the exit.
    const pid_t done = ::wait4(pid_, &ending.wait, seconds == 0 ? 0 : WNOHANG, &usage);
    if (done == pid_) {
      reaped_ = true;
      ending.ended = true;
      ending.maxRssKb = usage.ru_maxrss;
      return ending;
    }
    if (done < 0 && errno != EINTR) break;
    if (seconds != 0 && Clock::now() > deadline) break;
    if (seconds != 0) ::usleep(2000);
  }
  ::kill(pid_, SIGKILL);
  ::wait4(pid_, &ending.wait, 0, &usage);
  reaped_ = true;
  return ending;
}

RunResult RunStrandelWith(const std::vector<std::string>& args, const RunOptions& options) {
  StrandelProcess process(args, options);
  const Ending ending = process.Finish(0);
  RunResult result;
  result.out = ending.out;
  result.err = ending.err;
  result.maxRssKb = ending.maxRssKb;
  if (WIFEXITED(ending.wait)) {
    result.status = ending.Status();
  } else {
    ADD_FAILURE() << "strandel did not exit normally (signal " << ending.Signal() << ")";
    result.status = 1000;
  }
  std::istringstream lines(result.out);
  // A line feed at the very end adds no empty line, while blank lines in between are kept.
  for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
  return result;
}
#endif

namespace {

// Collects decoded records as bytes: each record is its ID (4 bytes), its
// code units (2 bytes each, low byte first) and U+0000, which a decoded text
// never holds.
class RecordSink final : public DecodeSink {
 public:
  RecordSink(bool escapeLineBreaks, bool ignoreEmpty) : escape_(escapeLineBreaks), ignoreEmpty_(ignoreEmpty) {}
  BufferedSink& out() override { return buffered_; }
  // Returns how many bytes it wrote: 2 for a plain unit, 4 for an escaped line break, where a line
  // feed becomes 5C 00 6E 00.
  std::size_t UnitBytes(char16_t unit, std::uint8_t* bytes) const override {
    if (escape_ && (unit == u'\n' || unit == u'\r')) {
      PutUtf16Le(bytes, u'\\');
      PutUtf16Le(bytes + 2, unit == u'\n' ? u'n' : u'r');
      return 4;
    }
    PutUtf16Le(bytes, unit);
    return 2;
  }
  std::uint8_t* WriteBefore(std::uint32_t id, std::uint8_t* at) const override {
    for (int i = 0; i < 4; ++i) *at++ = static_cast<std::uint8_t>(id >> (8 * i));
    return at;
  }
  std::uint8_t* WriteAfter(std::uint8_t* at) const override {
    PutUtf16Le(at, u'\0');
    return at + 2;
  }
  bool skipsEmpty() const override { return ignoreEmpty_; }

  std::vector<ReferenceRecord> Records() {
    // Without the flush the last records could still sit in the buffer and be missing from
    // memory_.bytes.
    buffered_.Flush();
    std::vector<ReferenceRecord> records;
    const Bytes& b = memory_.bytes;
    std::size_t p = 0;
    while (p + 4 <= b.size()) {
      const std::uint32_t id = ReadU32(b.data() + p);
      p += 4;
      ReferenceRecord r;
      // IDs are shown as signed numbers, so 0xFFFFFFFF becomes "-1".
      const std::string digits = std::to_string(static_cast<std::int32_t>(id));
      r.id.assign(digits.begin(), digits.end());
      for (; p + 2 <= b.size(); p += 2) {
        const auto unit = static_cast<char16_t>(b[p] | b[p + 1] << 8);
        if (unit == u'\0') break;
        r.text.push_back(unit);
      }
      p += 2;
      records.push_back(std::move(r));
    }
    return records;
  }

 private:
  bool escape_;
  bool ignoreEmpty_;
  // Members are built in the order they are declared, and buffered_ is built over memory_, so
  // memory_ has to stay first.
  MemorySink memory_;
  BufferedSink buffered_{memory_};
};

}  // namespace

// Stops at the first stage that fails and leaves records empty. The lists point into the bytes of
// the file, so the file has to outlive the result if they are used.
DecodedTable DecodeTable(const Bytes& file, bool escapeLineBreaks, const DecodeOptions& options, bool ignoreEmpty) {
  DecodedTable d;
  d.opened = OpenTalkTable(file.data(), file.size(), d.lists);
  if (!d.opened) return d;
  RecordSink sink(escapeLineBreaks, ignoreEmpty);
  d.decoded = DecodeTalkTable(d.lists, sink, options, d.report);
  if (d.decoded) d.records = sink.Records();
  return d;
}

DecodedTable DecodeBothWays(const Bytes& file, bool escapeLineBreaks, DecodeOptions options, bool ignoreEmpty) {
  const DecodedTable fast = DecodeTable(file, escapeLineBreaks, DecodeOptionsFor(CodePath::kFast, options), ignoreEmpty);
  const DecodedTable reference =
      DecodeTable(file, escapeLineBreaks, DecodeOptionsFor(CodePath::kReference, options), ignoreEmpty);
  // Each comparison is an EXPECT, so one run shows every difference between the two paths. The
  // fast result can be returned for both because any disagreement has already failed the test.
  EXPECT_EQ(fast.opened.status, reference.opened.status);
  EXPECT_EQ(fast.decoded.status, reference.decoded.status);
  EXPECT_EQ(fast.decoded.description, reference.decoded.description);
  EXPECT_EQ(fast.report.records, reference.report.records);
  EXPECT_EQ(fast.report.nullRecords, reference.report.nullRecords);
  EXPECT_EQ(fast.report.ignored, reference.report.ignored);
  EXPECT_EQ(fast.report.bitsWalked, reference.report.bitsWalked);
  EXPECT_EQ(fast.records, reference.records);
  return fast;
}

// A set, so that comparisons do not depend on the order in which the system lists a folder.
// Subfolders appear by name but are not entered.
std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(PathOf(dir))) names.insert(NameOf(entry.path()));
  return names;
}

bool IsTemporaryName(const std::string& name) {
  static const std::regex kTemp("\\.strandel-[A-Za-z0-9]{6}\\.tmp");
  return std::regex_match(name, kTemp);
}

// The root is the last node, (node 0, end), and node 0 is (A, B), so A is 00, B is 01 and the end
// is 1. The word 0x12 read from its lowest bit is 0 1 0 0 1: from offset 0 that is B, A, end, and
// from offset 2 it is A, end.
Bytes TwoStringTable() { return LayOutTalkTable({{7, 0}, {8, 2}}, {-66, -67, 0, -1}, {0x12}); }

Bytes TwoStringText() { return TextFile(u"{7}\r\nBA\r\n\r\n{8}\r\nA\r\n\r\n"); }

void ExpectBanner(const RunResult& run) {
  // ASSERT leaves this function at once, so the lines below are not indexed when the output is too
  // short; the calling test goes on.
  ASSERT_GE(run.lines.size(), 3u) << run.out;
  EXPECT_EQ(run.lines[0], "Vornhollow TLK Converter");
  // __DATE__ pads a one-digit day with a blank: "Dec  5 2026".
  static const std::regex kVersion(
      "\tVersion: 0\\.6\\.1\tBuild Date: [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]");
  EXPECT_TRUE(std::regex_match(run.lines[1], kVersion)) << run.lines[1];
  EXPECT_EQ(run.lines[2], "");
}

std::vector<std::string> AfterBanner(const RunResult& run) {
  if (run.lines.size() < 3) return {};
  return std::vector<std::string>(run.lines.begin() + 3, run.lines.end());
}

std::vector<std::string> UsageLines() {
  return {"Usage:",
          "strandel [option]... <input path> <output path>",
          "\tConvert selection (required & exclusion):",
          "\t\t-d\tConvert TLK into Text(UTF-16LE).",
          "\t\t-c\tConvert Text(UTF-16LE) into TLK.",
          "\tFormat change:",
          "\t\t-x\tusing XML format.",
          "\t\t-t\tusing Nesting text format.",
          "\tOutput control:",
          "\t\t-i\tIgnore IDs that have an empty string (combine -d).",
          "\t\t-a\tAdd an ID to beginning of the string (combine -c).",
          ""};
}

std::vector<std::string> DecodeProgress(int count, int nulls, int ignored) {
  std::vector<std::string> lines{kTlkHeader,
                                 "\treading input file.",
                                 "\tcreating tree.",
                                 "\tcreating bits.",
                                 "\tcreating ID & offset pairs.",
                                 "\t\tcount: " + std::to_string(count),
                                 "\t\tignore null ID or null offset: " + std::to_string(nulls),
                                 "\tdecompressing strings.",
                                 "\tformating text."};
  // A negative count stands for a run that prints no such line; 0 still expects it.
  if (ignored >= 0) lines.push_back("\t\tignore IDs: " + std::to_string(ignored));
  lines.push_back("\twriting output file.");
  return lines;
}

std::vector<std::string> CompileProgress(int count, int used, int added) {
  std::vector<std::string> lines{kTxtHeader, "\treading input file.", "\tparsing input file.",
                                 "\t\tcount: " + std::to_string(count)};
  // As with the ignored IDs, a negative count means the step is not expected at all.
  if (added >= 0) {
    lines.push_back("\tadding IDs.");
    lines.push_back("\t\tcount: " + std::to_string(added));
  }
  return Joined(lines, {"\tcollecting characters.", "\t\tused characters: " + std::to_string(used), "\tcreating tree.",
                        "\tcreating bits.", "\tcompressing text.", "\tcreating binary.", "\tserializing tree.",
                        "\twriting output file."});
}

std::vector<std::string> Completed(std::vector<std::string> progress) {
  return Joined(std::move(progress), {"", "Complete."});
}

std::u16string NestingText(const std::vector<TextEntry>& entries) {
  std::u16string out;
  for (const TextEntry& e : entries) out += u"{" + e.id + u"}\r\n{" + e.text + u"}\r\n\r\n";
  return out;
}

// IDs and texts go in as they are, so a test with an ampersand or an angle bracket has to pass it
// already escaped.
std::u16string XmlText(const std::vector<TextEntry>& entries) {
  std::u16string out = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tlkList>\r\n";
  for (const TextEntry& e : entries) {
    out += u"    <tlkElement>\r\n        <tlkID>" + e.id + u"</tlkID>\r\n        <tlkString>" + e.text +
           u"</tlkString>\r\n    </tlkElement>\r\n";
  }
  return out + u"</tlkList>\r\n";
}

std::vector<std::string> ErrLines(const RunResult& run) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < run.err.size()) {
    const std::size_t end = run.err.find('\n', start);
    // Without a last line feed end is npos, and the oversized count simply takes the rest of the
    // text.
    lines.push_back(run.err.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> Warned(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back("strandel: warning: " + line);
  return out;
}

}  // namespace strandel::test
