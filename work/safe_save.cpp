// Saving through a temporary file beside the target, renamed over it on success.
#include "work/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/services.h"
#include "codec/source.h"
#include "work/file_names.h"
#include "work/worker.h"

int (*safe_save_writer)(const JobRequest& req) = nullptr;

namespace {

constexpr const char* TEMP_PREFIX = ".lumivu-save-";
constexpr const char* TEMP_SUFFIX = ".XXXXXX";

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The permission bits a new file gets: 0666 less the process's umask, read
// from /proc so that the mask is not changed under other threads.
mode_t new_file_mode() {
  mode_t mask = 022;
  if (FileHandle f{std::fopen("/proc/self/status", "r")}) {
    char line[128];
    unsigned m;
    while (std::fgets(line, sizeof line, f.get()))
      if (std::sscanf(line, "Umask: %o", &m) == 1) {
        mask = static_cast<mode_t>(m);
        break;
      }
  }
  return 0666 & ~mask;
}

uint16_t tell(const std::string& text) {
  // The message box needs the text until the answer; this thread waits for it.
  return worker_message_box(text.c_str(), WORKER_ERROR_STYLE);
}

}  // namespace

std::string resolve_save_target(const std::string& path, std::string* reason) {
  std::string target = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) return target;  // a new file
    if (S_ISREG(st.st_mode)) return target;
    if (!S_ISLNK(st.st_mode)) {
      if (reason) *reason = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file";
      return std::string();
    }
    char buf[PATH_MAX];
    ssize_t n = readlink(target.c_str(), buf, sizeof buf - 1);
    if (n < 0) {
      if (reason) *reason = std::strerror(errno);
      return std::string();
    }
    buf[n] = '\0';
    std::string link(buf);
    if (link[0] == '/') {
      target = link;
    } else {
      target = directory_of(target);
      target += '/';
      target += link;
    }
  }
  if (reason) *reason = std::strerror(ELOOP);
  return std::string();
}

std::string save_temp_template(const std::string& target) {
  std::string dir = directory_of(target);
  long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
  if (name_max <= 0 || name_max > NAME_MAX) name_max = NAME_MAX;
  size_t room = static_cast<size_t>(name_max) - std::strlen(TEMP_PREFIX) - std::strlen(TEMP_SUFFIX);
  std::string base = file_name_part(target);
  if (base.size() > room) base.resize(room);
  std::string prefix = target.find('/') == std::string::npos ? std::string() : dir + "/";
  return prefix + TEMP_PREFIX + base + TEMP_SUFFIX;
}

namespace {

// The temporary file of one save: its descriptor is the one every writer
// writes into (handed on in the request), and the name is removed unless
// it was renamed over the target.
struct SaveTemp {
  std::string name;
  int fd = -1;
  bool renamed = false;
  ~SaveTemp() {
    if (fd >= 0) close(fd);
    if (!renamed && !name.empty()) unlink(name.c_str());
  }
};

// The old file's owner and group go to the new one. An ordinary user can
// keep neither another user's ownership nor a group of which they are not
// a member: the user is asked before the save goes on without them.
bool keep_owner(const SaveTemp& temp, const struct stat& old, const std::string& target) {
  if (fchown(temp.fd, old.st_uid, old.st_gid) == 0) return true;
  const int err = errno;
  if (fchown(temp.fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Not even the group: the file stays the user's with their group.
  }
  const std::string question = "Cannot keep the owner and group of " + file_name_part(target) + " (" +
                               std::strerror(err) + ").  Do you want to continue?";
  return worker_message_box(question.c_str(), WORKER_QUESTION_STYLE) != MBID_NO;
}

// True while the temporary name still names the file behind the descriptor:
// someone who can write the directory may have swapped it for another.
bool still_ours(const SaveTemp& temp) {
  struct stat by_name, by_fd;
  return lstat(temp.name.c_str(), &by_name) == 0 && fstat(temp.fd, &by_fd) == 0 &&
         by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino;
}

}  // namespace

int safe_save(const JobRequest& req) {
  return safe_save_with(req, safe_save_writer ? SaveWriter(safe_save_writer) : SaveWriter(save_dispatch), nullptr);
}

int safe_save_with(const JobRequest& req, const SaveWriter& writer, const char* open_failure) {
  auto cannot_open = [open_failure](int error_number) {
    if (open_failure) worker_error_box(open_failure, error_number);
    else tell(std::string("Could not open output file! (") + std::strerror(error_number) + ")");
  };
  std::string reason;
  std::string target = resolve_save_target(req.path, &reason);
  if (target.empty()) {
    tell("Cannot save " + file_name_part(req.path) + ": " + reason);
    return 0;
  }

  struct stat old;
  bool replacing = stat(target.c_str(), &old) == 0;
  // Renaming over a file needs only the directory's write permission; the
  // save replaces only a file its user could have opened for writing.
  if (replacing && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    cannot_open(errno);
    return 0;
  }
  SaveTemp temp;
  temp.name = save_temp_template(target);
  temp.fd = mkstemp(temp.name.data());
  if (temp.fd < 0) {
    const int err = errno;
    temp.name.clear();
    cannot_open(err);
    return 0;
  }
  // The saved file keeps what the old one had; a new one gets the usual mode.
  if (replacing) {
    if (!keep_owner(temp, old, target)) return 0;
    fchmod(temp.fd, old.st_mode & 07777);
  } else {
    fchmod(temp.fd, new_file_mode());
  }

  // The writer gets the descriptor, never the temporary name: a name can be
  // swapped for a link between being made and being opened again.
  JobRequest out = req;
  out.output_fd = temp.fd;
  int ok = writer(out);
  // A cancel that came after the writer's last check still keeps the old file.
  if (ok && cancel_requested()) ok = 0;
  // The data must be on disk before the name points at it.
  if (ok && fsync(temp.fd) != 0) {
    tell(std::string("Output file write error (") + std::strerror(errno) + ")");
    ok = 0;
  }
  if (ok && !still_ours(temp)) {
    tell("Could not replace " + file_name_part(target) + " (its temporary file was replaced)");
    ok = 0;
  }
  if (ok && std::rename(temp.name.c_str(), target.c_str()) != 0) {
    tell("Could not replace " + file_name_part(target) + " (" + std::strerror(errno) + ")");
    ok = 0;
  }
  temp.renamed = ok != 0;
  return ok;
}
