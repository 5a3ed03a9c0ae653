// The FileList: the files of a slideshow or batch in order, with the
// pictures a cycling slideshow keeps decoded.
#include <cstdlib>
#include <new>

#include "files/files.h"
#include "picture/picture.h"
#include "shell/shell.h"

// Queues the names a slideshow or batch works through in a singly linked list: append links at the
// tail, pop and next take from the head, and a cycling next puts the entry back at the tail. Both
// ends are null when it is empty. An entry's pixels may also be the ones on screen, so remove and
// free_all compare pointers before freeing them.
FileEntry* file_list_first = nullptr;
FileEntry* file_list_last = nullptr;
bool allow_duplicates = false;

namespace {

void release_entry(FileEntry* e, bool with_pixels, const uint8_t* keep) {
  std::free(e->header);
  if (with_pixels && e->pixels != keep) std::free(e->pixels);
  delete e;
}

// Unlinks e (whose predecessor is prev, or null for the first entry).
void unlink_entry(FileEntry* prev, FileEntry* e) {
  if (prev) prev->next = e->next;
  else file_list_first = e->next;
  // Removing the only entry has a null prev, so both ends become null together.
  if (file_list_last == e) file_list_last = prev;
}

}  // namespace

bool file_list_empty() { return file_list_first == nullptr; }

int file_list_append(const std::string& name) {
  if (!allow_duplicates)
    for (FileEntry* e = file_list_first; e; e = e->next)
      if (e->name == name) return 0;
  FileEntry* e = new (std::nothrow) FileEntry;
  if (e) {
    try {
      e->name = name;
    } catch (const std::bad_alloc&) {
      delete e;
      e = nullptr;
    }
  }
  if (!e) {
    WinMessageBox(HWND_DESKTOP, client_window, "Not enough memory for list", name.c_str(), 0,
                  MB_OK | MB_ICONHAND | MB_MOVEABLE);
    return 0;
  }
  if (file_list_last) file_list_last->next = e;
  else file_list_first = e;
  file_list_last = e;
  return 1;
}

bool file_list_pop(std::string& name) {
  FileEntry* e = file_list_first;
  if (!e) return false;
  name = e->name;
  unlink_entry(nullptr, e);
  release_entry(e, false, nullptr);
  return true;
}

FileEntry* file_list_next(bool cycle, std::string& name) {
  FileEntry* e = file_list_first;
  if (!e) return nullptr;
  if (!cycle) {
    file_list_pop(name);
    return nullptr;
  }
  name = e->name;
  // A, B, C becomes B, C, A and A is returned. A lone entry stays put: relinking it would leave
  // the head null and its next pointing at itself.
  if (e != file_list_last) {
    file_list_first = e->next;
    e->next = nullptr;
    file_list_last->next = e;
    file_list_last = e;
  }
  return e;
}

bool file_list_remove(const std::string& name) {
  FileEntry* prev = nullptr;
  for (FileEntry* e = file_list_first; e; prev = e, e = e->next) {
    if (e->name != name) continue;
    unlink_entry(prev, e);
    // A buffered picture on screen becomes the picture's own; any other is freed.
    if (e->pixels && e->pixels == picture.pixels) picture.pixels_owned = true;
    release_entry(e, true, picture.pixels);
    return true;
  }
  return false;
}

void file_list_free_all(const uint8_t* keep) {
  while (FileEntry* e = file_list_first) {
    file_list_first = e->next;
    release_entry(e, true, keep);
  }
  // Append writes through a non-null tail, so a stale one would reach a freed entry.
  file_list_last = nullptr;
}
