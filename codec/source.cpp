// Opening a reader's input file and a writer's output.
#include "codec/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A stream on an open descriptor, which it then owns; null (the descriptor
// closed, errno kept) when none can be made.
FileHandle stream_on(int fd, const char* mode) {
  FILE* f = ::fdopen(fd, mode);
  if (!f) {
    int err = errno;
    ::close(fd);
    errno = err;
  }
  return FileHandle(f);
}

}  // namespace

FileHandle open_input_file(const char* path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = err;
    return nullptr;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return stream_on(fd, "rb");
}

int open_destination_fd(const JobRequest& req) {
  if (req.output_fd >= 0) return ::fcntl(req.output_fd, F_DUPFD_CLOEXEC, 0);
  return ::open(req.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

FileHandle open_destination(const JobRequest& req) {
  int fd = open_destination_fd(req);
  if (fd < 0) return nullptr;
  return stream_on(fd, "wb");
}

bool close_destination(FileHandle& f) {
  const bool flushed = std::fflush(f.get()) == 0 && !std::ferror(f.get());
  const int saved = errno;
  const bool closed = std::fclose(f.release()) == 0;
  if (!flushed) errno = saved;
  return flushed && closed;
}
