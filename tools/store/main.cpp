// quorvel-store: builds stores from JSON sources, lists what a store holds, checks a store
// against the clinical schema and compares two stores.
//
// Exit codes: 0 success, 1 failure (the message on stderr; for check, a store with faults, which
// are listed on stdout), 64 a usage error (a one-line reason on stderr). diff: 0 equal stores,
// 1 different ones, 2 a store that cannot be read or is damaged. Long builds show their
// progress on stderr when it is a terminal.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"
#include "support/ov_exception.h"
#include "tools/store/clinical_schema.h"
#include "tools/store/clinical_synthetic.h"
#include "tools/store/schema_check.h"
#include "tools/store/store_diff.h"
#include "tools/store/store_listing.h"
#include "tools/store/store_source.h"
#include "tools/store/store_writer.h"
#include "tools/store/synthetic.h"

namespace {

using namespace Quorvel_v4;
using namespace Quorvel_v4::storewriter;

// Exit codes used across the commands. diff returns its own 1 and 2, and main passes through any
// code above kExitFailure.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 64;

// Printed for "help", "--help" or "-h" given as the command.
constexpr std::string_view kUsage = R"(usage: quorvel-store COMMAND [ARGS]

Commands:
  build SOURCE.json -o FILE    build a store from a JSON source (see docs/store-source.md)
  info FILE                    release date, tables, fields and indices of a store
  dump FILE TABLE [--index NAME] [--from N] [--count M]
                               print rows of a table, or of one of its indices
  check FILE [--customizing]   verify a store against the clinical schema
  diff OLD NEW [--json]        what changed between two stores: release, schema, rows
  synth --rows N -o FILE [--seed S]
                               write a synthetic store of N rows (for benchmarks)
  synth --like SOURCE.json --products N -o FILE
                               grow a clinical store to N products (for scale tests)

Run "quorvel-store COMMAND --help" for the details of one command.
Exit codes: 0 success, 1 failure, 64 usage error; diff: 0 equal, 1 different, 2 a store
cannot be read or is damaged.
)";

constexpr std::string_view kBuildHelp = R"(usage: quorvel-store build SOURCE.json -o FILE

Reads the JSON source and writes the store to FILE. FILE is replaced only when the whole store
was written (it is written to a temporary file in the same folder and then renamed). Byte values
given as {"file": ...} are read relative to the folder of SOURCE.json. A table that gives only
its name and rows takes its fields and indices from the clinical schema (docs/clinical-schema.md).
)";

constexpr std::string_view kCheckHelp = R"(usage: quorvel-store check FILE [--customizing]

Verifies FILE against the clinical schema the engine reads (docs/clinical-schema.md), as a data
file or, with --customizing, as a customizing file. Prints one line per fault, table by table:
missing tables, fields and indices, fields of the wrong type, index key fields that differ from
the schema, index rows out of search order, text keys not folded to lower case, keys that differ
from their table rows. Tables the schema does not name are not looked at.

Exit codes: 0 the store passes, 1 it has faults (listed on stdout) or cannot be read.
)";

constexpr std::string_view kInfoHelp = R"(usage: quorvel-store info FILE

Prints the release date, then each table in directory order with its row count, its fields and
their stored types, and its indices with their row counts and the fields after "$record" (the
keys in search order, then any carried fields).
)";

constexpr std::string_view kDumpHelp =
    R"(usage: quorvel-store dump FILE TABLE [--index NAME] [--from N] [--count M]

Prints rows of TABLE, or of its index NAME, one per line as "N: field=value ...": numbers in
decimal, characters quoted, texts as JSON strings, identifiers in their text form, byte strings
as their length and base64. --from skips to row N (default 0); --count prints at most M rows.
)";

constexpr std::string_view kSynthHelp = R"(usage: quorvel-store synth --rows N -o FILE [--seed S]
       quorvel-store synth --like SOURCE.json --products N -o FILE
                           [--full-every K] [--class-groups G]

The first form writes a synthetic store with one table "Synth" of N rows: SynRef (reference),
SynName (text), Data (text), indexed by SynRef and by SynName. The same N and seed (default 1)
always give the same file.

The second form grows the clinical store of SOURCE.json (such as the demonstration source) to at
least N products, in whole copies of its products: copy 0 is the source itself, so requests that
work on it answer the same on the grown store. Every K-th copy (default 4) is complete, with
packages, product interaction classes and documents; the others are withdrawn products with
their links only. Interaction classes are repeated in G groups (default 64), each class meeting
G times as many classes. Tables are made one at a time as they are written, so memory follows
the largest table, not the file. Prints the products, copies and rows written.
)";

constexpr std::string_view kDiffHelp = R"(usage: quorvel-store diff OLD NEW [--json]

Compares two stores, such as two releases of a data file: the release dates; tables added and
removed; per table, fields added, removed or stored with another type, and indices added, removed
or with other fields; and the rows of every table both hold: rows added, removed and changed,
with the fields that differ. Rows are matched by the first index whose keys are unique in both
stores (rows of equal keys are matched by content when no index is unique, and by position when
a table has no index both stores share); the output names the key used. Both stores are
streamed, never loaded whole.

Prints a summary: one line per table that differs, its schema changes and its first few
differing rows. --json writes a JSON document with every change instead (docs/store-diff.md).

Exit codes: 0 the stores are equal, 1 they differ, 2 a store cannot be read or is damaged (the
message on stderr), 64 usage error.
)";

// Thrown by usage() and caught only in main, which prints the reason and exits with kExitUsage. It
// does not derive from std::exception, so a handler for std::exception does not catch it.
struct UsageError {
  std::string reason;
};

[[noreturn]] void usage(std::string reason) {
  throw UsageError{std::move(reason)};
}

bool isHelp(std::string_view arg) {
  return arg == "--help" || arg == "-h";
}

// from_chars takes only decimal digits, with no sign or leading spaces, and the whole text must be
// consumed. "12x", "-1", an empty text, a value above `max` and an overflow past uint64 all end in
// usage().
uint64_t numberArgument(std::string_view option, std::string_view text, uint64_t max) {
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) {
    usage(std::string(option) + " needs a whole number from 0 to " + std::to_string(max) +
          ", not \"" + std::string(text) + "\"");
  }
  return value;
}

// Splits the arguments of one command into positional ones and "--option value" pairs.
struct Arguments {
  std::vector<std::string> positional;
  // Option names and values in the order given.
  std::vector<std::pair<std::string, std::string>> options;

  // Returns the value of the given spelling. parseArguments rejects a repeated spelling, but -o
  // and --output are different names, and callers look up -o first.
  std::optional<std::string> option(std::string_view name) const {
    for (const auto& [n, v] : options) {
      if (n == name) return v;
    }
    return std::nullopt;
  }
};

Arguments parseArguments(const std::vector<std::string>& args,
                         std::initializer_list<std::string_view> known) {
  Arguments out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Any argument of two or more characters that starts with '-' is an option and takes the next
    // argument as its value, even when that value starts with '-'; a lone "-" is positional.
    if (a.size() > 1 && a[0] == '-') {
      bool isKnown = false;
      for (std::string_view k : known)
        isKnown = isKnown || a == k;
      if (!isKnown) usage("unknown option " + a);
      if (i + 1 >= args.size()) usage(a + " needs a value");
      for (const auto& [n, v] : out.options) {
        if (n == a) usage(a + " given twice");
      }
      out.options.emplace_back(a, args[++i]);
    } else {
      out.positional.push_back(a);
    }
  }
  return out;
}

// Progress lines on a terminal, overwritten in place; nothing when stderr is a file or a pipe.
class Progress {
 public:
  // Enabled only when stderr is a terminal.
  Progress() : enabled_(::isatty(STDERR_FILENO) == 1) {}
  ~Progress() {
    // Erases the last progress line so that later output starts on a clean line; does nothing if
    // show() never printed.
    if (shown_) std::fprintf(stderr, "\r\033[K");
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void show(std::string_view what, uint64_t done, uint64_t total) {
    if (!enabled_) return;
    // Percent of done over total, rounded down: 3 of 8 shows 37%, and a total of 0 shows 100%.
    const unsigned percent = total == 0 ? 100 : static_cast<unsigned>(done * 100 / total);
    // "\r" returns to the start of the line and ESC [K erases it, so each call overwrites the
    // previous one.
    std::fprintf(stderr, "\r\033[K%.*s: %u%%", static_cast<int>(what.size()), what.data(), percent);
    std::fflush(stderr);
    shown_ = true;
  }

 private:
  bool enabled_;
  bool shown_ = false;
};

int build(const std::vector<std::string>& args) {
  const Arguments a = parseArguments(args, {"-o", "--output"});
  if (a.positional.size() != 1) usage("build needs exactly one SOURCE.json");
  std::optional<std::string> output = a.option("-o");
  if (!output) output = a.option("--output");
  if (!output) usage("build needs -o FILE");

  Progress progress;
  // One Progress serves both reading and writing. Both callbacks capture it by reference and run
  // only inside the calls made here.
  const StoreDeclaration declaration =
      readStoreSource(a.positional[0], [&](std::string_view table, uint64_t done, uint64_t total) {
        progress.show("reading " + std::string(table), done, total);
      });
  WriteOptions options;
  options.progress = [&](std::string_view what, uint64_t done, uint64_t total) {
    progress.show("writing " + std::string(what), done, total);
  };
  writeStoreFile(declaration, *output, options);
  return 0;
}

int synthLike(const Arguments& a, const std::string& output) {
  // --rows and --seed belong to the other form of synth and are refused here.
  if (a.option("--rows") || a.option("--seed"))
    usage("--like takes --products, not --rows or --seed");
  const std::optional<std::string> products = a.option("--products");
  if (!products) usage("synth --like needs --products N");
  ClinicalSyntheticOptions options;
  // --full-every and --class-groups accept 0 here; makeClinicalSyntheticStore then rejects a 0
  // with an ovException, which exits 1 rather than 64.
  options.products = static_cast<uint32_t>(numberArgument("--products", *products, UINT32_MAX - 1));
  if (const auto every = a.option("--full-every"))
    options.fullEvery = static_cast<uint32_t>(numberArgument("--full-every", *every, UINT32_MAX));
  if (const auto groups = a.option("--class-groups"))
    options.classGroups = static_cast<uint32_t>(numberArgument("--class-groups", *groups, 4096));

  Progress progress;
  // base is declared before declaration, which refers to it, so base outlives it as
  // makeClinicalSyntheticStore requires. The --like option is present, because synth calls here
  // only when it is given.
  const StoreDeclaration base = readStoreSource(
      *a.option("--like"), [&](std::string_view table, uint64_t done, uint64_t total) {
        progress.show("reading " + std::string(table), done, total);
      });
  ClinicalSyntheticSize size;
  const StoreDeclaration declaration = makeClinicalSyntheticStore(base, options, &size);
  WriteOptions write;
  write.progress = [&](std::string_view what, uint64_t done, uint64_t total) {
    progress.show("writing " + std::string(what), done, total);
  };
  writeStoreFile(declaration, output, write);
  // The summary goes to stdout after the write; progress lines were only on stderr.
  std::cout << output << ": " << size.products << " products (" << size.copies
            << " copies of the source's), " << size.rows << " rows\n";
  return 0;
}

int synth(const std::vector<std::string>& args) {
  // The known options of both forms are accepted here, and each form then refuses the options of
  // the other.
  const Arguments a = parseArguments(args, {"-o", "--output", "--rows", "--seed", "--like",
                                            "--products", "--full-every", "--class-groups"});
  if (!a.positional.empty()) usage("synth takes no argument \"" + a.positional[0] + "\"");
  std::optional<std::string> output = a.option("-o");
  if (!output) output = a.option("--output");
  if (!output) usage("synth needs -o FILE");
  // --like selects the clinical form before the check that refuses its options without --like.
  if (a.option("--like")) return synthLike(a, *output);
  if (a.option("--products") || a.option("--full-every") || a.option("--class-groups"))
    usage("--products, --full-every and --class-groups go with --like");
  const std::optional<std::string> rows = a.option("--rows");
  if (!rows) usage("synth needs --rows N");

  SyntheticOptions options;
  // The row array holds one spare element, so its u32 count limits the rows.
  options.rows = static_cast<uint32_t>(numberArgument("--rows", *rows, UINT32_MAX - 1));
  // A seed may use the full uint64 range.
  if (const auto seed = a.option("--seed"))
    options.seed = numberArgument("--seed", *seed, UINT64_MAX);

  Progress progress;
  // Shows 0% while the rows are declared, since makeSyntheticStore gets no progress callback.
  progress.show("declaring rows", 0, 1);
  const StoreDeclaration declaration = makeSyntheticStore(options);
  WriteOptions write;
  write.progress = [&](std::string_view what, uint64_t done, uint64_t total) {
    progress.show("writing " + std::string(what), done, total);
  };
  writeStoreFile(declaration, *output, write);
  return 0;
}

// Prefixes the path to the message of an ovException raised while opening; any other exception
// passes unchanged.
ovDatabase openStore(const std::string& path) {
  ovDatabase db;
  try {
    db.openDatabase(path);
  } catch (const ovException& e) {
    throw ovException(path + ": " + e.message());
  }
  return db;
}

int info(const std::vector<std::string>& args) {
  // info accepts no options, so any argument starting with '-' is a usage error.
  const Arguments a = parseArguments(args, {});
  if (a.positional.size() != 1) usage("info needs exactly one FILE");
  const ovDatabase db = openStore(a.positional[0]);
  writeInfo(db, std::cout);
  return 0;
}

int dump(const std::vector<std::string>& args) {
  const Arguments a = parseArguments(args, {"--index", "--from", "--count"});
  if (a.positional.size() != 2) usage("dump needs FILE and TABLE");
  DumpOptions options;
  if (const auto index = a.option("--index")) options.index = *index;
  // Without --from the dump starts at DumpOptions' default, and without --count it uses
  // DumpOptions' default row limit.
  if (const auto from = a.option("--from")) {
    options.from = static_cast<uint32_t>(numberArgument("--from", *from, UINT32_MAX));
  }
  if (const auto count = a.option("--count")) {
    options.count = static_cast<uint32_t>(numberArgument("--count", *count, UINT32_MAX));
  }
  const ovDatabase db = openStore(a.positional[0]);
  try {
    writeDump(db, a.positional[1], options, std::cout);
  } catch (const ovException& e) {
    // The store's own messages name nothing; say which table or index was asked for.
    std::string what = "table " + a.positional[1];
    // An empty index name means the table's own rows were asked for.
    if (!options.index.empty()) what += ", index " + options.index;
    throw ovException(a.positional[0] + ": " + what + ": " + e.message());
  }
  return 0;
}

int check(const std::vector<std::string>& args) {
  // --customizing is removed before parseArguments, which would otherwise take it as an option
  // needing a value. It may stand anywhere, and giving it again changes nothing.
  std::vector<std::string> rest;
  StoreRole role = StoreRole::kDataFile;
  for (const std::string& a : args) {
    if (a == "--customizing") {
      role = StoreRole::kCustomizing;
    } else {
      rest.push_back(a);
    }
  }
  const Arguments a = parseArguments(rest, {});
  if (a.positional.size() != 1) usage("check needs exactly one FILE");
  const std::string& path = a.positional[0];
  const ovDatabase db = openStore(path);
  std::vector<std::string> faults;
  try {
    // The built-in schema is parsed on first use and may raise here, so its faults are also
    // prefixed with the path.
    faults = checkStore(db, ClinicalSchema::builtIn(), role);
  } catch (const ovException& e) {
    throw ovException(path + ": " + e.message());
  }
  const char* what = role == StoreRole::kDataFile ? "data file" : "customizing file";
  if (faults.empty()) {
    std::cout << path << ": passes the clinical schema as a " << what << "\n";
    return 0;
  }
  // Each fault goes on its own stdout line, followed by a count line; any fault gives exit code 1.
  for (const std::string& f : faults)
    std::cout << f << "\n";
  std::cout << path << ": " << faults.size() << (faults.size() == 1 ? " fault" : " faults")
            << " against the clinical schema as a " << what << "\n";
  return kExitFailure;
}

int diff(const std::vector<std::string>& args) {
  constexpr int kExitDiffer = 1;
  constexpr int kExitUnreadable = 2;
  std::vector<std::string> rest;
  DiffOptions options;
  // --json is taken out the same way as --customizing in check, for the same reason.
  for (const std::string& a : args) {
    if (a == "--json") {
      options.format = DiffFormat::kJson;
    } else {
      rest.push_back(a);
    }
  }
  const Arguments a = parseArguments(rest, {});
  if (a.positional.size() != 2) usage("diff needs OLD and NEW");
  // The labels are the paths, which are used both to open the stores and to name them in the
  // output.
  options.oldLabel = a.positional[0];
  options.newLabel = a.positional[1];
  // The try block also covers opening the stores, so any std::exception raised while opening or
  // comparing ends in exit code 2.
  try {
    const ovDatabase oldStore = openStore(options.oldLabel);
    const ovDatabase newStore = openStore(options.newLabel);
    const bool differ = writeDiff(oldStore, newStore, options, std::cout);
    // An answer that did not reach its reader is trouble, not "the stores differ".
    if (!std::cout.flush()) throw ovException("cannot write the output");
    return differ ? kExitDiffer : 0;
  } catch (const std::exception& e) {
    // Sends the output written so far before the message on stderr.
    std::cout.flush();
    std::fprintf(stderr, "quorvel-store: %s\n", e.what());
    return kExitUnreadable;
  }
}

int run(const std::vector<std::string>& args) {
  // An empty command line is a usage error, exit 64.
  if (args.empty()) usage("no command given");
  const std::string& command = args[0];
  if (isHelp(command) || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  struct Command {
    std::string_view name;
    std::string_view help;
    int (*run)(const std::vector<std::string>&);
  };
  static constexpr Command kCommands[] = {
      {"build", kBuildHelp, build}, {"info", kInfoHelp, info}, {"dump", kDumpHelp, dump},
      {"check", kCheckHelp, check}, {"diff", kDiffHelp, diff}, {"synth", kSynthHelp, synth}};
  // The command is matched by exact name. A --help or -h anywhere among its arguments prints that
  // command's help before any parsing, even where it would be an option's value.
  for (const Command& c : kCommands) {
    if (c.name != command) continue;
    for (const std::string& a : rest) {
      if (isHelp(a)) {
        std::cout << c.help;
        return 0;
      }
    }
    return c.run(rest);
  }
  // Reached only when no command matched; usage() throws, so the function never falls off its end.
  usage("unknown command \"" + command + "\"");
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is dropped, so args[0] is the command.
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // Flushing and then testing the stream catches a failed write by any command, not only diff.
    const int code = run(args);
    std::cout.flush();
    if (!std::cout) {
      // diff has said so already, with its own exit code.
      if (code > kExitFailure) return code;
      std::fprintf(stderr, "quorvel-store: cannot write the output\n");
      return kExitFailure;
    }
    return code;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "quorvel-store: %s (see quorvel-store --help)\n", e.reason.c_str());
    return kExitUsage;
  } catch (const ovException& e) {
    std::fprintf(stderr, "quorvel-store: %s\n", e.message().c_str());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel-store: %s\n", e.what());
    return kExitFailure;
  }
}
