// Map to System Colors: the picture mapped to the display's own colour
// table as a background job with the Progress dialog ("Dithering").
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "shell/options.h"
#include "shell/shell.h"
#include "work/map_palette.h"
#include "work/worker.h"

namespace {

// Set by the worker when the mapping replaced the picture; read after run_job.
std::atomic<bool> map_result{false};

void map_colors_thread(void*) {
  auto* target = static_cast<RGB2*>(map_colors_alloc(256 * sizeof(RGB2)));
  if (!target) {
    worker_message_box("Insufficient memory", WORKER_ERROR_STYLE);
  } else {
    // Entries 0 to 254 are the device's; 255 stays black.
    std::memset(target, 0, 256 * sizeof(RGB2));
    for (int i = 0; i < 255; ++i) {
      auto c = static_cast<uint32_t>(system_colors[i]);
      target[i] = RGB2{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
    }
    if (map_to_palette(picture, target, 256) == 1) map_result = true;
    std::free(target);
  }
  end_job();
}

}  // namespace

int map_to_system_colors(HWND client) {
  progress_caption = "Dithering";
  progress_name = picture.display_name;
  map_result = false;
  map_colors_entry = map_colors_thread;
  run_job(JOB_MAP_COLORS);
  if (!options.progress_dialog) update_title(frame_window);
  auto_refresh(client);
  return map_result ? 1 : 0;
}
