// Classifying a file to load and the refusals that stop a load early.
#include "work/load_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "formats/format_table.h"

LoadCheck check_load_file(const std::string& path) {
  LoadCheck c;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    c.reason = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    c.reason = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    c.reason = "not a regular file";
  } else {
    errno = 0;
    c.code = detect_format(path.c_str());
    if (c.code == FMT_OPEN_FAILED && errno != 0) c.reason = std::strerror(errno);
  }
  if (c.code == FMT_EMPTY) {
    c.refusal = "Unrecognized image format";
  } else if (c.code == FMT_OPEN_FAILED) {
    c.refusal = "Could not open file!";
  } else if (const LoadFamily* family = find_load_family(c.code); family && !family->load) {
    c.refusal = family->refusal;  // detected, but no reader (HSI JPEG)
  }
  return c;
}
