// Batch compression: GIF, Targa and TIFF files go straight from their row
// readers into the JPEG encoder, each into a JPEG file beside it, without a
// Picture. The viewer's batch worker and lumivu-convert --batch run these
// steps; messages and questions go through the worker services.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "codec/request.h"
#include "formats/format.h"

struct InputModule;

// What every file of one run is compressed with.
struct BatchSettings {
  JobRequest job;               // quality, smoothing, optimize, temp_dir
  bool dialog_captions = true;  // progress in a dialog box (else in the title bar)
};

// A file let into the run: its path, its detected format, its JPEG file.
struct BatchItem {
  std::string input;
  std::string output;
  FormatCode format = 0;
};

// What the run has let in so far, so that a file is compressed once and no
// two files write one JPEG file.
struct BatchRun {
  struct Entry {
    BatchItem item;
    dev_t device = 0;  // the input's identity (0, 0 when it could not be read)
    ino_t inode = 0;
    std::string output_key;  // the output with its directory resolved
  };
  std::vector<Entry> entries;
};

enum BatchAdmission { BATCH_ADMITTED, BATCH_REFUSED, BATCH_REPEATED };
enum BatchResult { BATCH_CONVERTED, BATCH_NOT_CONVERTED, BATCH_CANCELLED };

// The reader batch compression takes files of this format through (the
// load family's row module, for the families the batch dialog lists), or
// null when the format is not a batch input.
using SelectInput = void (*)(InputModule* m);
SelectInput batch_reader(FormatCode code);

// The JPEG file of an input: beside it, the extension of its name part
// replaced by ".jpg" (always in lower case).
std::string batch_output_path(const std::string& input);

// Decides whether input is compressed in this run. BATCH_ADMITTED with item
// filled; BATCH_REFUSED after a message (a format batch compression does not
// take, a file that cannot be read, a JPEG file that would replace its own
// input or that another file of the run writes); BATCH_REPEATED, without a
// message, for a file the run has already let in (under this or another name).
BatchAdmission batch_admit(BatchRun& run, const std::string& input, BatchItem& item);

// Compresses one admitted file: the progress display's texts, the input
// opened, an existing JPEG file asked about (Yes replaces it, No skips the
// file, Cancel ends the run), then the encoder through the one save path,
// so a failed or cancelled file leaves no output and an older file of that
// name as it was. BATCH_CANCELLED when the user cancelled.
BatchResult compress_file(const BatchSettings& settings, const BatchItem& item);
