// The format tables: what each file format is (its code, signature, names,
// extensions, dialog texts, buffer bit) and where its reader, writer and row
// modules plug in. Detection, both dispatches, the pipeline's letters, the
// file dialogs' type lists, the converter's type names and extensions and
// the slideshow's buffer flags all read these rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "codec/request.h"
#include "formats/format.h"

struct InputModule;
struct OutputModule;

// Detection reads at most this many bytes from the start of a file.
constexpr size_t FORMAT_SIGNATURE_BYTES = 16;

// One family of files the readers load. The rows are in detection order:
// the first whose signature accepts the file's first bytes names the file;
// the last row has no signature and takes every other file (Targa files
// carry none).
struct LoadFamily {
  FormatCode code;           // what detection gives
  FormatCode also_loads[2];  // further codes loaded as this family (0: none)
  const char* name;          // how lumivu-convert --info names it
  // True when the first bytes (as many as the file has, at most
  // FORMAT_SIGNATURE_BYTES, at least one) are this family's.
  bool (*signature)(std::span<const uint8_t> first);
  // Loads the request into the Picture: 1, or 0 with load_failed set. A
  // family without a reader is refused before loading with `refusal`.
  int (*load)(const JobRequest& req);
  const char* refusal;
  uint8_t buffer_bit;  // BUF_*: a cycling slideshow may keep these pictures
  // The family's row module: the pipeline's letter for it (0 when
  // convert_file does not take it) and its select function.
  char letter;
  void (*select_input)(InputModule* m);
  // Place in the batch dialog's type list, -1 when batch compression does
  // not take these files (it reads them through select_input).
  int batch_index;
  // The Open dialog's entry: its text (null: not listed), its place in the
  // list (the options file keeps that index) and the code it filters by.
  const char* open_text;
  int open_index;
  FormatCode open_code;
  // File name extensions without the dot, the dialogs' default first, and
  // the save variant lumivu-convert picks for an output with one of them.
  const char* extensions;
  FormatCode save_by_extension;
};

// One variant of the Save As dialog.
struct SaveVariant {
  FormatCode code;
  FormatCode family;  // the load family whose extensions its files have
  const char* save_text;
  int save_index;         // its place in the Save As list (kept by the options file)
  const char* type_name;  // lumivu-convert --type
  uint8_t buffer_bit;
  // Writes the Picture; req.format is this row's code, so the writer reads
  // the settings below from the row.
  int (*save)(const JobRequest& req);
  // The writer's row module (the pipeline's letter, 0 when none).
  char letter = 0;
  void (*select_output)(OutputModule* m) = nullptr;
  uint8_t bmp_header_size = 0;           // BMP: 12 (OS/2 1.x), 40 (Windows), 64 (OS/2 2.0)
  bool compressed = false;               // BMP: run-length encoded; TIFF: LZW
  const char* refuses_24_bit = nullptr;  // refusal of 24-bit pictures, or null
};

// An entry of a file dialog's type list.
struct FileType {
  const char* text;
  FormatCode code;
};

std::span<const LoadFamily> load_families();
std::span<const SaveVariant> save_variants();

// The family that loads code (its own or one of also_loads), or null.
const LoadFamily* find_load_family(FormatCode code);
// The family the loader gives code to: every code without one goes to the
// last row (tried as Targa).
const LoadFamily& load_family_for(FormatCode code);
const SaveVariant* find_save_variant(FormatCode code);
// lumivu-convert's --type name, or an output path's extension (any case):
// the save variant, or null.
const SaveVariant* save_variant_by_name(std::string_view name);
const SaveVariant* save_variant_by_extension(std::string_view path);
// The family whose pipeline letter is letter, and the writer's.
const LoadFamily* find_input_letter(char letter);
const SaveVariant* find_output_letter(char letter);

// The code of a file whose first bytes are these (at least one byte).
FormatCode detect_format_bytes(std::span<const uint8_t> first);
// The name --info prints for a detected code ("unknown" for none).
const char* format_name(FormatCode code);

// The Open, Save As and batch dialogs' type lists, in list order.
std::span<const FileType> open_file_types();
std::span<const FileType> save_file_types();
std::span<const FileType> batch_file_types();
// Takes the next extension off a list of them ("jpg jpeg"): "jpg", leaving
// "jpeg"; empty at the end.
std::string_view next_extension(std::string_view& extensions);
// The file-name extension a type code filters by and defaults to, without
// the dot: "bmp", "*" for all files; empty for a code no list has.
std::string_view type_extension(FormatCode code);
