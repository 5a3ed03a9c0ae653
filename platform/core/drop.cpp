// Files dropped on a window: the paths are kept under a number that
// DM_DROPFILES carries, so the message never points at memory it outlives.
#include <algorithm>
#include <cstring>
#include <deque>

#include "core.h"

namespace {

struct Drop {
  ULONG number;
  std::vector<std::string> paths;
};

// The latest drops; a drop is handled long before this many newer ones came.
constexpr size_t kKeptDrops = 64;
std::deque<Drop>& drops() {
  static auto* d = new std::deque<Drop>;
  return *d;
}
ULONG g_next_drop = 1;

const Drop* find_drop(ULONG number) {
  for (const Drop& d : drops())
    if (d.number == number) return &d;
  return nullptr;
}

}  // namespace

bool core_drop_files(HWND hwnd, const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  CoreLock lk(core().mu);
  if (!core_input_allowed(hwnd)) return false;
  ULONG number = g_next_drop++;
  if (g_next_drop == 0) g_next_drop = 1;
  drops().push_back({number, paths});
  while (drops().size() > kKeptDrops) drops().pop_front();
  return WinPostMsg(hwnd, DM_DROPFILES, MPFROMLONG(number), MPVOID) != FALSE;
}

ULONG DrgQueryDropCount(ULONG drop) {
  CoreLock lk(core().mu);
  const Drop* d = find_drop(drop);
  return d ? static_cast<ULONG>(d->paths.size()) : 0;
}

ULONG DrgQueryDropPath(ULONG drop, ULONG index, ULONG buffer_size, PSZ buffer) {
  CoreLock lk(core().mu);
  const Drop* d = find_drop(drop);
  if (!d || index >= d->paths.size() || !buffer || buffer_size == 0) return 0;
  const std::string& p = d->paths[index];
  if (p.size() >= buffer_size) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, p.c_str(), p.size() + 1);
  return static_cast<ULONG>(p.size());
}
