// The control program's file services on Linux: the current drive and
// directory (one drive, the root), and file search by pattern and attributes.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pm.h"

namespace {

// Serves the current drive, the current directory and file searches from Linux calls. DosFindFirst
// reads the whole directory at once, filters it into a list of these entries and keeps the list
// under a handle; DosFindNext steps through that list, and DosFindClose drops it. A search is
// therefore a snapshot in readdir's order, and files made later don't appear in it. g_lock guards
// the table of searches and the next handle number.
struct Found {
  std::string name;
  ULONG attributes;
  ULONG size;
  ULONG modified;
};

struct Search {
  std::vector<Found> entries;
  // Index of the entry that DosFindNext returns next; equal to the size once all are used up.
  size_t next = 0;
};

std::mutex g_lock;
std::map<HDIR, Search> g_searches;
HDIR g_next_handle = 2;

APIRET from_errno(int err) {
  switch (err) {
    case ENOENT: return ERROR_PATH_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    default: return ERROR_PATH_NOT_FOUND;
  }
}

bool name_matches(const std::string& pattern, const char* name) {
  // "*.*" must match names without a dot as well, such as "Makefile", which fnmatch would refuse.
  if (pattern == "*.*" || pattern == "*") return true;
  return fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0;
}

// Both search calls go through here. A null or short buffer is refused before anything is written,
// and a name too long for achName is cut to CCHMAXPATHCOMP - 1 characters.
APIRET fill(const Found& f, PVOID buffer, ULONG length) {
  if (!buffer || length < sizeof(FILEFINDBUF3)) return ERROR_BUFFER_OVERFLOW;
  auto* b = static_cast<FILEFINDBUF3*>(buffer);
  std::memset(b, 0, sizeof *b);
  b->attrFile = f.attributes;
  b->cbFile = b->cbFileAlloc = f.size;
  b->fdateLastWrite = f.modified;
  size_t n = std::min<size_t>(f.name.size(), CCHMAXPATHCOMP - 1);
  std::memcpy(b->achName, f.name.data(), n);
  b->achName[n] = '\0';
  b->cchName = static_cast<UCHAR>(n);
  return NO_ERROR;
}

}  // namespace

APIRET DosQueryCurrentDisk(ULONG* disk, ULONG* logical_drive_map) {
  if (disk) *disk = 1;
  if (logical_drive_map) *logical_drive_map = 1;
  return NO_ERROR;
}

APIRET DosSetDefaultDisk(ULONG disk) { return disk == 1 ? NO_ERROR : ERROR_INVALID_DRIVE; }

// Accepts disk 0 or 1. The path comes back without its leading slash and *length includes the
// terminator: "/home/u" gives "home/u" and 7, the root gives an empty string and 1. A buffer that
// is too small gets the needed size in *length.
APIRET DosQueryCurrentDir(ULONG disk, PSZ buffer, ULONG* length) {
  if (disk > 1) return ERROR_INVALID_DRIVE;
  if (!length) return ERROR_INVALID_PARAMETER;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return from_errno(errno);
  const char* rest = cwd[0] == '/' ? cwd + 1 : cwd;
  size_t need = std::strlen(rest) + 1;
  if (!buffer || *length < need) {
    *length = static_cast<ULONG>(need);
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(buffer, rest, need);
  *length = static_cast<ULONG>(need);
  return NO_ERROR;
}

APIRET DosSetCurrentDir(PCSZ dir) {
  if (!dir || !*dir) return ERROR_PATH_NOT_FOUND;
  return chdir(dir) == 0 ? NO_ERROR : from_errno(errno);
}

APIRET DosFindFirst(PCSZ search_path, HDIR* hdir, ULONG attributes, PVOID buffer, ULONG length, ULONG* count,
                    ULONG level) {
  if (!search_path || !hdir || !count) return ERROR_INVALID_PARAMETER;
  if (level != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  std::string s = search_path;
  size_t slash = s.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : s.substr(0, slash));
  std::string pattern = slash == std::string::npos ? s : s.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (!d) {
    *count = 0;
    return from_errno(errno);
  }
  // The low byte lists special bits an entry may have, the next byte bits it must have: 0x0302
  // allows 0x02 and requires 0x03.
  const ULONG may = attributes & 0xFF, must = (attributes >> 8) & 0xFF;
  Search search;
  while (dirent* e = readdir(d)) {
    if (!name_matches(pattern, e->d_name)) continue;
    std::string full = dir + "/" + e->d_name;
    struct stat st;
    // stat follows links; lstat is the second try for a link whose target is gone, which then
    // counts as FILE_SYSTEM below.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    ULONG attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= FILE_DIRECTORY;
    if (e->d_name[0] == '.' && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      attr |= FILE_HIDDEN;
    if (access(full.c_str(), W_OK) != 0 && errno == EACCES) attr |= FILE_READONLY;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) attr |= FILE_SYSTEM;
    // Entries with a special bit the caller did not allow are not found.
    const ULONG special = attr & (FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY);
    if ((special & ~may) != 0) continue;
    if ((attr & must) != must) continue;
    ULONG size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<ULONG>(st.st_size);
    search.entries.push_back({e->d_name, attr, size, static_cast<ULONG>(st.st_mtime)});
  }
  closedir(d);
  if (search.entries.empty()) {
    *count = 0;
    return ERROR_NO_MORE_FILES;
  }
  APIRET rc = fill(search.entries[0], buffer, length);
  // Returns before a handle is taken, so a failed call leaves *hdir alone and there is nothing to
  // close.
  if (rc != NO_ERROR) return rc;
  search.next = 1;
  *count = 1;
  std::lock_guard<std::mutex> lock(g_lock);
  HDIR handle = *hdir;
  // Any other handle passed in is used again, and its old search is replaced.
  if (handle == HDIR_CREATE) {
    handle = g_next_handle++;
    if (g_next_handle == HDIR_CREATE) g_next_handle = 2;
  }
  g_searches[handle] = std::move(search);
  *hdir = handle;
  return NO_ERROR;
}

APIRET DosFindNext(HDIR hdir, PVOID buffer, ULONG length, ULONG* count) {
  if (!count) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_searches.find(hdir);
  if (it == g_searches.end()) return ERROR_INVALID_HANDLE;
  Search& s = it->second;
  if (s.next >= s.entries.size()) {
    *count = 0;
    return ERROR_NO_MORE_FILES;
  }
  APIRET rc = fill(s.entries[s.next], buffer, length);
  // The position hasn't moved yet, so the caller can repeat the call with a larger buffer and get
  // the same entry.
  if (rc != NO_ERROR) return rc;
  ++s.next;
  *count = 1;
  return NO_ERROR;
}

APIRET DosFindClose(HDIR hdir) {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_searches.erase(hdir) ? NO_ERROR : ERROR_INVALID_HANDLE;
}
