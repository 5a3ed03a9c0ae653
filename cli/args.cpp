// lumivu-convert's command line: options, save types, help text.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "formats/format_table.h"

namespace {

// The help text; its save types and extensions come from the format tables.
constexpr const char* HELP_HEAD =
    "Usage: lumivu-convert [OPTIONS] INPUT OUTPUT\n"
    "       lumivu-convert --info FILE...\n"
    "       lumivu-convert --batch [--jobs N] [OPTIONS] FILE...\n"
    "\n"
    "Loads INPUT as the LUMIVU viewer does (the format is found from the file's\n"
    "first bytes, never from its name) and saves the picture as OUTPUT. The save\n";
// Follows the wrapped extension list, which already ends its own line; the blank line at the end
// sets off the --batch paragraph.
constexpr const char* HELP_AFTER_EXTENSIONS =
    "OUTPUT is written to a temporary file beside it and renamed over it only\n"
    "when the save succeeds, so a failed or interrupted run leaves no partial file.\n"
    "\n";
// After "With --batch, every" and the batch inputs' names; wrapped when printed.
constexpr const char* HELP_BATCH =
    "FILE becomes a JPEG file beside it, its extension replaced by .jpg, with the JPEG options "
    "below, as the viewer's Batch Compression makes it. Other files are refused, and so is a file "
    "whose JPEG file another FILE of the run writes (a.gif and a.tif) or that would replace it; an "
    "existing JPEG file is replaced after the --yes/--no answer. Messages name the file they are "
    "about, one line each, in the order of the FILEs.";
// Comes right after the --type entry that cli_help_text builds from the tables. The defaults and
// ranges are written out by hand, so they have to be kept equal to CliArgs's initial values and
// parse_args's limits.
constexpr const char* HELP_OPTIONS =
    "  --8bit            load the picture as 8-bit palette picture (quantised)\n"
    "  --24bit           keep 24-bit pictures 24-bit (default)\n"
    "  --1pass           one-pass colour quantisation of JPEG, PNG and WebP files\n"
    "  --2pass           two-pass colour quantisation of them (default)\n"
    "  --dither          Floyd-Steinberg dithering while quantising (default)\n"
    "  --no-dither       no dithering\n"
    "  --quality N       JPEG and WebP quality, 0 to 100 (default 75)\n"
    "  --smooth N        JPEG input smoothing, 0 to 100 (default 0)\n"
    "  --no-optimize     no optimised Huffman tables in JPEG files\n"
    "  --lossless        lossless WebP files (the quality then sets the effort)\n"
    "  --tmpdir DIR      directory of the codec's temporary files\n"
    "                    (default $TMPDIR, or /tmp)\n"
    "  --yes             answer Yes to \"Do you want to continue?\" questions and,\n"
    "                    with --batch, to replacing an existing JPEG file (default)\n"
    "  --no              answer No to them (the load fails, the file is skipped)\n"
    "  --quiet           no progress bar and no printed answers; errors are printed\n"
    "  --batch           compress each FILE into a JPEG file beside it\n"
    "  --jobs N          with --batch: compress N files at once (default: one per\n"
    "                    processor core)\n"
    "  --info            print one line per FILE: path, format, width x height,\n"
    "                    bits per pixel (and colours of palette pictures), or the\n"
    "                    error message\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Questions and their answers, errors and the progress bar (on a terminal only)\n"
    "go to standard error. Ctrl-C cancels the running load or save.\n"
    "\n"
    "Exit status: 0 on success, 1 when a file could not be loaded or saved (with\n"
    "--batch: when any FILE was not converted), or the run was interrupted, 2 for\n"
    "bad usage.\n";

// Lines of the help text are at most this long.
constexpr size_t HELP_WIDTH = 79;

// Appends line and the items after it, separated by ", ", wrapped where a
// line would grow past HELP_WIDTH, continued lines starting with indent; the
// last item ends with tail.
void append_wrapped(std::string& out, std::string line, const std::string& indent,
                    const std::vector<std::string>& items, const char* tail) {
  for (size_t i = 0; i < items.size(); ++i) {
    // The comma or tail joins the item before the width test, so it counts towards the line's
    // length.
    const std::string item = items[i] + (i + 1 < items.size() ? "," : tail);
    // A line that holds no more than its indent is not broken, so an item too long for the width
    // gets a line to itself. The 1 is the joining space: after 70 characters an item of 8 still
    // fits (79), one of 9 wraps.
    if (line.size() > indent.size() && line.size() + 1 + item.size() > HELP_WIDTH) {
      out += line + "\n";
      line = indent;
    } else if (!line.empty()) {
      line += ' ';
    }
    line += item;
  }
  // The loop writes a line only when the next item overflows it, so the last one is still pending
  // here. Without items this prints line alone, without tail.
  out += line + "\n";
}

// Appends the words of text, wrapped at HELP_WIDTH.
void append_paragraph(std::string& out, const std::string& text) {
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // A word longer than HELP_WIDTH is not split but stands on its own line.
    if (!line.empty() && line.size() + 1 + word.size() > HELP_WIDTH) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    // Steps over the space; after the last word this passes text.size(), which ends the loop.
    at = end + 1;
  }
  out += line + "\n";
}

}  // namespace

// Constants at namespace scope are local to their file by default; the extern declarations in
// cli.h make these two visible to the other files.
const char* const CLI_PROGRAM_NAME = "lumivu-convert";
const char* const CLI_VERSION = LUMIVU_VERSION;

// Joins the fixed parts with lists built from the format tables, so a type or extension added
// there shows up without an edit here.
std::string cli_help_text() {
  std::string text = HELP_HEAD;
  // Extensions in the Open list's order, each with the type it saves.
  std::vector<std::string> by_extension;
  for (const FileType& t : open_file_types()) {
    // Several families may share one Open entry, and each gets its own item. Families without
    // extensions or without a save variant for them are left out, since OUTPUT's extension could
    // not select them.
    for (const LoadFamily& f : load_families()) {
      const SaveVariant* v = find_save_variant(f.save_by_extension);
      if (f.open_code != t.code || !f.extensions || !v) continue;
      std::string item;
      // The loop has no step of its own: it ends because next_extension shortens words, which it
      // takes by reference. Extensions jpg and jpeg of a type named JPEG would give ".jpg .jpeg
      // (JPEG)".
      for (std::string_view words = f.extensions; !words.empty();)
        item += (item.empty() ? "." : " .") + std::string(next_extension(words));
      by_extension.push_back(item + " (" + v->type_name + ")");
    }
  }
  // Completes the sentence that HELP_HEAD breaks off after "The save", hence the lower-case start
  // and the empty indent.
  append_wrapped(text, "type is given by --type, or else by OUTPUT's extension:", "", by_extension, ".");
  text += HELP_AFTER_EXTENSIONS;
  // The batch inputs in the batch dialog's order (its last entry is All Files).
  std::vector<std::string> batch_inputs;
  for (const FileType& t : batch_file_types())
    if (const LoadFamily* f = find_load_family(t.code)) batch_inputs.push_back(f->name);
  std::string inputs;
  // Three names become "A, B or C". The test for the first name comes first, so a single name gets
  // no "or".
  for (size_t i = 0; i < batch_inputs.size(); ++i)
    inputs += (i == 0 ? "" : i + 1 == batch_inputs.size() ? " or " : ", ") + batch_inputs[i];
  append_paragraph(text, "With --batch, every " + inputs + " " + HELP_BATCH);
  text += "\nOptions:\n";
  std::vector<std::string> names;
  // Each code in save_file_types must have a save variant, as the result is used without a null
  // test.
  for (const FileType& t : save_file_types()) names.push_back(find_save_variant(t.code)->type_name);
  // The 20 blanks put continued lines in the column where the option descriptions start.
  append_wrapped(text, "  --type TYPE       save type:", std::string(20, ' '), names, "");
  text += HELP_OPTIONS;
  return text;
}

namespace {

// Upper limit of --jobs only; run_batch also lowers the number to the count of files, so --jobs
// 256 with 3 files starts 3 threads.
constexpr int MAX_JOBS = 256;

// Returns the exit status, so parse_args can report and leave in one statement.
int usage_error(const std::string& text) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", CLI_PROGRAM_NAME, text.c_str(),
               CLI_PROGRAM_NAME);
  return EXIT_USAGE;
}

// A whole decimal number from lo to hi.
bool parse_number(const char* text, int lo, int hi, int& out) {
  // For an empty text strtol returns 0 with end on the terminator, so "--quality=" would otherwise
  // pass as 0.
  if (!*text) return false;
  // strtol sets errno on overflow but does not clear it on success; an older error would refuse a
  // good number.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // The end test refuses "75x". The range is compared as long, before the cast to int, so the cast
  // cannot change the value.
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  // strtol accepts leading blanks and a sign; a number here is digits only.
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  // Written only on success; a refused text leaves the caller's value as it was.
  out = static_cast<int>(v);
  return true;
}

}  // namespace

// 0 also means "not given" in CliArgs::save_type, so no save variant may use it as its code.
uint16_t save_type_by_name(const std::string& name) {
  const SaveVariant* v = save_variant_by_name(name);
  return v ? v->code : 0;
}

uint16_t save_type_by_extension(const std::string& path) {
  const SaveVariant* v = save_variant_by_extension(path);
  return v ? v->code : 0;
}

// One pass over argv fills args, and of two opposing options the last wins: "--yes --no" answers
// No. Checks that concern several options or the operands wait until the loop is done, so the
// order of the arguments does not matter to them. A bad option returns at once, even after --help.
int parse_args(int argc, char** argv, CliArgs& args) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" and an empty argument count as operands. Operands and options may be mixed in any
    // order.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      args.operands.push_back(arg);
      continue;
    }
    // Lets a file whose name starts with "-" be given after it.
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Options taking a value accept "--name VALUE" and "--name=VALUE".
    std::string name = arg;
    std::string value;
    // Tells "--tmpdir=", an empty value, from "--tmpdir", whose value is the next argument.
    bool has_value = false;
    // The first "=" splits, so a value may contain more of them: "--tmpdir=/a=b" gives "/a=b".
    size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    // Each option whose branch below reads value must be listed here; otherwise its "=VALUE" form
    // is refused and a separate VALUE ends up among the operands.
    bool takes_value =
        name == "--type" || name == "--quality" || name == "--smooth" || name == "--tmpdir" || name == "--jobs";
    if (takes_value && !has_value) {
      if (i + 1 >= argc) return usage_error("option '" + name + "' needs a value");
      // Takes the next argument whatever it looks like, even one starting with "--", and moves i
      // past it.
      value = argv[++i];
      has_value = true;
    }
    if (!takes_value && has_value) return usage_error("option '" + name + "' takes no value");

    if (name == "--help") args.show_help = true;
    else if (name == "--version") args.show_version = true;
    else if (name == "--info") args.info_mode = true;
    else if (name == "--batch") args.batch_mode = true;
    else if (name == "--8bit") args.eight_bit = true;
    else if (name == "--24bit") args.eight_bit = false;
    else if (name == "--1pass") args.two_pass = false;
    else if (name == "--2pass") args.two_pass = true;
    else if (name == "--dither") args.fs_dither = true;
    else if (name == "--no-dither") args.fs_dither = false;
    else if (name == "--no-optimize") args.optimize_entropy = false;
    else if (name == "--lossless") args.lossless = true;
    else if (name == "--yes") args.answer_yes = true;
    else if (name == "--no") args.answer_yes = false;
    else if (name == "--quiet") args.quiet = true;
    else if (name == "--quality") {
      if (!parse_number(value.c_str(), 0, 100, args.quality))
        return usage_error("bad --quality '" + value + "' (a number from 0 to 100)");
    } else if (name == "--smooth") {
      if (!parse_number(value.c_str(), 0, 100, args.smoothing))
        return usage_error("bad --smooth '" + value + "' (a number from 0 to 100)");
    } else if (name == "--jobs") {
      // The lower limit is 1 because 0 in args.jobs stands for "not given".
      if (!parse_number(value.c_str(), 1, MAX_JOBS, args.jobs))
        return usage_error("bad --jobs '" + value + "' (a number from 1 to " + std::to_string(MAX_JOBS) + ")");
    } else if (name == "--tmpdir") {
      // An empty temp_dir makes main fall back to $TMPDIR or /tmp, so an empty value is refused
      // instead of being replaced unnoticed.
      if (value.empty()) return usage_error("empty --tmpdir");
      args.temp_dir = value;
    } else if (name == "--type") {
      args.save_type = save_type_by_name(value);
      // Left at 0, an unknown name would look like a missing --type and OUTPUT's extension would
      // decide.
      if (args.save_type == 0) return usage_error("unknown --type '" + value + "'");
    } else {
      return usage_error("unknown option '" + arg + "'");
    }
  }

  // Stands before the operand checks, so --help and --version work without any FILE.
  if (args.show_help) {
    std::fputs(cli_help_text().c_str(), stdout);
    return EXIT_OK;
  }
  if (args.show_version) {
    std::printf("%s %s\n", CLI_PROGRAM_NAME, CLI_VERSION);
    return EXIT_OK;
  }
  if (args.info_mode && args.batch_mode) return usage_error("--info and --batch do not go together");
  if (args.info_mode) {
    if (args.operands.empty()) return usage_error("--info needs at least one FILE");
    // Leaves before the checks below, so --jobs or --type beside --info is accepted and has no
    // effect.
    return -1;
  }
  if (args.jobs != 0 && !args.batch_mode) return usage_error("--jobs goes with --batch");
  if (args.batch_mode) {
    // At this point only --type can have set save_type; the extension is looked up further down.
    if (args.save_type != 0) return usage_error("--batch makes JPEG files; --type does not go with it");
    // run_batch clamps its thread count between 1 and the number of files, which needs at least
    // one file.
    if (args.operands.empty()) return usage_error("--batch needs at least one FILE");
    return -1;
  }
  // Past these two tests there are exactly two operands, which run_convert indexes without a check
  // of its own.
  if (args.operands.size() < 2) return usage_error("missing INPUT or OUTPUT");
  if (args.operands.size() > 2) return usage_error("too many operands");
  // --type wins: with it, OUTPUT's extension is not looked at.
  if (args.save_type == 0) {
    args.save_type = save_type_by_extension(args.operands[1]);
    if (args.save_type == 0)
      return usage_error("cannot tell the save type from '" + args.operands[1] + "'; give --type");
  }
  return -1;
}
