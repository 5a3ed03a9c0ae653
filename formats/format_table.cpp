// The rows of the format tables and their look-ups. A new format is a row
// in LOAD_FAMILIES (detection, loading, the Open list) and one in
// SAVE_VARIANTS per way of writing it (the Save As list, --type).
#include "formats/format_table.h"

#include <algorithm>
#include <array>

#include "formats/bmp/bmp.h"
#include "formats/gif/gif.h"
#include "formats/jpeg/jpeg.h"
#include "formats/pcx/pcx.h"
#include "formats/png/png.h"
#include "formats/targa/targa.h"
#include "formats/tiff/tiff.h"
#include "formats/webp/webp.h"

namespace {

// A file shorter than the magic fails the test, so the loop never reads past the bytes that were
// read. The length compared is the view's own, which lets a magic hold zero bytes when its caller
// gives the length.
constexpr bool starts_with(std::span<const uint8_t> first, std::string_view magic) {
  if (first.size() < magic.size()) return false;
  // The cast matters where char is signed: '\xFF' or '\x89' would then be negative and never equal
  // the unsigned byte from the file.
  for (size_t i = 0; i < magic.size(); ++i)
    if (first[i] != static_cast<uint8_t>(magic[i])) return false;
  return true;
}

// 0x0A and a version of at most 5; a file that ends after the 0x0A counts.
bool pcx_signature(std::span<const uint8_t> first) {
  // first[0] is read without a check, so the span must not be empty; detect_format_bytes returns
  // before the signatures run when it is.
  return first[0] == 0x0A && (first.size() == 1 || first[1] <= 5);
}
// "BM", or "BA" for an OS/2 bitmap array.
bool bmp_signature(std::span<const uint8_t> first) { return starts_with(first, "BM") || starts_with(first, "BA"); }
// The version after "GIF" is the reader's to check.
bool gif_signature(std::span<const uint8_t> first) { return starts_with(first, "GIF"); }
// 42 in the byte order the first two bytes name.
bool tiff_signature(std::span<const uint8_t> first) {
  // The lengths are spelled out because both literals contain a zero byte. Built from the bare
  // literal, the view would stop there: "MM" alone would pass as TIFF, and "II\x2A" would lose its
  // fourth byte.
  return starts_with(first, {"II\x2A\x00", 4}) || starts_with(first, {"MM\x00\x2A", 4});
}
bool hsi_signature(std::span<const uint8_t> first) { return starts_with(first, "hsi"); }
// Only two bytes are compared, so a file cut off right after them is still classified as JPEG.
bool jpeg_signature(std::span<const uint8_t> first) { return starts_with(first, "\xFF\xD8"); }
bool png_signature(std::span<const uint8_t> first) { return starts_with(first, {"\x89PNG\r\n\x1A\n", 8}); }
// A RIFF file of WebP content; the chunk size between is the reader's.
bool webp_signature(std::span<const uint8_t> first) {
  // subspan needs an offset within the span, hence the min. A 6-byte file starting with "RIFF"
  // gets offset 6 and an empty rest, which starts_with refuses. A match needs bytes 8 to 11, so
  // FORMAT_SIGNATURE_BYTES must stay at 12 or more.
  return starts_with(first, "RIFF") && starts_with(first.subspan(std::min<size_t>(first.size(), 8)), "WEBP");
}

// Row order decides detection, since the first signature that accepts wins. The open_index and
// batch_index values are independent of that order, but together with the All Files places below
// they must fill 0 to N - 1 without gaps or repeats, or the build stops.
constexpr LoadFamily LOAD_FAMILIES[] = {
    {.code = FMT_PCX,
     .also_loads = {},
     .name = "PCX",
     .signature = pcx_signature,
     .load = load_pcx,
     .refusal = nullptr,
     .buffer_bit = BUF_PCX,
     .letter = 'p',
     .select_input = select_pcx_input,
     .batch_index = -1,
     .open_text = "PCX (*.pcx)",
     .open_index = 4,
     .open_code = FMT_PCX,
     .extensions = "pcx",
     .save_by_extension = FMT_PCX},
    {.code = FMT_BMP,
     .also_loads = {FMT_BMP_OS2_1X, FMT_BMP_OS2_2},
     .name = "BMP",
     .signature = bmp_signature,
     .load = load_bmp_file,
     .refusal = nullptr,
     .buffer_bit = BUF_BMP,
     .letter = 'b',
     .select_input = select_bmp_input,
     .batch_index = -1,
     .open_text = "BMP (*.bmp)",
     .open_index = 5,
     .open_code = FMT_BMP_ANY,
     .extensions = "bmp",
     .save_by_extension = FMT_BMP},
    {.code = FMT_GIF,
     .also_loads = {},
     .name = "GIF",
     .signature = gif_signature,
     .load = load_gif,
     .refusal = nullptr,
     .buffer_bit = BUF_GIF,
     .letter = 0,
     .select_input = select_gif_rgb_input,
     .batch_index = 0,
     .open_text = "GIF 87a/89a (*.gif)",
     .open_index = 2,
     .open_code = FMT_GIF,
     .extensions = "gif",
     .save_by_extension = FMT_GIF},
    {.code = FMT_TIFF,
     .also_loads = {},
     .name = "TIFF",
     .signature = tiff_signature,
     .load = load_tiff,
     .refusal = nullptr,
     .buffer_bit = BUF_TIFF,
     .letter = 'f',
     .select_input = select_tiff_input,
     .batch_index = 2,
     .open_text = "TIFF (*.tif)",
     .open_index = 1,
     .open_code = FMT_TIFF,
     .extensions = "tif tiff",
     .save_by_extension = FMT_TIFF_UNCOMPRESSED},
    {.code = FMT_JPEG_HSI,
     .also_loads = {},
     .name = "HSI JPEG",
     .signature = hsi_signature,
     .load = nullptr,
     .refusal = "Unsupported JPEG format",
     .buffer_bit = BUF_JPEG,
     .letter = 0,
     .select_input = nullptr,
     .batch_index = -1,
     .open_text = nullptr,
     .open_index = -1,
     .open_code = 0,
     .extensions = nullptr,
     .save_by_extension = 0},
    {.code = FMT_JPEG,
     .also_loads = {},
     .name = "JPEG",
     .signature = jpeg_signature,
     .load = load_jpeg,
     .refusal = nullptr,
     .buffer_bit = BUF_JPEG,
     .letter = 0,
     .select_input = nullptr,
     .batch_index = -1,
     .open_text = "JPEG (*.jpg)",
     .open_index = 0,
     .open_code = FMT_JPEG,
     .extensions = "jpg jpeg",
     .save_by_extension = FMT_JPEG},
    {.code = FMT_PNG,
     .also_loads = {},
     .name = "PNG",
     .signature = png_signature,
     .load = load_png,
     .refusal = nullptr,
     .buffer_bit = BUF_PNG,
     .letter = 0,
     .select_input = select_png_input,
     .batch_index = 4,
     .open_text = "PNG (*.png)",
     .open_index = 7,
     .open_code = FMT_PNG,
     .extensions = "png",
     .save_by_extension = FMT_PNG},
    {.code = FMT_WEBP,
     .also_loads = {},
     .name = "WebP",
     .signature = webp_signature,
     .load = load_webp,
     .refusal = nullptr,
     .buffer_bit = BUF_WEBP,
     .letter = 0,
     .select_input = select_webp_input,
     .batch_index = 5,
     .open_text = "WebP (*.webp)",
     .open_index = 8,
     .open_code = FMT_WEBP,
     .extensions = "webp",
     .save_by_extension = FMT_WEBP},
    // Last: every file no signature above claims.
    {.code = FMT_TARGA,
     .also_loads = {},
     .name = "Targa",
     .signature = nullptr,
     .load = load_targa_file,
     .refusal = nullptr,
     .buffer_bit = BUF_TARGA,
     .letter = 't',
     .select_input = select_targa_input,
     .batch_index = 1,
     .open_text = "Targa (*.tga)",
     .open_index = 3,
     .open_code = FMT_TARGA,
     .extensions = "tga",
     .save_by_extension = FMT_TARGA},
};

// The buffer bit of a save code counts only where no family loads that code:
// the run-length BMP codes keep BMP's, the TIFF variants have none.
constexpr SaveVariant SAVE_VARIANTS[] = {
    {.code = FMT_JPEG,
     .family = FMT_JPEG,
     .save_text = "JPEG (*.jpg)",
     .save_index = 0,
     .type_name = "jpeg",
     .buffer_bit = BUF_JPEG,
     .save = save_jpeg},
    {.code = FMT_TIFF_UNCOMPRESSED,
     .family = FMT_TIFF,
     .save_text = "TIFF Uncompressed (*.tif)",
     .save_index = 1,
     .type_name = "tiff",
     .buffer_bit = 0,
     .save = save_tiff},
    {.code = FMT_TIFF_COMPRESSED,
     .family = FMT_TIFF,
     .save_text = "TIFF Compressed (*.tif)",
     .save_index = 2,
     .type_name = "tiff-lzw",
     .buffer_bit = 0,
     .save = save_tiff,
     .compressed = true},
    {.code = FMT_GIF,
     .family = FMT_GIF,
     .save_text = "GIF 87a/89a (*.gif)",
     .save_index = 3,
     .type_name = "gif",
     .buffer_bit = BUF_GIF,
     .save = save_gif_file,
     .letter = 'g',
     .select_output = select_gif_output},
    {.code = FMT_TARGA,
     .family = FMT_TARGA,
     .save_text = "Targa (*.tga)",
     .save_index = 4,
     .type_name = "tga",
     .buffer_bit = BUF_TARGA,
     .save = save_targa},
    {.code = FMT_PCX,
     .family = FMT_PCX,
     .save_text = "PCX Version 5.0 (*.pcx)",
     .save_index = 5,
     .type_name = "pcx",
     .buffer_bit = BUF_PCX,
     .save = save_pcx},
    {.code = FMT_BMP,
     .family = FMT_BMP,
     .save_text = "Windows BMP (*.bmp)",
     .save_index = 6,
     .type_name = "bmp",
     .buffer_bit = BUF_BMP,
     .save = save_bmp,
     .bmp_header_size = 40},
    {.code = FMT_BMP_WIN_RLE,
     .family = FMT_BMP,
     .save_text = "Windows RLE BMP (*.bmp)",
     .save_index = 7,
     .type_name = "bmp-rle",
     .buffer_bit = BUF_BMP,
     .save = save_bmp,
     .bmp_header_size = 40,
     .compressed = true,
     .refuses_24_bit = "24-bit Windows BMP files cannot be run-length encoded"},
    {.code = FMT_BMP_OS2_1X,
     .family = FMT_BMP,
     .save_text = "OS/2 1.x BMP (*.bmp)",
     .save_index = 8,
     .type_name = "os2-bmp",
     .buffer_bit = BUF_BMP,
     .save = save_bmp,
     .bmp_header_size = 12},
    {.code = FMT_BMP_OS2_2,
     .family = FMT_BMP,
     .save_text = "OS/2 2.0 BMP (*.bmp)",
     .save_index = 9,
     .type_name = "os2v2-bmp",
     .buffer_bit = BUF_BMP,
     .save = save_bmp,
     .bmp_header_size = 64},
    {.code = FMT_BMP_OS2_2_RLE,
     .family = FMT_BMP,
     .save_text = "OS/2 2.0 RLE BMP (*.bmp)",
     .save_index = 10,
     .type_name = "os2v2-bmp-rle",
     .buffer_bit = BUF_BMP,
     .save = save_bmp,
     .bmp_header_size = 64,
     .compressed = true},
    {.code = FMT_PNG,
     .family = FMT_PNG,
     .save_text = "PNG (*.png)",
     .save_index = 11,
     .type_name = "png",
     .buffer_bit = BUF_PNG,
     .save = save_png},
    {.code = FMT_WEBP,
     .family = FMT_WEBP,
     .save_text = "WebP (*.webp)",
     .save_index = 12,
     .type_name = "webp",
     .buffer_bit = BUF_WEBP,
     .save = save_webp},
};

// The lists' entry for every file, and its place in the Open and batch lists.
constexpr FileType ALL_FILES = {"All Files (*.*)", FMT_ALL_FILES};
// The families use Open places 0 to 5, 7 and 8, and this fills the gap at 6. Moving it means
// renumbering a family as well.
constexpr int ALL_FILES_OPEN_INDEX = 6;
// The batch rows use 0, 1, 2, 4 and 5, which leaves 3 for this entry.
constexpr int ALL_FILES_BATCH_INDEX = 3;

// ---- the type lists, laid out from the rows' indexes

template <typename Index>
constexpr size_t family_count(Index index) {
  // A family with a negative index is not in the list and adds nothing. The Open list comes to 8
  // families plus this one, 9 entries; the batch list to 5 plus one, 6.
  size_t n = 1;  // All Files
  for (const LoadFamily& f : LOAD_FAMILIES)
    if (index(f) >= 0) ++n;
  return n;
}

// Each index from 0 to N - 1 taken exactly once.
template <size_t N>
constexpr bool complete(const std::array<FileType, N>& list) {
  // A null text marks a place nobody filled. The list has as many places as entries, so a repeated
  // or out-of-range index must leave at least one place empty, and looking for empty places finds
  // both mistakes.
  for (const FileType& t : list)
    if (!t.text) return false;
  return true;
}

// Lays the families out by their list index instead of their detection order. N has to come from
// family_count with the same index function, or the entries and places would not match in number.
template <size_t N, typename Index>
constexpr std::array<FileType, N> family_list(Index index, int all_files_index) {
  // The braces set every text to null, which both place and complete rely on to recognise a free
  // slot.
  std::array<FileType, N> list{};
  auto place = [&](int at, FileType t) {
    // A bad or already taken index is dropped, not written over the earlier entry. The hole this
    // leaves is what makes complete fail at build time.
    if (at < 0 || static_cast<size_t>(at) >= N || list[static_cast<size_t>(at)].text) return;
    list[static_cast<size_t>(at)] = t;
  };
  for (const LoadFamily& f : LOAD_FAMILIES)
    if (index(f) >= 0) place(index(f), {f.open_text, f.open_code});
  place(all_files_index, ALL_FILES);
  return list;
}

// A family without open_text counts as unlisted whatever its open_index says, so a null text never
// enters the list and the HSI row stays out of the dialog.
constexpr auto open_index = [](const LoadFamily& f) { return f.open_text ? f.open_index : -1; };
constexpr auto batch_index = [](const LoadFamily& f) { return f.batch_index; };

// The array's size and its contents are both worked out at compile time from the same rows, so
// adding a listed family enlarges the list by itself.
constexpr auto OPEN_TYPES = family_list<family_count(open_index)>(open_index, ALL_FILES_OPEN_INDEX);
constexpr auto BATCH_TYPES = family_list<family_count(batch_index)>(batch_index, ALL_FILES_BATCH_INDEX);
static_assert(complete(OPEN_TYPES), "every Open list index is used once");
static_assert(complete(BATCH_TYPES), "every batch list index is used once");

// Same scheme as family_list, but each variant has an entry and there is no All Files row: 13
// variants must use save_index 0 to 12.
constexpr std::array<FileType, std::size(SAVE_VARIANTS)> make_save_types() {
  std::array<FileType, std::size(SAVE_VARIANTS)> list{};
  for (const SaveVariant& v : SAVE_VARIANTS) {
    const auto at = static_cast<size_t>(v.save_index);
    // Skipping a bad or repeated index leaves a null text behind for the assertion below to catch.
    if (v.save_index >= 0 && at < list.size() && !list[at].text) list[at] = {v.save_text, v.code};
  }
  return list;
}
constexpr auto SAVE_TYPES = make_save_types();
static_assert(complete(SAVE_TYPES), "every Save As list index is used once");

// load_family_for also takes its fallback from this position, so new families go in above the last
// row. A row without a signature placed earlier would hide all rows after it from detection.
static_assert(LOAD_FAMILIES[std::size(LOAD_FAMILIES) - 1].signature == nullptr,
              "the last family takes every file the others do not claim");

// Every save variant belongs to a family with extensions, and every
// family's extensions choose a save variant.
constexpr bool rows_refer_to_rows() {
  // Without such a family, type_extension would have no extension to give for the variant's code.
  for (const SaveVariant& v : SAVE_VARIANTS) {
    bool found = false;
    for (const LoadFamily& f : LOAD_FAMILIES) found |= f.code == v.family && f.extensions;
    if (!found) return false;
  }
  // This direction keeps save_variant_by_extension from returning null for an extension it
  // recognised. For example "tif tiff" leads to FMT_TIFF_UNCOMPRESSED, which has a row in
  // SAVE_VARIANTS. The HSI row has no extensions and is skipped.
  for (const LoadFamily& f : LOAD_FAMILIES) {
    if (!f.extensions) continue;
    bool found = false;
    for (const SaveVariant& v : SAVE_VARIANTS) found |= v.code == f.save_by_extension;
    if (!found) return false;
  }
  return true;
}
static_assert(rows_refer_to_rows(), "save variants and families name each other");

bool loads(const LoadFamily& f, FormatCode code) {
  if (f.code == code) return true;
  // Zero is the filler for unused places and also the value of FMT_ALL_FILES. Without the test for
  // it, code 0 would match the first row and be taken for PCX.
  for (FormatCode also : f.also_loads)
    if (also != 0 && also == code) return true;
  return false;
}

// Accepts codes from either dialog. Open codes are tried first, because FMT_BMP_ANY is only a
// filter code that find_load_family does not know. Codes that only name a way of saving, such as
// FMT_TIFF_COMPRESSED, then reach their family through the variant's row. FMT_JPEG_HSI has neither
// an Open entry nor a variant and gives null.
const LoadFamily* family_of_type(FormatCode code) {
  for (const LoadFamily& f : LOAD_FAMILIES)
    if (f.open_text && (f.open_code == code || f.code == code)) return &f;
  if (const SaveVariant* v = find_save_variant(code)) return find_load_family(v->family);
  return nullptr;
}

}  // namespace

// These spans view constant tables with static storage, so they, and the row pointers the look-ups
// return, stay valid for the whole run.
std::span<const LoadFamily> load_families() { return LOAD_FAMILIES; }
std::span<const SaveVariant> save_variants() { return SAVE_VARIANTS; }
std::span<const FileType> open_file_types() { return OPEN_TYPES; }
std::span<const FileType> save_file_types() { return SAVE_TYPES; }
std::span<const FileType> batch_file_types() { return BATCH_TYPES; }

// Codes that exist only for saving, such as FMT_BMP_WIN_RLE or FMT_TIFF_COMPRESSED, give null
// here, because no row lists them in code or also_loads.
const LoadFamily* find_load_family(FormatCode code) {
  for (const LoadFamily& f : LOAD_FAMILIES)
    if (loads(f, code)) return &f;
  return nullptr;
}

// The returned row has a non-null load, so the caller can call it directly. A family without a
// reader is replaced by the last row too: for FMT_JPEG_HSI this gives Targa, so its refusal text
// has to be fetched through find_load_family.
const LoadFamily& load_family_for(FormatCode code) {
  const LoadFamily* f = find_load_family(code);
  return f && f->load ? *f : LOAD_FAMILIES[std::size(LOAD_FAMILIES) - 1];
}

// General codes have no row of their own: FMT_TIFF and FMT_BMP_ANY give null, and so does
// FMT_ALL_FILES. Callers must be ready for that.
const SaveVariant* find_save_variant(FormatCode code) {
  for (const SaveVariant& v : SAVE_VARIANTS)
    if (v.code == code) return &v;
  return nullptr;
}

// The match is exact and case-sensitive: "bmp-rle" is found, "BMP-RLE" is not.
const SaveVariant* save_variant_by_name(std::string_view name) {
  for (const SaveVariant& v : SAVE_VARIANTS)
    if (name == v.type_name) return &v;
  return nullptr;
}

// Only the text after the last dot counts, and the family's save_by_extension picks the variant:
// "out.TIFF" gives uncompressed TIFF, never the LZW one.
const SaveVariant* save_variant_by_extension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory name: "shots.png/out" has no extension,
  // although it contains ".png".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return nullptr;
  const std::string_view ext = path.substr(dot + 1);
  auto same = [&](std::string_view word) {
    // With equal lengths checked first, ext[i] stays in range below. A path ending in a dot has an
    // empty extension, which matches nothing.
    if (word.size() != ext.size() || word.empty()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      char c = ext[i];
      // Only the path's letters are lowered, and only A to Z, independent of the locale. The words
      // in the table must therefore be written in lower case.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  };
  for (const LoadFamily& f : LOAD_FAMILIES) {
    // The view is a local copy that next_extension shortens, so the row itself stays as it is. A
    // null list becomes an empty one and the loop is skipped.
    std::string_view words = f.extensions ? f.extensions : "";
    while (!words.empty())
      if (same(next_extension(words))) return find_save_variant(f.save_by_extension);
  }
  return nullptr;
}

// Letter 0 means that a family has none, so it must not match. Without that test it would find the
// GIF row, which has a select_input but letter 0.
const LoadFamily* find_input_letter(char letter) {
  for (const LoadFamily& f : LOAD_FAMILIES)
    if (letter != 0 && f.letter == letter && f.select_input) return &f;
  return nullptr;
}

// Both the letter and the select function are required, so a caller can use select_output without
// checking it for null.
const SaveVariant* find_output_letter(char letter) {
  for (const SaveVariant& v : SAVE_VARIANTS)
    if (letter != 0 && v.letter == letter && v.select_output) return &v;
  return nullptr;
}

FormatCode detect_format_bytes(std::span<const uint8_t> first) {
  // This has to come before the loop, since pcx_signature reads the first byte unchecked.
  if (first.empty()) return FMT_EMPTY;
  // A missing signature accepts everything, so the walk ends at the last row at the latest. A file
  // starting with "RIFF" but without "WEBP" at byte 8 passes all the signatures and comes out as
  // FMT_TARGA.
  for (const LoadFamily& f : LOAD_FAMILIES)
    if (!f.signature || f.signature(first)) return f.code;
  // Not reached while the last row has no signature, which the static_assert above ensures.
  return FMT_TARGA;
}

// Goes by the load families only: FMT_BMP_OS2_1X is named "BMP", while FMT_BMP_WIN_RLE, a code for
// saving, is "unknown".
const char* format_name(FormatCode code) {
  const LoadFamily* f = find_load_family(code);
  return f ? f->name : "unknown";
}

// The family's bit takes precedence over the variant's. FMT_TIFF gives BUF_TIFF from its family;
// FMT_TIFF_COMPRESSED has no family of its own and gets the 0 of its variant row, and
// FMT_BMP_WIN_RLE gets BUF_BMP the same way.
uint8_t format_buffer_flag(FormatCode code) {
  if (const LoadFamily* f = find_load_family(code)) return f->buffer_bit;
  if (const SaveVariant* v = find_save_variant(code)) return v->buffer_bit;
  return 0;
}

std::string_view next_extension(std::string_view& extensions) {
  const size_t space = extensions.find(' ');
  // When no space is left, the count is npos and substr takes the whole rest as the last word.
  const std::string_view word = extensions.substr(0, space);
  // npos needs its own case: npos + 1 wraps to 0, which would hand back the same list again, and
  // loops that run until the list is empty would not end.
  extensions = space == std::string_view::npos ? std::string_view() : extensions.substr(space + 1);
  return word;
}

std::string_view type_extension(FormatCode code) {
  // Handled first because no listed family or save variant stands for code 0, so the look-up below
  // would give an empty extension.
  if (code == ALL_FILES.code) return "*";
  const LoadFamily* f = family_of_type(code);
  std::string_view words = f && f->extensions ? f->extensions : "";
  // The first word is the default, so FMT_TIFF_COMPRESSED gives "tif" and FMT_JPEG gives "jpg". An
  // unknown code leaves words empty, and the result is empty too.
  return next_extension(words);
}
