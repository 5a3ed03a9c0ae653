// The saver thread: one save of the current picture in the chosen variant.
#include "formats/format_table.h"
#include "work/safe_save.h"
#include "work/worker.h"

int save_dispatch(const JobRequest& req) {
  const SaveVariant* variant = find_save_variant(req.format);
  if (!variant) {
    worker_message_box("Format not supported yet.", WORKER_ERROR_STYLE);
    return 0;
  }
  return variant->save(req);
}

void saver_thread(void*) {
  safe_save(save_job);
  end_job();
}
