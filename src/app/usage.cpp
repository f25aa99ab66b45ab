// The usage text, the help and the version line.
//
// The twelve usage lines are printed as they have always been, with every
// option error and for too few arguments; scripts and users know them.  The
// help (-h, --help) adds the options that came later after them, in the same
// form, so the usage stays a prefix of the help.
#include <string>

#include "app/app.h"
#include "io/io.h"

namespace strandel {

// Takes no argument and returns nothing, so choosing the exit status stays with the caller. The
// tabs carry the structure: none for the synopsis, one for a group heading, two for an option,
// then one more between the option and its description.
void PrintUsage() {
  PrintLine("Usage:");
  PrintLine("strandel [option]... <input path> <output path>");
  PrintLine("\tConvert selection (required & exclusion):");
  PrintLine("\t\t-d\tConvert TLK into Text(UTF-16LE).");
  PrintLine("\t\t-c\tConvert Text(UTF-16LE) into TLK.");
  PrintLine("\tFormat change:");
  PrintLine("\t\t-x\tusing XML format.");
  PrintLine("\t\t-t\tusing Nesting text format.");
  PrintLine("\tOutput control:");
  PrintLine("\t\t-i\tIgnore IDs that have an empty string (combine -d).");
  PrintLine("\t\t-a\tAdd an ID to beginning of the string (combine -c).");
  // This empty line is the twelfth of the usage lines. In the help it also separates the old
  // options from the groups that follow.
  PrintLine("");
}

void PrintHelp() {
  // Calling the usage instead of repeating its text is what keeps it a prefix of the help: an edit
  // there shows up in both, and nothing may be printed before this call.
  PrintUsage();
  PrintLine("\tText encoding:");
  PrintLine("\t\t-u\tText in UTF-8, no byte-order mark, LF line breaks.");
  PrintLine("\t\t-e\tStandard XML that any XML 1.0 parser reads (combine -x).");
  PrintLine("\tSafety:");
  PrintLine("\t\t-f\tReplace an existing output of the other kind.");
  // The -7 here is the status listed as "parsing failed" at the end of the help, so the two places
  // must agree.
  PrintLine("\t\t--strict\tFail (-7) on any warning; nothing is written.");
  PrintLine("\t\t--no-walk-limit\tDecode tables that reread their bit stream many times (combine -d).");
  PrintLine("\tMessages:");
  PrintLine("\t\t-q\tPrint nothing on standard output but the result line.");
  PrintLine("\t\t-h, --help\tPrint this help and exit.");
  PrintLine("\t\t--version\tPrint the name and version and exit.");
  PrintLine("");
  PrintLine("Commands (a command word first; a file named like one is given as ./export):");
  // Square brackets mark what may be left out: two paths are the source and the output, and with
  // three the target stands between them.
  PrintLine("strandel export [option]... <source> [<target>] <output>");
  PrintLine("strandel import [option]... <exchange file> <source> <output TLK>");
  PrintLine("strandel stats [option]... <file>...");
  PrintLine("strandel diff [option]... <old> <new>");
  PrintLine("strandel update [option]... <exchange file> <new source> <output>");
  // The bar separates two ways to call check: with a source and a target, or with one exchange
  // file alone.
  PrintLine("strandel check [option]... <source> <target>  |  <exchange file>");
  PrintLine("\tCommand options (sources and targets are TLK files or texts read as -t, -x, -u, -e say):");
  PrintLine("\t\t--format\tNAME: po, pot, xliff, xliff2, csv, tsv, json, json-structured (else the extension);");
  // Three tabs mark this as a continuation of --format, not an option of its own.
  PrintLine("\t\t\tstats and check: text or json; diff: text, json or csv.");
  PrintLine("\t\t--source-lang\tTAG: the source language, BCP 47 (export).");
  PrintLine("\t\t--target-lang\tTAG: the target language, BCP 47 (export).");
  PrintLine("\t\t--skip-empty\tLeave out entries with an empty source (export).");
  PrintLine("\t\t--skip-translated\tLeave out translated entries (export).");
  PrintLine("\t\t--skip-untranslated\tLeave out untranslated entries (export).");
  PrintLine("\t\t--split\tROWS: CSV or TSV in files of ROWS entries each (export).");
  PrintLine("\t\t--untranslated=\tsource|empty|fail: what an untranslated entry becomes (import).");
  PrintLine("\t\t--use-fuzzy\tTake fuzzy translations too (import).");
  PrintLine("\t\t--ids-only\tPrint only the IDs that differ, one a line (diff).");
  PrintLine("\t\t--color\t[=auto|always|never]: colour the lines (diff; auto: on a terminal).");
  PrintLine("\t\t--drop-obsolete\tLeave out the entries the new source lacks (update).");
  PrintLine("\t\t--token\tREGEX: one more kind of token to keep, besides <...>, {0} and %d (check).");
  PrintLine("\t\t--max-length\tN: the most characters of a translation (check).");
  PrintLine("\t\t--limits\tFILE: the most characters per ID, lines of ID,LIMIT (check).");
  PrintLine("\t\t--skip\tCHECK,...: checks not to run (check).");
  // Commands use 0, 1 and 2, while the plain conversion uses the negative codes listed last; a
  // script has to know which form it ran.
  PrintLine("\t-q, -f and --strict apply; commands exit with 0 done, 1 problems or differences found,");
  PrintLine("\t2 usage or input error.");
  PrintLine("");
  // POSIX systems hand a waiting shell only the low eight bits of a status, so -1 is seen there as
  // 255 and -7 as 249.
  PrintLine("Exit status: 0 done, -1 too few arguments, -2 option or path error, -3 reading failed,");
  PrintLine("-4 writing failed, -5 not a TLK v0.5, -6 converting an ID failed, -7 parsing failed,");
  PrintLine("-8 out of memory.  See strandel(1).");
}

// The std::string makes + join text, since two string literals cannot be added.
void PrintVersion() { PrintLine(std::string("strandel ") + STRANDEL_VERSION); }

}  // namespace strandel
