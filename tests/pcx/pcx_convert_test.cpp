// PCX in the load and save dispatch and in lumivu-convert: loading by
// content, --type pcx and .pcx, the 8-bit option on 24-bit files, failures.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "formats/bmp/bmp.h"
#include "formats/format.h"
#include "formats/pcx/pcx.h"
#include "tests/formats/fake_worker.h"
#include "tests/pcx/pcx_files.h"
#include "work/worker.h"

namespace {

// Loads and saves PCX pictures through load_dispatch and save_dispatch inside the test process,
// then runs the converter as a child process and judges it by its exit status, its output text and
// the files it leaves. The in-process tests work on the global picture, which is reset between
// loads. The converter shares nothing with them but files, so its results are read back with
// --info or by loading the file here.
const std::string kFixtures = std::string(LUMIVU_FIXTURES) + "/pcx/";
const std::string kConverter = std::string(LUMIVU_BINARY_DIR) + "/lumivu-convert";

class PcxDispatch : public WorkerTest {
 protected:
  ScratchDir dir;
};

TEST_F(PcxDispatch, LoaderReadsPcxAndHonoursTheEightBitOption) {
  for (bool eight_bit : {false, true}) {
    SCOPED_TRACE(eight_bit);
    reset_picture();
    JobRequest req = job(kFixtures + "ppm_24bit.pcx");
    // The format comes from detect_format here, not from the test, so a wrong guess stops the test
    // before the load.
    req.format = detect_format(req.path.c_str());
    ASSERT_EQ(req.format, FMT_PCX);
    req.eight_bit = eight_bit;
    EXPECT_EQ(load_dispatch(req), 1) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, eight_bit ? 8u : 24u);
    EXPECT_EQ(picture.width, 75u);
  }
  // Palette files are 8-bit pictures either way.
  reset_picture();
  JobRequest req = job(kFixtures + "ppm_planes4.pcx");
  req.format = FMT_PCX;
  req.eight_bit = false;
  EXPECT_EQ(load_dispatch(req), 1);
  EXPECT_EQ(picture.info->hdr.cBitCount, 8u);
}

TEST_F(PcxDispatch, LoaderFailsOnBrokenFiles) {
  JobRequest req = job(kFixtures + "malformed/bpl_zero.pcx");
  req.format = FMT_PCX;
  EXPECT_EQ(load_dispatch(req), 0);
  EXPECT_TRUE(load_failed);
  EXPECT_EQ(last_message(), "Invalid .PCX header!");
}

TEST_F(PcxDispatch, SaverWritesPcx) {
  // The picture loaded here is what gets saved below: the out request brings only a path and a
  // format.
  JobRequest in = job(kFixtures + "im_8bit.pcx");
  ASSERT_EQ(load_pcx(in), 1);
  JobRequest out = job(dir.file("s.pcx"));
  out.format = FMT_PCX;
  ASSERT_EQ(save_dispatch(out), 1) << last_message();
  EXPECT_EQ(detect_format(out.path.c_str()), FMT_PCX);
}

// ---------------------------------------------------------------- lumivu-convert

struct ConverterRun {
  int status;
  std::string output;  // stdout and stderr
};

// Runs the command through a shell, with stderr joined to stdout. The arguments are not quoted, so
// a path with a blank would split in two. The status is the exit code, or -1 when popen fails or
// the child does not exit normally.
ConverterRun run_converter(const std::string& args) {
  ConverterRun r{-1, ""};
  FILE* p = popen((kConverter + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST_F(PcxDispatch, ConverterReadsAndWritesPcx) {
  const std::string out = dir.file("out.pcx"), named = dir.file("out.bin"), bmp = dir.file("back.bmp");
  ConverterRun r = run_converter("--quiet " + kFixtures + "im_24bit.pcx " + out);
  ASSERT_EQ(r.status, 0) << r.output;
  r = run_converter("--info " + out);
  EXPECT_EQ(r.output, out + ": PCX 75x6 24-bit\n");
  r = run_converter("--quiet --8bit --type pcx " + kFixtures + "im_24bit.pcx " + named);
  ASSERT_EQ(r.status, 0) << r.output;
  r = run_converter("--info " + named);
  EXPECT_EQ(r.output, named + ": PCX 75x6 8-bit, 256 colors\n");

  // PCX -> BMP -> PCX keeps every pixel of a 16-colour file.
  ASSERT_EQ(run_converter("--quiet " + kFixtures + "ppm_planes4.pcx " + bmp).status, 0);
  const std::string again = dir.file("again.pcx");
  ASSERT_EQ(run_converter("--quiet " + bmp + " " + again).status, 0);
  ASSERT_EQ(load_pcx(job(kFixtures + "ppm_planes4.pcx")), 1);
  // Copied out because the next load replaces the picture. The comparison covers palette indexes
  // and row padding, not colours, so the trip through BMP must also keep the order of the palette.
  const Bytes first(picture.pixels, picture.pixels + size_t{picture.stride} * picture.height);
  reset_picture();
  ASSERT_EQ(load_pcx(job(again)), 1);
  EXPECT_EQ(Bytes(picture.pixels, picture.pixels + size_t{picture.stride} * picture.height), first);
}

TEST_F(PcxDispatch, ConverterFailuresLeaveNoOutput) {
  const std::string out = dir.file("never.pcx");
  ConverterRun r = run_converter("--quiet " + kFixtures + "malformed/truncated_24bit.pcx " + out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Premature EOF in .PCX file!"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(out));

  // A picture wider than a PCX header can describe.
  set_picture_geometry(70000, 2, 8);
  ASSERT_TRUE(allocate_picture_pixels());
  std::memset(picture.pixels, 1, size_t{picture.stride} * 2);
  const std::string wide = dir.file("wide.bmp");
  ASSERT_EQ(save_bmp(wide.c_str(), FMT_BMP), 1) << last_message();
  r = run_converter("--quiet " + wide + " " + out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Picture too large for a PCX file"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
