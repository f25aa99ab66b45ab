#include <new>

#include "app/app.h"
#include "io/io.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>
#endif

namespace {

int Run(int argc, const char* const* argv) {
  // Running out of memory on a huge input is the one failure that arrives as
  // an exception; it ends the run with its own line and status instead of an
  // abort, after every structure (and any temporary output file) is released.
  try {
    strandel::SetUpLocale();
    strandel::SetProcessEndsAfterCommand(true);
    return strandel::RunCommandLine(argc, argv);
  } catch (const std::bad_alloc&) {
    strandel::PrintLine("");
    strandel::PrintResultLine("ERROR: Out of memory.");  // the result line: printed under -q too
    return strandel::kOutOfMemory;
  }
}

}  // namespace

#ifdef _WIN32

namespace {

// The program writes UTF-8: a path with "ß" or "日本語" in a message must show
// as such in the console, whatever its code page was.  The console keeps its
// code page after the program ends, so the old one is put back.
class Utf8Console {
 public:
  Utf8Console() : old_(::GetConsoleOutputCP()) {
    if (old_ != 0) ::SetConsoleOutputCP(CP_UTF8);
  }
  ~Utf8Console() {
    if (old_ != 0) ::SetConsoleOutputCP(old_);
  }
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  UINT old_;
};

}  // namespace

// Windows hands the arguments over as UTF-16 here (the narrow main would get
// them in the ANSI code page, with "?" for every character it lacks).  They
// become UTF-8 once, for the rest of the program; the file functions turn
// them back into UTF-16 for the system.  Console lines end in CR LF, as the
// C runtime writes them in its text mode; the exit status is the result
// code, negative ones included.
int wmain(int argc, wchar_t** argv) {
  const Utf8Console console;
  std::vector<std::string> args;
  std::vector<const char*> pointers;
  try {
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.push_back(strandel::NarrowPath(argv[i]));
    for (const std::string& arg : args) pointers.push_back(arg.c_str());
    pointers.push_back(nullptr);
  } catch (const std::bad_alloc&) {
    return strandel::kOutOfMemory;
  }
  return Run(argc, pointers.data());
}

#else

int main(int argc, char** argv) { return Run(argc, argv); }

#endif
