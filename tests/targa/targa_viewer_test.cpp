// Targa files through the viewer's load and save jobs: the 8-bit option's
// two paths, a save read back, and the messages of broken and unknown files
// in the Progress dialog's boxes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "formats/format.h"
#include "tests/formats/bmp_builder.h"
#include "tests/formats/pnm.h"
#include "tests/shell/shell_fixture.h"

namespace {

const std::string kFixtures = std::string(LUMIVU_FIXTURES) + "/targa/";

class TargaViewer : public StartedProgram {
 protected:
  void start_load(const std::string& path) { post_load_job(path); }
  void start_save(const std::string& path) { post_save_job(path, FMT_TARGA); }
  // owner 0: the Progress dialog's box for the worker, whichever it is.
  void expect_box(const char* text, ULONG style, HWND owner = 0) {
    DrvMessageBox box;
    ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.title, "LUMIVU");
    EXPECT_EQ(box.style, style);
    if (owner) EXPECT_EQ(box.owner, owner);
    else EXPECT_NE(box.owner, drv_client());
    ASSERT_TRUE(drv_answer_message_box(MBID_OK));
  }
  Bytes pixels() const {
    return Bytes(picture.pixels, picture.pixels + static_cast<size_t>(picture.stride) * picture.height);
  }
  ScratchDir dir;
};

TEST_F(TargaViewer, RunLengthFileLoadsBothWaysAndSavesBack) {
  const PnmImage src = read_plain_pnm(kFixtures + "src_color.ppm");
  for (int eight_bit : {0, 1}) {
    SCOPED_TRACE(eight_bit);
    options.eight_bit = static_cast<uint8_t>(eight_bit);
    start_load(kFixtures + "im_type10.tga");
    wait_job();
    ASSERT_TRUE(load_succeeded);
    ASSERT_EQ(picture.info->hdr.cBitCount, eight_bit ? 8 : 24);
    if (!eight_bit) {
      for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
          const uint8_t* p = picture_row(uint32_t(y)) + 3 * static_cast<size_t>(x);
          ASSERT_EQ(Rgb({p[2], p[1], p[0]}), src.at(x, y)) << x << "," << y;
        }
    }
    const Bytes loaded = pixels();
    const BITMAPINFO2 info = *picture.info;
    start_save(dir.file("out.tga"));
    wait_job();
    const Bytes file = read_file(dir.file("out.tga"));
    ASSERT_GE(file.size(), 18u);
    EXPECT_EQ(file[2], eight_bit ? 1 : 2);
    // Loading the saved file gives the same picture; the colour-mapped file
    // is an 8-bit picture with its palette even with the option off.
    options.eight_bit = 0;
    start_load(dir.file("out.tga"));
    wait_job();
    ASSERT_TRUE(load_succeeded);
    EXPECT_EQ(pixels(), loaded);
    EXPECT_EQ(picture.info->hdr.cBitCount, info.hdr.cBitCount);
    if (eight_bit) {
      EXPECT_EQ(std::memcmp(picture.info->argbColor, info.argbColor, sizeof info.argbColor), 0);
    }
  }
}

TEST_F(TargaViewer, BrokenAndUnknownFilesEndWithTheirMessages) {
  // A run-length file whose packets stop after its first row.
  Bytes broken = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 4, 0, 24, 0};
  for (uint8_t v : std::initializer_list<uint8_t>{0x81, 1, 2, 3}) broken.push_back(v);
  start_load(dir.write("broken.tga", broken));
  expect_box("Premature EOF in Targa file", WORKER_WARNING_STYLE);
  wait_job();
  EXPECT_FALSE(load_succeeded);
  EXPECT_EQ(picture.pixels, nullptr);

  // The type probe opens its box itself on the loader thread, owned by the
  // main window; the loader's refusal then comes through the Progress dialog.
  start_load(dir.write("short.txt", Bytes{'n', 'o', 't', 'e', 's'}));
  expect_box("Unexpected end of file!", WORKER_ERROR_STYLE, drv_client());
  expect_box("Unrecognized file format", WORKER_ERROR_STYLE);
  wait_job();
  EXPECT_FALSE(load_succeeded);

  Bytes type0(30, 0);
  start_load(dir.write("zero.tga", type0));
  expect_box("Unrecognized file format", WORKER_ERROR_STYLE);
  wait_job();
  EXPECT_FALSE(load_succeeded);
  DrvMessageBox box;
  EXPECT_FALSE(drv_wait_message_box(&box, 100));
}

}  // namespace
