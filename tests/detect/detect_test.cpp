// Format detection by first bytes, and the slideshow buffer bits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/format.h"

namespace {

// Feeds detect_format real files, since it takes a path and not a buffer. Each table row is
// written to a temporary file, classified and deleted by the caller, so cases cannot affect one
// another. Targa is the answer for content that matches no known signature, which makes it the
// expected result for near misses as well. Empty and unopenable files have codes of their own, and
// the last test maps codes to the slideshow's buffer bits.
std::string write_temp(const std::vector<uint8_t>& bytes) {
  char name[] = "/tmp/lumivu_detect_XXXXXX";
  // mkstemp replaces the X characters in place, so the name has to be a writable array.
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  // Without a write the file keeps length zero, which is just what the empty-file case needs.
  if (!bytes.empty()) {
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
  }
  close(fd);
  return name;
}

struct DetectCase {
  // Printed when a case fails, because the random file name would not identify it.
  const char* what;
  std::vector<uint8_t> bytes;
  FormatCode expected;
};

TEST(DetectFormat, ClassifiesByFirstBytes) {
  // Near misses sit beside the matches to fix each boundary. After 0x0A a second byte of 0 or 5
  // means PCX but 6 does not, while a lone 0x0A still counts. For TIFF the 42 must be stored in
  // the byte order the letters announce: 2A 00 after II, 00 2A after MM. JPEG needs just FF D8.
  const DetectCase cases[] = {
      {"empty file", {}, FMT_EMPTY},
      {"lone 0x0A", {0x0A}, FMT_PCX},
      {"PCX version 5", {0x0A, 0x05, 0x01, 0x08}, FMT_PCX},
      {"PCX version 0", {0x0A, 0x00}, FMT_PCX},
      {"0x0A then 6", {0x0A, 0x06}, FMT_TARGA},
      {"BM", {'B', 'M', 0, 0}, FMT_BMP},
      {"BA array", {'B', 'A', 0, 0}, FMT_BMP},
      {"BX", {'B', 'X'}, FMT_TARGA},
      {"lone B", {'B'}, FMT_TARGA},
      {"GIF87a", {'G', 'I', 'F', '8'}, FMT_GIF},
      {"GIF then anything", {'G', 'I', 'F', 0x00}, FMT_GIF},
      {"GI alone", {'G', 'I'}, FMT_TARGA},
      {"GIX", {'G', 'I', 'X'}, FMT_TARGA},
      {"II little-endian 42", {'I', 'I', 0x2A, 0x00}, FMT_TIFF},
      {"II with big-endian 42", {'I', 'I', 0x00, 0x2A}, FMT_TARGA},
      {"MM big-endian 42", {'M', 'M', 0x00, 0x2A}, FMT_TIFF},
      {"MM with little-endian 42", {'M', 'M', 0x2A, 0x00}, FMT_TARGA},
      {"IM mixed", {'I', 'M', 0x2A, 0x00}, FMT_TARGA},
      {"II truncated", {'I', 'I', 0x2A}, FMT_TARGA},
      {"hsi", {'h', 's', 'i', 0x00}, FMT_JPEG_HSI},
      {"hsi exactly", {'h', 's', 'i'}, FMT_JPEG_HSI},
      {"hs alone", {'h', 's'}, FMT_TARGA},
      {"JPEG SOI", {0xFF, 0xD8, 0xFF, 0xE0}, FMT_JPEG},
      {"JPEG SOI only", {0xFF, 0xD8}, FMT_JPEG},
      {"FF D9", {0xFF, 0xD9}, FMT_TARGA},
      {"text", {'h', 'e', 'l', 'l'}, FMT_TARGA},
      {"Targa header", {0x00, 0x00, 0x02, 0x00}, FMT_TARGA},
      {"random", {0x9C, 0x11, 0xE3, 0x42}, FMT_TARGA},
  };
  for (const DetectCase& c : cases) {
    std::string path = write_temp(c.bytes);
    EXPECT_EQ(detect_format(path.c_str()), c.expected) << c.what;
    unlink(path.c_str());
  }
}

TEST(DetectFormat, PngAndWebpByTheirWholeSignatures) {
  // The full eight bytes must match: seven of them, or a different last byte, fall back to Targa.
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  const std::vector<uint8_t> webp = {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '};
  std::vector<uint8_t> wave = webp;
  // Only bytes 8 to 11 change, which shows that RIFF alone does not decide and the form type after
  // the size field is compared.
  wave[8] = 'W', wave[9] = 'A', wave[10] = 'V', wave[11] = 'E';
  const DetectCase cases[] = {
      {"PNG signature", png, FMT_PNG},
      {"PNG signature only", {png.begin(), png.begin() + 8}, FMT_PNG},
      {"PNG signature cut short", {png.begin(), png.begin() + 7}, FMT_TARGA},
      {"PNG signature with a changed byte", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, 0x0D}, FMT_TARGA},
      {"RIFF WEBP", webp, FMT_WEBP},
      {"RIFF WEBP exactly", {webp.begin(), webp.begin() + 12}, FMT_WEBP},
      {"RIFF WAVE", wave, FMT_TARGA},
      {"RIFF alone", {'R', 'I', 'F', 'F'}, FMT_TARGA},
  };
  for (const DetectCase& c : cases) {
    std::string path = write_temp(c.bytes);
    EXPECT_EQ(detect_format(path.c_str()), c.expected) << c.what;
    unlink(path.c_str());
  }
  EXPECT_EQ(format_buffer_flag(FMT_PNG), BUF_PNG);
  EXPECT_EQ(format_buffer_flag(FMT_WEBP), BUF_WEBP);
}

TEST(DetectFormat, FileThatCannotBeOpened) {
  EXPECT_EQ(detect_format("/nonexistent/dir/picture.bmp"), FMT_OPEN_FAILED);
  EXPECT_EQ(detect_format("/tmp"), FMT_EMPTY) << "a directory opens but reads nothing";
  // The skip leaves the test function at once, so it comes after the checks that also hold for
  // root.
  if (geteuid() == 0) GTEST_SKIP() << "root can read files without read permission";
  // The content would be detected as BMP if it could be read, so only the missing permission can
  // give the expected result.
  std::string path = write_temp({'B', 'M'});
  chmod(path.c_str(), 0);
  EXPECT_EQ(detect_format(path.c_str()), FMT_OPEN_FAILED);
  // Deleting depends on the directory's permissions, not the file's, so it works despite mode 0.
  unlink(path.c_str());
}

// Variants of one format share a bit: five BMP codes give BUF_BMP and both JPEG codes give
// BUF_JPEG. Codes such as FMT_BMP_ANY or FMT_OPEN_FAILED, and an unknown number such as 12345,
// give 0.
TEST(FormatBufferFlag, MapsCodesToFamilies) {
  const std::pair<FormatCode, uint8_t> cases[] = {
      {FMT_JPEG, BUF_JPEG},
      {FMT_JPEG_HSI, BUF_JPEG},
      {FMT_TARGA, BUF_TARGA},
      {FMT_TIFF, BUF_TIFF},
      {FMT_BMP_OS2_1X, BUF_BMP},
      {FMT_BMP, BUF_BMP},
      {FMT_BMP_WIN_RLE, BUF_BMP},
      {FMT_BMP_OS2_2, BUF_BMP},
      {FMT_BMP_OS2_2_RLE, BUF_BMP},
      {FMT_GIF, BUF_GIF},
      {FMT_PCX, BUF_PCX},
      {FMT_ALL_FILES, 0},
      {FMT_EMPTY, 0},
      {FMT_BMP_ANY, 0},
      {FMT_TIFF_COMPRESSED, 0},
      {FMT_TIFF_UNCOMPRESSED, 0},
      {FMT_OPEN_FAILED, 0},
      {12345, 0},
  };
  for (auto [code, flag] : cases) EXPECT_EQ(format_buffer_flag(code), flag) << code;
}

}  // namespace
