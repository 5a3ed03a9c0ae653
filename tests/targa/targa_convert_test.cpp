// lumivu-convert with Targa files: both directions, the save type by name
// and by extension, --8bit, --info lines and a refused file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/formats/bmp_builder.h"

namespace {

const std::string kConverter = LUMIVU_BINARY_DIR "/lumivu-convert";
const std::string kFixtures = std::string(LUMIVU_FIXTURES) + "/";

class TargaConvert : public testing::Test {
 protected:
  ScratchDir dir;
  std::string out_text, err_text;

  // Runs the converter with args; its output streams end up in out_text and err_text.
  int run(const std::string& args) {
    const std::string out = dir.file(".out"), err = dir.file(".err");
    int status = std::system((kConverter + " " + args + " >" + out + " 2>" + err).c_str());
    Bytes o = read_file(out), e = read_file(err);
    out_text.assign(o.begin(), o.end());
    err_text.assign(e.begin(), e.end());
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(TargaConvert, TargaToBmpAndBackGivesTheSamePicture) {
  const std::string tga = kFixtures + "targa/im_type10.tga";
  ASSERT_EQ(run("--quiet " + tga + " " + dir.file("a.bmp")), 0) << err_text;
  // The save type by name, then by extension.
  ASSERT_EQ(run("--quiet --type tga " + dir.file("a.bmp") + " " + dir.file("b.out")), 0) << err_text;
  ASSERT_EQ(run("--quiet " + dir.file("a.bmp") + " " + dir.file("c.TGA")), 0) << err_text;
  const Bytes b = read_file(dir.file("b.out"));
  ASSERT_GE(b.size(), 18u);
  EXPECT_EQ(b[2], 2);      // true colour
  EXPECT_EQ(b[17], 0x20);  // top row first
  EXPECT_EQ(b.size(), 18u + 7 * 5 * 3);
  EXPECT_EQ(read_file(dir.file("c.TGA")), b);
  ASSERT_EQ(run("--quiet " + dir.file("b.out") + " " + dir.file("d.bmp")), 0) << err_text;
  EXPECT_EQ(read_file(dir.file("d.bmp")), read_file(dir.file("a.bmp")));
}

TEST_F(TargaConvert, EightBitLoadSavesAColourMappedFile) {
  ASSERT_EQ(run("--quiet --8bit " + kFixtures + "targa/pam_type2.tga " + dir.file("p.tga")), 0) << err_text;
  const Bytes p = read_file(dir.file("p.tga"));
  ASSERT_EQ(p.size(), 18u + 768 + 7 * 5);
  EXPECT_EQ(p[1], 1);
  EXPECT_EQ(p[2], 1);
  EXPECT_EQ(p[16], 8);
}

TEST_F(TargaConvert, InfoLinesAndRefusals) {
  const std::string mapped = kFixtures + "targa/im_type1.tga";
  const std::string rgb = kFixtures + "targa/im_32.tga";
  const std::string broken = kFixtures + "targa/malformed/pam_cmap16.tga";
  EXPECT_EQ(run("--info " + mapped + " " + rgb + " " + broken), 1);
  EXPECT_EQ(out_text, mapped + ": Targa 7x5 8-bit, 256 colors\n" + rgb + ": Targa 7x5 24-bit\n" + broken +
                          ": Unsupported Targa colormap format\n");

  // A run-length file without its packets: --info needs only the header.
  const std::string headers =
      dir.write("headers.tga", Bytes{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 4, 0, 24, 0x20});
  EXPECT_EQ(run("--info " + headers), 0) << err_text;
  EXPECT_EQ(out_text, headers + ": Targa 9x4 24-bit\n");
  EXPECT_EQ(err_text, "");

  // Text long enough for a header: its third byte is no image type.
  dir.write("notes.txt",
            Bytes{'s', 'o', 'm', 'e', ' ', 'n', 'o', 't', 'e', 's', ' ', 'o', 'f', ' ', 't', 'e', 'x', 't', '\n'});
  EXPECT_EQ(run(dir.file("notes.txt") + " " + dir.file("n.tga")), 1);
  EXPECT_EQ(err_text, "lumivu-convert: " + dir.file("notes.txt") + ": Invalid or unsupported Targa file\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("n.tga")));
}

}  // namespace
