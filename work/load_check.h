// The refusals before a load: what the viewer's Open and lumivu-convert
// both check before a reader runs.
#pragma once

#include <string>

#include "formats/format.h"

struct LoadCheck {
  FormatCode code = FMT_OPEN_FAILED;
  const char* refusal = nullptr;  // the message, or null when the file may be loaded
  std::string reason;             // the system's reason for an open failure, or empty
};

// Classifies path. Anything but a regular file (a FIFO, a device, a
// directory) is refused as "Could not open file!" before it is opened, so a
// FIFO never blocks; an empty file is "Unrecognized image format" and a
// file detected as 45 "Unsupported JPEG format".
LoadCheck check_load_file(const std::string& path);
