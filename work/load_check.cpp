// Classifying a file to load and the refusals that stop a load early.
#include "work/load_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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
  switch (c.code) {
    case FMT_EMPTY: c.refusal = "Unrecognized image format"; break;
    case FMT_JPEG_HSI: c.refusal = "Unsupported JPEG format"; break;
    case FMT_OPEN_FAILED: c.refusal = "Could not open file!"; break;
    default: break;
  }
  return c;
}
