// Batch compression of one file after another: which files a run takes,
// and each file's rows from its reader into the JPEG encoder.
#include "work/batch.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "codec/byteio.h"
#include "codec/services.h"
#include "formats/format_table.h"
#include "formats/jpeg/jpeg.h"
#include "formats/pipeline.h"
#include "work/file_names.h"
#include "work/load_check.h"
#include "work/safe_save.h"

namespace {

void tell(const std::string& text, int error_number = 0) {
  worker_error_box(text.c_str(), error_number, WORKER_ERROR_STYLE);
}

std::string cannot_read(const std::string& path) { return "Couldn't open " + path + " for reading!"; }

// The output with its directory resolved, so that two spellings of one
// file compare equal; as given when the directory cannot be resolved.
std::string output_key(const std::string& output) {
  // Only the directory is resolved, since realpath fails on a missing path and the JPEG file may
  // not exist yet. With /pics as the current directory, "x.jpg" and "./x.jpg" both give
  // "/pics/x.jpg".
  std::string dir, name;
  split_path(output, &dir, &name);
  char resolved[PATH_MAX];
  if (!::realpath(dir.empty() ? "." : dir.c_str(), resolved)) return output;
  std::string key = resolved;
  // realpath leaves a trailing '/' only on the root, so the separator is added for "/pics" but not
  // for "/".
  if (key.empty() || key.back() != '/') key += '/';
  return key + name;
}

}  // namespace

SelectInput batch_reader(FormatCode code) {
  // The families with a place in the batch dialog's list are the batch inputs.
  const LoadFamily* f = find_load_family(code);
  return f && f->batch_index >= 0 ? f->select_input : nullptr;
}

std::string batch_output_path(const std::string& input) { return force_extension(input, ".jpg", true); }

// The run and item change only on admission: a refused or repeated file leaves no entry behind and
// claims no output name.
BatchAdmission batch_admit(BatchRun& run, const std::string& input, BatchItem& item) {
  const LoadCheck check = check_load_file(input);
  if (check.code == FMT_OPEN_FAILED) {
    std::string text = cannot_read(input);
    if (worker_services->shows_reasons && !check.reason.empty()) text += " (" + check.reason + ")";
    tell(text);
    return BATCH_REFUSED;
  }
  if (!batch_reader(check.code)) {
    tell(input + "\nFile format not supported in batch compression");
    return BATCH_REFUSED;
  }
  BatchRun::Entry entry;
  struct stat in_st;
  // stat follows symbolic links, so a link and its target share one identity. On failure the entry
  // keeps 0, 0.
  if (::stat(input.c_str(), &in_st) == 0) {
    entry.device = in_st.st_dev;
    entry.inode = in_st.st_ino;
  }
  // The test for a nonzero inode keeps two entries without an identity from matching each other;
  // those are compared by path alone.
  for (const BatchRun::Entry& e : run.entries)
    if (e.item.input == input || (e.inode != 0 && e.device == entry.device && e.inode == entry.inode))
      return BATCH_REPEATED;

  entry.item = {input, batch_output_path(input), check.code};
  struct stat out_st;
  // An input already named a.jpg has itself as output. Comparing identities also catches an output
  // that is a link to the input.
  if (entry.inode != 0 && ::stat(entry.item.output.c_str(), &out_st) == 0 && out_st.st_dev == entry.device &&
      out_st.st_ino == entry.inode) {
    tell(input + "\nNot compressed: its JPEG file " + entry.item.output + " would replace it");
    return BATCH_REFUSED;
  }
  entry.output_key = output_key(entry.item.output);
  // a.gif and a.tif both lead to a.jpg; the one admitted first keeps it. Keys are compared because
  // an output not yet written has no inode.
  for (const BatchRun::Entry& e : run.entries)
    if (e.output_key == entry.output_key) {
      tell(input + "\nNot compressed: its JPEG file " + entry.item.output + " is written by " + e.item.input +
           " in this batch");
      return BATCH_REFUSED;
    }
  // The copy must come before the move, which empties entry's strings.
  item = entry.item;
  run.entries.push_back(std::move(entry));
  return BATCH_ADMITTED;
}

BatchResult compress_file(const BatchSettings& settings, const BatchItem& item) {
  const JobRequest& job = settings.job;
  const std::string caption =
      settings.dialog_captions ? "Compressing with Quality = " + std::to_string(job.quality) : "Compressing to";
  report_new_file(caption, item.output);

  JobRequest input_request;
  input_request.path = item.input;
  ByteSource input;
  // Opening before the question below means nobody is asked about replacing a file for an input
  // that cannot be read.
  if (!input.open(input_request)) {
    tell(cannot_read(item.input), errno);
    return BATCH_NOT_CONVERTED;
  }
  struct stat st;
  // lstat does not follow links, so even a dangling link at the output name brings up the
  // question.
  if (::lstat(item.output.c_str(), &st) == 0) {
    const std::string question = item.output + " already exists.  Replace it?";
    const uint16_t answer = worker_message_box(question.c_str(), MB_YESNOCANCEL | MB_ICONQUESTION | MB_MOVEABLE);
    if (answer == MBID_NO) return BATCH_NOT_CONVERTED;
    // Any answer but Yes or No ends the run.
    if (answer != MBID_YES) return BATCH_CANCELLED;
  }

  const SelectInput select = batch_reader(item.format);
  if (!select) return BATCH_NOT_CONVERTED;
  JobRequest req = job;
  req.path = item.output;
  req.format = FMT_JPEG;
  // Runs inside safe_save_with, so the captured locals are still alive. Its argument, not req,
  // carries the temporary file's descriptor.
  auto encode = [&](const JobRequest& out) {
    InputModule in;
    in.source = &input;
    select(&in);
    // Preloading readers (bottom-up Targa, TIFF) report and cancel as the encoder does.
    in.report_progress = input_encode_progress;
    return compress_jpeg_file(out, &in);
  };
  const std::string write_failure = "Couldn't open " + item.output + " for writing!";
  if (safe_save_with(req, encode, write_failure.c_str())) return BATCH_CONVERTED;
  // safe_save_with returns 0 for a failure and a cancel alike; the cancel flag tells them apart.
  return cancel_requested() ? BATCH_CANCELLED : BATCH_NOT_CONVERTED;
}
