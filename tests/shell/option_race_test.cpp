// Options changed while a load runs take effect at the next load: the job
// works from the request filled when it started, so toggling "8-bit Bitmap"
// from the menu during a real load job never mixes a 24-bit sink with an
// 8-bit buffer.
#include <chrono>
#include <cstring>
#include <thread>

#include "formats/format.h"
#include "shell_fixture.h"
#include "tests/formats/bmp_builder.h"

namespace {

TEST(OptionRace, EightBitToggledDuringALoadChangesOnlyTheNextOne) {
  options_path_override = unique_options_path();
  unlink(options_path_override.c_str());
  ScratchDir dir;
  // A 24-bit picture large enough that the load is still running while the
  // menu is used: the 8-bit load goes through the module pipeline.
  BmpSpec s;
  s.width = 2000;
  s.height = 1500;
  s.data.resize(static_cast<size_t>(6000) * 1500);
  for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<uint8_t>(i * 7);
  const std::string path = dir.write("race.bmp", make_bmp(s));

  ASSERT_TRUE(start_program());
  options.eight_bit = 1;
  post_load_job(path);
  ASSERT_TRUE(drv_wait_until([] { return job_running.load() || job_returned.load(); }, WAIT_MS));
  // Toggle while the job runs: the menu's command, posted as the menu posts
  // it, handled by the window thread's pump inside run_job.
  int toggles = 0;
  while (!job_returned && toggles < 2000) {
    ASSERT_TRUE(
        WinPostMsg(client_window, WM_COMMAND, MPFROMSHORT(IDM_EIGHT_BIT), MPFROM2SHORT(CMDSRC_MENU, TRUE)));
    ++toggles;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_GT(toggles, 1) << "the load ended before the menu was used";
  ASSERT_TRUE(drv_wait_until([] { return job_returned.load(); }, 4 * WAIT_MS));
  ASSERT_TRUE(load_succeeded);
  // The job kept the setting it started with.
  EXPECT_EQ(picture.info->hdr.cBitCount, 8);
  EXPECT_EQ(picture.width, 2000u);
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(options.eight_bit, toggles % 2 == 0 ? 1 : 0);
  EXPECT_EQ(exit_program(), 0);
  unlink(options_path_override.c_str());
}

}  // namespace
