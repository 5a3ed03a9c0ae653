// The help manager: help instances built from a help library and a help
// table resource, their help window, F1 on menu items, and HM_ERROR to the
// application when a panel cannot be shown.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>

#include "core.h"
#include "help.h"
#include "help_library.h"

namespace {

// Keeps one record per help instance, keyed by the handle of an object window whose procedure
// receives the HM_ messages. Creation reads and checks the library and the help table before the
// record enters g_instances. After that, messages, links in the help window and F1 come down to a
// panel number for show_panel, which makes the help window on first use; help_window_view reads
// the result back. The core's lock guards the records but is released while windows are created,
// shown or destroyed, so a record is looked up again after a release instead of keeping its
// pointer.
struct HelpTableRow {
  USHORT window_id;
  USHORT extended_panel;
  std::vector<HelpSubItem> items;
};

struct HelpInstance {
  HWND object = 0;  // the instance's own window: the HWND_HELP handle
  HWND window = 0;  // its help window, made when a panel is first shown
  std::string title;
  HelpLibrary lib;
  std::vector<HelpTableRow> table;
  // Kept in order of association: errors go by the first frame that still exists, and the front
  // one becomes active when help is hidden.
  std::vector<HWND> frames;  // associated frame windows
  HWND active = 0;
  // 0 while nothing is shown; the library parser refuses panel number 0, so it cannot clash with a
  // real panel.
  uint16_t shown = 0;
  // Goes up on each show and each hide, even when the same panel is shown again.
  uint64_t serial = 0;
};

// Every instance by its handle; guarded by the core's lock.
std::map<HWND, std::unique_ptr<HelpInstance>> g_instances;

// The pointer holds only while the caller keeps the core's lock, since WinDestroyHelpInstance
// takes records out under it.
HelpInstance* instance_locked(HWND h) {
  auto it = g_instances.find(h);
  return it == g_instances.end() ? nullptr : it->second.get();
}

// An instance that has not shown a panel yet has window 0, so a zero handle is refused here or it
// would match that instance.
HelpInstance* instance_of_window_locked(HWND help_window) {
  for (auto& [h, inst] : g_instances)
    if (inst->window == help_window && help_window) return inst.get();
  return nullptr;
}

HelpInstance* instance_of_frame_locked(HWND frame) {
  for (auto& [h, inst] : g_instances)
    if (std::find(inst->frames.begin(), inst->frames.end(), frame) != inst->frames.end()) return inst.get();
  return nullptr;
}

// Reads the whole library file; false when it cannot be opened or read (a
// directory, a FIFO or anything but a regular file included).
enum class ReadResult { ok, cannot_open, too_large };
ReadResult read_library(const char* path, std::string* text) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the S_ISREG test then turns
  // it away.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReadResult::cannot_open;
  struct stat st;
  ReadResult r = ReadResult::ok;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) r = ReadResult::cannot_open;
  else if (static_cast<uint64_t>(st.st_size) > HELP_LIBRARY_MAX_BYTES) r = ReadResult::too_large;
  if (r == ReadResult::ok) {
    text->clear();
    char buf[16384];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0) {
        r = ReadResult::cannot_open;
        break;
      }
      if (n == 0) break;
      text->append(buf, static_cast<size_t>(n));
      // Checked again while reading, as the file can grow after fstat gave its size.
      if (text->size() > HELP_LIBRARY_MAX_BYTES) {
        r = ReadResult::too_large;
        break;
      }
    }
  }
  close(fd);
  return r;
}

// The help table named by the record: MAKELONG(id, 0xFFFF) for a resource.
const HelpTableTemplate* help_table_of(PHELPTABLE table) {
  uintptr_t v = reinterpret_cast<uintptr_t>(table);
  // Id 7 arrives as 0xFFFF0007 and is looked up as 7. The test of the upper half keeps a 64-bit
  // pointer whose bits 16 to 31 happen to be all ones from being taken for an id.
  if ((v & 0xFFFF0000u) == 0xFFFF0000u && (v >> 32) == 0) return find_help_table(static_cast<ULONG>(v & 0xFFFF));
  return static_cast<const HelpTableTemplate*>(table);
}

bool resolve_table(const HelpTableTemplate* t, std::vector<HelpTableRow>* rows) {
  // A null table fails, so an instance created without one gets HMERR_HELPTABLE_UNDEFINED; a count
  // of 0 succeeds and gives no rows.
  if (!t || t->count < 0 || (t->count > 0 && !t->entries)) return false;
  for (int i = 0; i < t->count; ++i) {
    const HelpTableEntry& e = t->entries[i];
    HelpTableRow row{e.window_id, e.extended_panel, {}};
    // Subtable id 0 means the window has no items of its own; an id that cannot be found fails the
    // whole table.
    if (e.subtable_id) {
      const HelpSubTableTemplate* sub = find_help_subtable(e.subtable_id);
      if (!sub || sub->count < 0 || (sub->count > 0 && !sub->items)) return false;
      row.items.assign(sub->items, sub->items + sub->count);
    }
    rows->push_back(std::move(row));
  }
  return true;
}

// The application window that hears of errors: the client of the first
// associated frame (the frame itself without one).
HWND error_target_locked(const HelpInstance& inst) {
  for (HWND f : inst.frames) {
    Window* fw = core_window(f);
    // A frame whose window is gone is passed over for the next one. When none is left the result
    // is 0 and report_error posts nothing.
    if (!fw) continue;
    for (HWND c : fw->children)
      if (Window* w = core_window(c); w && w->id == FID_CLIENT) return c;
    return f;
  }
  return 0;
}

// Posted, so the application may destroy the instance while handling it.
void report_error(HWND object, ULONG code) {
  HWND target;
  {
    // Takes the core's lock itself, so callers such as show_panel release theirs first.
    CoreLock lk(core().mu);
    HelpInstance* inst = instance_locked(object);
    if (!inst) return;
    target = error_target_locked(*inst);
  }
  if (target) WinPostMsg(target, HM_ERROR, MPFROMLONG(code), MPVOID);
}

// Declared ahead because show_panel creates the window with this procedure, which in turn calls
// show_panel for links.
MRESULT help_window_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

void show_panel(HWND object, uint16_t panel) {
  HWND window;
  std::string title;
  {
    CoreLock lk(core().mu);
    HelpInstance* inst = instance_locked(object);
    if (!inst) return;
    // Checked before anything changes, so an unknown number leaves the panel now shown in place.
    if (!inst->lib.panels.count(panel)) {
      lk.unlock();
      report_error(object, HMERR_PANEL_NOT_FOUND);
      return;
    }
    window = inst->window;
    title = inst->title;
  }
  if (!window) {
    LONG sx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    // On a 1024 by 768 screen the window is 560 by 440 at x 448, y 164: 16 from the right edge and
    // centred vertically. On a screen 500 wide it shrinks to 500 and x is held at 0.
    LONG cx = std::min<LONG>(560, sx), cy = std::min<LONG>(440, sy);
    window = core_create(HWND_DESKTOP, "#help", help_window_proc, WK_HELP, title.c_str(), 0,
                         std::max<LONG>(sx - cx - 16, 0), std::max<LONG>((sy - cy) / 2, 0), cx, cy, 0, 0);
    if (!window) {
      report_error(object, HMERR_NO_MEMORY);
      return;
    }
    CoreLock lk(core().mu);
    HelpInstance* inst = instance_locked(object);
    // The instance was destroyed while the lock was released, so no record will own the new window
    // and it has to be destroyed here.
    if (!inst) {
      lk.unlock();
      WinDestroyWindow(window);
      return;
    }
    inst->window = window;
  }
  {
    CoreLock lk(core().mu);
    HelpInstance* inst = instance_locked(object);
    if (!inst) return;
    // Set before the window is made visible, so that help_window_view finds the panel once it sees
    // WS_VISIBLE.
    inst->shown = panel;
    ++inst->serial;
    core_screen_changed();
  }
  // Without SWP_MOVE and SWP_SIZE the zeros are ignored, and a window the user has moved stays
  // where it is.
  WinSetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER | SWP_ACTIVATE);
  CoreLock lk(core().mu);
  core().active = window;
  core_notify();
}

// Hides the window but keeps it in the record, so the next show_panel reuses it;
// WinDestroyHelpInstance destroys it.
void hide_help_window(HWND window) {
  HWND frame = 0;
  {
    CoreLock lk(core().mu);
    HelpInstance* inst = instance_of_window_locked(window);
    if (!inst) return;
    inst->shown = 0;
    ++inst->serial;
    if (!inst->frames.empty()) frame = inst->frames.front();
  }
  WinShowWindow(window, FALSE);
  CoreLock lk(core().mu);
  // Activation is handed back only if the help window still has it; a front frame that no longer
  // exists leaves nothing active.
  if (core().active == window) core().active = core_window(frame) ? frame : 0;
  core_notify();
}

MRESULT help_window_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_DRV_HELPLINK: {
      // A link of the panel shown or an entry of the contents list.
      auto panel = static_cast<uint16_t>(SHORT1FROMMP(mp1));
      HWND object = 0;
      {
        CoreLock lk(core().mu);
        HelpInstance* inst = instance_of_window_locked(hwnd);
        if (!inst) return nullptr;
        bool offered = false;
        // The number must be linked from the panel now shown or from the contents list. A click
        // that arrives after the panel has changed is dropped unless its number is still on offer.
        if (auto it = inst->lib.panels.find(inst->shown); it != inst->lib.panels.end())
          for (const HelpLink& l : it->second.links) offered |= l.panel == panel;
        for (auto& [id, text] : help_contents(inst->lib)) offered |= id == panel;
        if (offered) object = inst->object;
      }
      if (object) show_panel(object, panel);
      return nullptr;
    }
    // Closing only hides: the message does not reach the default procedure, and SC_CLOSE below is
    // treated alike.
    case WM_CLOSE: hide_help_window(hwnd); return nullptr;
    case WM_SYSCOMMAND:
      if (SHORT1FROMMP(mp1) == SC_CLOSE) {
        hide_help_window(hwnd);
        return nullptr;
      }
      break;
    default: break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT help_instance_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  try {
    switch (msg) {
      case HM_SET_ACTIVE_WINDOW: {
        CoreLock lk(core().mu);
        // Stored without looking at the window; help_for_item checks that it exists when F1 comes.
        if (HelpInstance* inst = instance_locked(hwnd)) inst->active = HWNDFROMMP(mp1);
        return MRFROMLONG(TRUE);
      }
      case HM_HELP_CONTENTS:
      case HM_DISPLAY_HELP: {
        uint16_t panel = 0;
        {
          CoreLock lk(core().mu);
          HelpInstance* inst = instance_locked(hwnd);
          if (!inst) return nullptr;
          // For HM_DISPLAY_HELP a zero mp1 asks for the Using Help panel, and a panel number
          // counts only with HM_RESOURCEID in mp2. Anything else leaves panel 0, which is reported
          // as not found.
          if (msg == HM_HELP_CONTENTS) panel = inst->lib.contents;
          else if (LONGFROMMP(mp1) == 0) panel = inst->lib.using_help;
          else if (LONGFROMMP(mp2) == HM_RESOURCEID) panel = SHORT1FROMMP(mp1);
        }
        // A panel named by text is not offered: such names are not in the library.
        if (!panel) {
          report_error(hwnd, HMERR_PANEL_NOT_FOUND);
          return nullptr;
        }
        show_panel(hwnd, panel);
        return nullptr;
      }
      case HM_DISMISS_WINDOW: {
        HWND window;
        {
          CoreLock lk(core().mu);
          HelpInstance* inst = instance_locked(hwnd);
          window = inst ? inst->window : 0;
        }
        if (window) hide_help_window(window);
        return MRFROMLONG(TRUE);
      }
      default: break;
    }
  } catch (const std::bad_alloc&) {
    // Turns an allocation failure while handling a message into HM_ERROR, so that it does not
    // escape through the window procedure.
    report_error(hwnd, HMERR_NO_MEMORY);
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

HWND_HELP WinCreateHelpInstance(HAB, HELPINIT* init) {
  // NULLHANDLE is for a bad record, an unreadable file or a window that cannot be made. Other
  // faults still give an instance, with the reason in ulReturnCode; if its library was refused it
  // stays empty, and requests for panels end in HMERR_PANEL_NOT_FOUND.
  if (!init || init->cb != sizeof(HELPINIT) || !init->pszHelpLibraryName) return NULLHANDLE;
  init->ulReturnCode = 0;
  auto inst = std::make_unique<HelpInstance>();
  std::string text;
  switch (read_library(init->pszHelpLibraryName, &text)) {
    case ReadResult::cannot_open: return NULLHANDLE;
    case ReadResult::too_large: init->ulReturnCode = HMERR_READ_LIB_FILE; break;
    case ReadResult::ok: try { init->ulReturnCode = parse_help_library(text, &inst->lib);
      } catch (const std::bad_alloc&) {
        init->ulReturnCode = HMERR_NO_MEMORY;
      }
      break;
  }
  // Resolved only after the library was accepted, so an earlier error code is not overwritten.
  if (init->ulReturnCode == 0 && !resolve_table(help_table_of(init->phtHelpTable), &inst->table))
    init->ulReturnCode = HMERR_HELPTABLE_UNDEFINED;
  inst->title = init->pszHelpWindowTitle ? init->pszHelpWindowTitle : "Help";
  HWND object = core_create(HWND_OBJECT, "#helpinstance", help_instance_proc, WK_GENERIC, "", 0, 0, 0, 0, 0, 0, 0);
  if (!object) return NULLHANDLE;
  inst->object = object;
  CoreLock lk(core().mu);
  // Entered last, when the record is complete; until then the procedure finds no instance for this
  // handle.
  g_instances[object] = std::move(inst);
  return object;
}

BOOL WinAssociateHelpInstance(HWND_HELP help, HWND frame) {
  CoreLock lk(core().mu);
  if (help && !instance_locked(help)) return FALSE;
  if (frame && !core_window(frame)) return FALSE;
  // Going through every instance keeps a frame with one instance at most: associating it with a
  // second removes it from the first. With help 0 it is only removed.
  for (auto& [h, inst] : g_instances) {
    if (!frame) {
      // No frame given: the instance loses all its frames, and the others are left alone.
      if (h == help) inst->frames.clear();
      continue;
    }
    auto& f = inst->frames;
    f.erase(std::remove(f.begin(), f.end(), frame), f.end());
    if (h == help) f.push_back(frame);
  }
  return TRUE;
}

BOOL WinDestroyHelpInstance(HWND_HELP help) {
  std::unique_ptr<HelpInstance> inst;
  {
    CoreLock lk(core().mu);
    auto it = g_instances.find(help);
    if (it == g_instances.end()) return FALSE;
    // The record leaves the map before its windows are destroyed, so messages they get during
    // destruction find no instance.
    inst = std::move(it->second);
    g_instances.erase(it);
  }
  if (inst->window) WinDestroyWindow(inst->window);
  WinDestroyWindow(inst->object);
  return TRUE;
}

bool help_window_view(HWND help_window, HelpView* out) {
  CoreLock lk(core().mu);
  HelpInstance* inst = instance_of_window_locked(help_window);
  if (!inst) return false;
  *out = HelpView{};
  out->serial = inst->serial;
  out->contents = help_contents(inst->lib);
  Window* w = core_window(help_window);
  // A hidden window still yields true with the serial and the contents list, but panel stays 0.
  if (!w || !(w->style & WS_VISIBLE)) return true;
  auto it = inst->lib.panels.find(inst->shown);
  if (it == inst->lib.panels.end()) return true;
  out->panel = inst->shown;
  out->panel_title = it->second.title;
  out->body = it->second.body;
  return true;
}

void help_for_item(HWND frame, USHORT item) {
  HWND object = 0;
  uint16_t panel = 0;
  ULONG error = 0;
  {
    CoreLock lk(core().mu);
    HelpInstance* inst = instance_of_frame_locked(core_top_level(frame));
    if (!inst) return;
    object = inst->object;
    // The window help is for: the one the application made active, else the frame.
    Window* active = core_window(inst->active);
    // The fallback is the frame passed in, while the instance was found through its top-level
    // window.
    if (!active) active = core_window(frame);
    const HelpTableRow* row = nullptr;
    // The loop runs to the end, so of two rows for the same window the later one counts.
    for (const HelpTableRow& r : inst->table)
      if (active && r.window_id == active->id) row = &r;
    if (!row) {
      error = HMERR_HELPITEM_NOT_FOUND;
    } else {
      // With extended panel 1200 and an item 5 that maps to 1201, item 5 gives 1201, while item 6
      // or no item gives 1200.
      panel = row->extended_panel;
      for (const HelpSubItem& i : row->items)
        if (item && i.item_id == item) panel = i.panel;
    }
  }
  if (error) report_error(object, error);
  else show_panel(object, panel);
}
