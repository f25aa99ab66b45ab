// strandel io: everything the converters do with files and the console.
//
// Inputs are read whole with ReadWholeFile; every output is written through
// one OutputFile, which stages a regular file under a temporary name and
// replaces the target only once everything reached the disk.  Every failure
// gives its errno-style reason (DescribeError turns it into words), and the
// writes are checked to the end (short writes, a full disk, a failing close),
// so a conversion is never reported complete when its output did not reach
// the file.  The checks the front end makes before a run (is the output the
// input, is it standard output, what does it hold now) are here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace strandel {

// The system's description of an errno-style error code ("No such file or
// directory"), for the reasons printed on standard error.
std::string DescribeError(int error);

// Large blocks of memory.  Every page a process touches for the first time
// costs a page fault, and on virtual machines a fault is expensive: reading a
// 50 MB file into fresh memory took several times as long as copying it with
// cp, almost all of it in faults.  AllocateLarge asks the system for memory
// the kernel may back with huge pages (2 MB on x86-64: one fault where there
// were 512), and gives it back whole on FreeLarge.  Where that is not
// available it is operator new.  AllocateLarge throws std::bad_alloc when no
// memory is left, as operator new does.
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* data, std::size_t bytes) noexcept;

// One block from AllocateLarge, given back when it goes.  Smaller than
// kLargeAllocation it comes from operator new.
class LargeBlock {
 public:
  LargeBlock() = default;
  explicit LargeBlock(std::size_t bytes);
  ~LargeBlock();
  LargeBlock(LargeBlock&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
  LargeBlock& operator=(LargeBlock&& other) noexcept {
    LargeBlock taken(std::move(other));
    std::swap(data_, taken.data_);
    std::swap(bytes_, taken.bytes_);
    return *this;
  }
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;

  void* data() const { return data_; }
  std::size_t size() const { return bytes_; }

 private:
  void* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// From this size on, containers of bytes and numbers that may grow with the
// input take their memory from AllocateLarge.  Such a block is rounded up to
// whole huge pages: a block of 256 KiB may hold 2 MB of memory instead of
// 256 KiB, and costs one fault instead of 64.  Below this, the faults saved
// are too few for the memory.
inline constexpr std::size_t kLargeAllocation = std::size_t{256} << 10;

// An allocator whose elements are default-initialised when a container
// creates them without a value: a resize() of a vector of bytes then leaves
// the new bytes as they are instead of writing zeros into them.  Reading a
// whole file fills every byte anyway, and zero-filling first cost as much
// time as the read itself (touching every page twice).  Blocks of
// kLargeAllocation bytes and more come from AllocateLarge, smaller ones from
// operator new, as with std::allocator.
template <class T>
class DefaultInitAllocator {
 public:
  using value_type = T;

  DefaultInitAllocator() noexcept = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    if (count * sizeof(T) >= kLargeAllocation) return static_cast<T*>(AllocateLarge(count * sizeof(T)));
    return std::allocator<T>().allocate(count);
  }
  // Containers give back the count they asked for, so the same test finds
  // where the block came from.
  void deallocate(T* data, std::size_t count) noexcept {
    if (count * sizeof(T) >= kLargeAllocation) {
      FreeLarge(data, count * sizeof(T));
      return;
    }
    std::allocator<T>().deallocate(data, count);
  }

  // Without arguments: default-initialised (for bytes, left as they are).
  template <class U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  // With arguments: as std::allocator does it.
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    std::construct_at(place, std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const DefaultInitAllocator<U>&) const noexcept {
    return true;
  }
};

// A vector that may grow with the input: large ones in huge pages, elements
// made without a value left unset.
template <class T>
using LargeVector = std::vector<T, DefaultInitAllocator<T>>;

// Tables of a fixed size that every conversion makes (a count or a code for
// each of the 65,536 code units): from operator new, and one of
// kLargeAllocation bytes or more that is given back is kept for the next
// table of the same size on the same thread (a few of them, of at most a
// megabyte),
// so that converting many small tables one after the other does not pay for
// new memory each time.  AllocateTable throws std::bad_alloc as operator new
// does.
void* AllocateTable(std::size_t bytes);
void FreeTable(void* data, std::size_t bytes) noexcept;

// A table of a fixed number of numbers, all zero when made, from
// AllocateTable.  Unlike a vector it has no loop over its elements to make
// or drop them: an optimised build removes such a loop, but a build
// instrumented for coverage keeps it, and the tables of 65,536 entries each
// conversion makes would then cost more than converting a small table.
// Zeroing is one memset.
template <class T>
class ZeroedArray {
  static_assert(std::is_trivial_v<T>, "the elements are bytes set to zero");

 public:
  ZeroedArray() = default;
  explicit ZeroedArray(std::size_t count) : data_(static_cast<T*>(AllocateTable(Bytes(count)))), count_(count) {
    Clear();
  }
  ~ZeroedArray() { FreeTable(data_, count_ * sizeof(T)); }
  ZeroedArray(ZeroedArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}
  ZeroedArray& operator=(ZeroedArray&& other) noexcept {
    ZeroedArray taken(std::move(other));
    std::swap(data_, taken.data_);
    std::swap(count_, taken.count_);
    return *this;
  }
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;

  T* data() const { return data_; }
  std::size_t size() const { return count_; }
  bool empty() const { return data_ == nullptr; }
  T& operator[](std::size_t i) const { return data_[i]; }
  // Every element back to zero.
  void Clear() {
    if (data_ != nullptr) std::memset(data_, 0, count_ * sizeof(T));
  }

 private:
  static std::size_t Bytes(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return count * sizeof(T);
  }

  T* data_ = nullptr;
  std::size_t count_ = 0;
};

// Runs `here` on this thread and `there` on a second one at the same time,
// and returns when both have ended.  The two must not write to the same
// memory.  An exception thrown by either is rethrown here once both have
// ended (that of `here` first); without a second thread they run one after
// the other.
void RunSideBySide(const std::function<void()>& here, const std::function<void()>& there);

// Runs work(from, to) over the range [0, count): from `sideBySideFrom` on as
// its two halves side by side (RunSideBySide), below it in one call.
void RunInHalves(std::size_t count, std::size_t sideBySideFrom,
                 const std::function<void(std::size_t from, std::size_t to)>& work);

// The bytes of a whole input file.
using FileBytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

// Reads the whole file `file` into `buff` (replacing its contents): a
// regular file by its size; anything else that reads (standard input as
// /dev/stdin, a pipe, a fifo, a device) to its end.  False when the file
// cannot be opened, is a folder, is 4 GiB or larger (sizes in this program
// are 32-bit counts), or delivers fewer bytes than its size (it shrank while
// being read).  On false `buff` is left empty and, if `error` is given, it
// receives the errno-style reason (EISDIR for a folder, EFBIG for a file too
// large, EIO for one that shrank).
bool ReadWholeFile(const char* file, FileBytes& buff, int* error = nullptr);

// Where bytes of an output go: a file, a buffer in memory, a buffering
// layer.  Write answers false once anything failed; a sink that failed stays
// failed.
class ByteSink {
 public:
  virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;

 protected:
  ByteSink() = default;
  ~ByteSink() = default;
  ByteSink(const ByteSink&) = default;
  ByteSink& operator=(const ByteSink&) = default;
};

// A sink that keeps everything in memory (tests, fuzzers, the benchmark).
class MemorySink final : public ByteSink {
 public:
  bool Write(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<std::uint8_t> bytes;
};

// Gathers small writes into blocks of `kBlockSize` bytes before they reach
// the sink below, so a file gets one system call per block.  The buffer
// starts at kFirstBlockSize and doubles each time the output fills it (at
// least half of it), up to kBlockSize: a small output never pays for a
// megabyte of memory, nor for more than the first buffer.
class BufferedSink final : public ByteSink {
 public:
  // One write call per megabyte: large enough that the calls cost nothing,
  // small enough to stay in cache (a buffer the size of the whole output
  // costs more in page faults than it saves).
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
  static constexpr std::size_t kFirstBlockSize = std::size_t{1} << 16;
  static_assert(kFirstBlockSize <= kBlockSize, "the buffer grows up to a block");

  explicit BufferedSink(ByteSink& below);
  bool Write(const std::uint8_t* data, std::size_t size) override;
  // Room for at least `size` more bytes at the end of the buffer, flushing
  // first if needed; nullptr once the sink below has failed.  The caller
  // fills up to `size` bytes and reports how many with Commit.  `size` must
  // be at most kBlockSize.
  std::uint8_t* Reserve(std::size_t size);
  void Commit(std::size_t used) { fill_ += used; }
  // Sends everything buffered to the sink below.
  bool Flush();
  bool failed() const { return failed_; }
  // The size of the buffer now.
  std::size_t capacity() const { return block_.size(); }

 private:
  std::uint8_t* buffer() const { return static_cast<std::uint8_t*>(block_.data()); }

  ByteSink& below_;
  LargeBlock block_;  // from kFirstBlockSize up to kBlockSize bytes
  std::size_t fill_ = 0;
  bool failed_ = false;
};

// How an OutputFile gets its bytes to the target.
enum class OutputStaging {
  kDirect,          // written through as it is: a device, a pipe, a folder (refused)
  kBeside,          // a temporary file in the target's folder, renamed over it
  kElsewhere,       // a temporary file in the temporary folder (or memory), copied over it
  kStandardOutput,  // staged like kElsewhere, then written through standard output's descriptor
};

// The output file of a conversion.
//
// A regular file (or a name that does not exist yet) is staged: the bytes go
// to a temporary file ".strandel-XXXXXX.tmp" in the target's folder, which is
// flushed to the disk and replaces the target atomically in Commit() once
// everything has been written (the folder is flushed after the rename).  A
// symbolic link is followed to the file it finally names, which is staged in
// its own folder; the link stays a link.  A link that stands in a sticky
// folder anyone may write into and belongs to neither that folder's owner
// nor the caller is not followed (EACCES, with a reason of its own).  The
// replacement keeps the old file's mode, and its owner and group where the
// process may set them; other hard links to the old file keep the old
// contents.
//
// A file the user may write in a folder they may not write into cannot have
// a temporary file beside it: the bytes are staged in the temporary folder
// ($TMPDIR, else /tmp; in memory if no file can be made there) and copied
// over the target in Commit(), under an advisory lock on the target, so a
// refused run leaves it whole and two runs do not mix.  The file standard
// output is open on (/dev/stdout, /proc/self/fd/1, or its path) is staged
// the same way and then written through standard output's own descriptor,
// at its offset (appended under >>), never truncated or replaced.  Devices
// and pipes are written directly, and so is a file the user may not write
// (it is refused as a plain open refuses it).
//
// Destroyed without a successful Commit(), the output closes and removes its
// temporary file, so an existing target keeps its old contents; SIGINT,
// SIGTERM and SIGHUP remove it too before they end the process (the first
// Open installs the handlers; a signal ignored at start stays ignored), and
// SIGXFSZ is ignored so a file-size limit fails a write like a full disk.
// Only a signal that cannot be caught (SIGKILL) leaves the temporary file.
// error() gives the errno-style reason of the first failure of any step;
// reason() the words for it.
class OutputFile final : public ByteSink {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(const char* target);
  bool Write(const std::uint8_t* data, std::size_t size) override;
  // Closes the handle and moves (or copies) a staged output over the target.
  bool Commit();
  int error() const { return error_; }
  // Why the output failed, in words: DescribeError(error()) unless a step
  // has more to say.
  std::string reason() const { return reason_.empty() ? DescribeError(error_) : reason_; }
  OutputStaging staging() const { return staging_; }
  bool staged() const { return staging_ != OutputStaging::kDirect; }

 private:
  void Discard();
  bool OpenStageElsewhere();
  bool CopyStage(int to, bool replace);

  std::string target_;         // as given
  std::string staged_target_;  // the file the temporary file replaces (links followed)
  std::string temp_;           // the temporary file beside the target, while there is one
  std::string reason_;         // words for error_ when DescribeError has too few
  FileBytes memory_;           // the staged bytes when the temporary folder holds no file
  std::uint64_t written_ = 0;  // bytes staged
  int fd_ = -1;                // where Write puts the bytes
  int targetFd_ = -1;          // the target, opened to be written over (kElsewhere)
  int error_ = 0;
  OutputStaging staging_ = OutputStaging::kDirect;
  bool inMemory_ = false;
  bool noted_ = false;  // temp_ is the file a signal removes
};

// ---- Looking at paths before a run ------------------------------------------

// Whether `a` and `b` name the same existing file (same device and inode,
// links followed), however each path is spelled.
bool IsSameFile(const char* a, const char* b);

// Whether `file` names the file that standard output is (same device and
// inode: "/dev/stdout" or "/proc/self/fd/1", or the path of the file standard
// output was redirected into), a pipe or terminal included.
bool IsStandardOutput(const char* file);

// What a path names now, links followed.
struct PathInfo {
  bool exists = false;
  bool regular = false;            // a regular file (not a folder, device or pipe)
  std::uint64_t size = 0;          // of a regular file
  std::vector<std::uint8_t> head;  // a regular file's first bytes, as many as asked for and
                                   // present; empty when it cannot be read
};
PathInfo InspectPath(const char* file, std::size_t headSize);

// ---- Console --------------------------------------------------------------
//
// Standard output carries the banner, the progress lines and the result
// line; standard error carries everything else meant for people: warnings
// and the reasons of failures.

// How console lines are routed, set once by the front end before any
// conversion runs.
struct ConsoleMode {
  bool quiet = false;     // progress lines (PrintLine, PrintCount) are not printed
  bool toStderr = false;  // lines meant for standard output go to standard error
};
void SetConsoleMode(const ConsoleMode& mode);

// One line of narrow text on standard output, ended and flushed at once so
// that progress is visible while a long stage runs.
void PrintLine(std::string_view line);
// A count line: `label` followed by `count` as plain decimal digits.
void PrintCount(std::string_view label, std::uint64_t count);
// The result line: as PrintLine, but printed under quiet too.
void PrintResultLine(std::string_view line);
// One line on standard error, "strandel: " in front of `line`.
void PrintNote(std::string_view line);

// The reasons of the two file failures, as one note each:
//   strandel: cannot read 'PATH': REASON
//   strandel: cannot write 'PATH': REASON
void ReportReadFailure(std::string_view path, int error);
void ReportWriteFailure(std::string_view path, int error);
void ReportWriteFailure(std::string_view path, std::string_view reason);

// Warnings of one run, printed on standard error in groups: the first
// `kShownPerKind` lines of each kind, then one "... and N more" line.
class Warnings {
 public:
  static constexpr std::size_t kShownPerKind = 5;
  // `kind` names the group in the closing line ("strings the plain layout
  // cannot carry"); `line` is the whole warning ("ID 12 (entry 3): ...").
  void Add(std::string_view kind, std::string line);
  std::size_t size() const { return total_; }
  // Prints every group in the order its first warning came, then forgets them.
  void Print();

 private:
  struct Group {
    std::string kind;
    std::vector<std::string> shown;
    std::size_t more = 0;
  };
  std::vector<Group> groups_;
  std::size_t total_ = 0;
};

// ---- Windows ---------------------------------------------------------------
//
// Paths travel through the program as UTF-8 (the front end converts the
// UTF-16 command line once); the system's wide file interfaces take UTF-16,
// so every path is converted at this boundary and nowhere else.  Windows
// names may hold unpaired surrogates, which UTF-8 cannot carry: they are
// written as the three bytes their code point would have (the generalised
// UTF-8 known as WTF-8), so a name converts to UTF-8 and back unchanged.
#ifdef _WIN32
// UTF-8 (or WTF-8) to UTF-16.  Malformed bytes become U+FFFD.
std::wstring WidePath(std::string_view path);
// UTF-16 to UTF-8; an unpaired surrogate becomes its WTF-8 bytes.
std::string NarrowPath(std::wstring_view path);
// The errno-style code of a Windows error (GetLastError()), so that
// DescribeError and the callers' reasons work as on other systems.
int ErrnoFromWindowsError(unsigned long error);
// The same for a failure to open or replace `path`, told apart as POSIX
// systems tell them: a folder refused for access is EISDIR, and a path
// through a file as if it were a folder is ENOTDIR.
int ErrnoForPath(const std::wstring& path, unsigned long error);
#endif

}  // namespace strandel
