// Codec memory services: counted small blocks and sample rows, whole-image
// arrays kept in memory or spilled to JPGnnn.TMP files, the memory limit.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codec/byteio.h"
#include "codec/codec.h"
#include "picture/memory.h"

struct ImageArray {
  ImageArray* next = nullptr;
  uint32_t width = 0;
  uint32_t rows = 0;
  uint32_t unit = 1;  // rows per access
  bool placed = false;
  bool zeroed = true;        // rows read as zeros until written
  uint32_t rows_in_mem = 0;  // resident rows
  uint32_t first_resident = 0;
  uint8_t* buffer = nullptr;   // rows_in_mem * width bytes
  size_t buffer_capacity = 0;  // bytes of a buffer that may be kept (KeptArrayBuffers), else 0
  SampleRow* row_ptrs = nullptr;
  bool dirty = false;
  // Backing store, only for spilled arrays.
  int fd = -1;
  std::string file_name;
  uint32_t file_rows = 0;  // rows [0, file_rows) have been written to the file
};

std::atomic<int> temp_file_counter{0};

namespace {

constexpr int TEMP_NAME_ATTEMPTS = 10000;

bool query_meminfo(size_t* bytes) {
  *bytes = available_memory();
  return true;
}

// ---- array buffers kept between the contexts of one thread

// What one thread keeps while a KeptArrayBuffers is alive on it: the
// buffers no array uses now, freed when the last one ends.
struct KeptBuffer {
  uint8_t* data;
  size_t capacity;
};
struct ThreadBuffers {
  int keepers = 0;
  std::vector<KeptBuffer> idle;
  size_t idle_bytes = 0;
  void drop() {
    for (const KeptBuffer& b : idle) std::free(b.data);
    idle.clear();
    idle_bytes = 0;
  }
  ~ThreadBuffers() { drop(); }
};
thread_local ThreadBuffers thread_buffers;

// More than this stays with the heap: a batch's arrays are a few MB a file.
constexpr size_t KEPT_BYTES_MAX = size_t{64} << 20;

// The smallest idle buffer of at least n bytes, taken off the list, or null.
uint8_t* take_idle_buffer(ThreadBuffers& t, size_t n, size_t* capacity) {
  auto best = t.idle.end();
  for (auto it = t.idle.begin(); it != t.idle.end(); ++it)
    if (it->capacity >= n && (best == t.idle.end() || it->capacity < best->capacity)) best = it;
  if (best == t.idle.end()) return nullptr;
  const KeptBuffer b = *best;
  t.idle.erase(best);
  t.idle_bytes -= b.capacity;
  *capacity = b.capacity;
  return b.data;
}

// A buffer of at least n bytes for an array; *capacity is its size when it
// may be kept, else 0. While buffers are kept, one of at least a megabyte is
// made whole huge pages (at most twice its size), which its first use maps
// with a fault or two instead of one a page.
uint8_t* array_buffer(size_t n, size_t* capacity) {
  *capacity = 0;
  ThreadBuffers& t = thread_buffers;
  if (t.keepers == 0) return static_cast<uint8_t*>(checked_alloc(n));
  if (uint8_t* p = take_idle_buffer(t, n, capacity)) return p;
  const std::optional<size_t> pages = huge_page_bytes(n);
  if (!pages || *pages > KEPT_BYTES_MAX) return static_cast<uint8_t*>(checked_alloc(n));
  if (*pages / 2 <= n)
    if (auto* p = static_cast<uint8_t*>(checked_alloc_huge(*pages))) {
      *capacity = *pages;
      return p;
    }
  auto* p = static_cast<uint8_t*>(checked_alloc(n));
  if (p) *capacity = n;
  return p;
}

void release_array_buffer(uint8_t* p, size_t capacity) {
  ThreadBuffers& t = thread_buffers;
  if (p && capacity && t.keepers > 0 && t.idle_bytes + capacity <= KEPT_BYTES_MAX) {
    t.idle.push_back({p, capacity});
    t.idle_bytes += capacity;
    return;
  }
  std::free(p);
}

void free_array(ImageArray* a) {
  release_array_buffer(a->buffer, a->buffer_capacity);
  std::free(a->row_ptrs);
  if (a->fd >= 0) {
    ::close(a->fd);
    ::unlink(a->file_name.c_str());
  }
  delete a;
}

void open_backing_store(CodecContext& ctx, ImageArray* a) {
  // O_EXCL: a name that exists (or appears between look and create) is
  // never opened, so another user's file or link cannot be written through.
  for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
    std::string name = next_temp_file_name(ctx.memory.temp_dir);
    int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      a->fd = fd;
      a->file_name = name;
      return;
    }
    if (errno != EEXIST) break;
  }
  codec_error_exit(ctx, "Failed to create temporary file");
}

void write_backing_store(CodecContext& ctx, ImageArray* a, const uint8_t* data, off_t offset, size_t count) {
  while (count > 0) {
    ssize_t n = ::pwrite(a->fd, data, count, offset);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      codec_error_exit(ctx, "fwrite failed on temporary file --- out of disk space?");
    }
    data += n;
    offset += n;
    count -= static_cast<size_t>(n);
  }
}

void read_backing_store(CodecContext& ctx, ImageArray* a, uint8_t* data, off_t offset, size_t count) {
  while (count > 0) {
    ssize_t n = ::pread(a->fd, data, count, offset);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      codec_error_exit(ctx, "fread failed on temporary file");
    }
    data += n;
    offset += n;
    count -= static_cast<size_t>(n);
  }
}

void allocate_resident(CodecContext& ctx, ImageArray* a, uint32_t rows) {
  auto bytes = checked_size(a->width, rows);
  auto ptr_bytes = checked_size(rows, sizeof(SampleRow));
  if (!bytes || !ptr_bytes) codec_error_exit(ctx, "Insufficient memory");
  a->buffer = array_buffer(*bytes, &a->buffer_capacity);
  a->row_ptrs = static_cast<SampleRow*>(checked_alloc(*ptr_bytes));
  if (!a->buffer || !a->row_ptrs) codec_error_exit(ctx, "Insufficient memory");
  if (a->zeroed) std::memset(a->buffer, 0, *bytes);
  for (uint32_t r = 0; r < rows; ++r) a->row_ptrs[r] = a->buffer + static_cast<size_t>(r) * a->width;
  a->rows_in_mem = rows;
  a->first_resident = 0;
  ctx.memory.allocated += *bytes + *ptr_bytes;
}

// Places every array not yet placed: all in memory when the memory covers
// them, otherwise as many access units each as fit, the rest in a file.
void place_arrays(CodecContext& ctx) {
  size_t maximum = 0, minimum = 0;
  for (ImageArray* a = ctx.memory.arrays; a; a = a->next) {
    if (a->placed) continue;
    maximum += static_cast<size_t>(a->width) * a->rows;
    minimum += static_cast<size_t>(a->width) * a->unit;
  }
  size_t extra = ctx.memory.extra_space;
  size_t available = codec_available_memory(ctx.memory, minimum + extra, maximum + extra);
  uint64_t units = UINT32_MAX;
  if (available < maximum) {
    units = minimum ? (available > extra ? available - extra : 0) / minimum : 1;
    if (units == 0) units = 1;
  }
  for (ImageArray* a = ctx.memory.arrays; a; a = a->next) {
    if (a->placed) continue;
    a->placed = true;
    uint64_t needed = (static_cast<uint64_t>(a->rows) + a->unit - 1) / a->unit;
    if (units >= needed) {
      allocate_resident(ctx, a, a->rows);
    } else {
      allocate_resident(ctx, a, static_cast<uint32_t>(units * a->unit));
      open_backing_store(ctx, a);
    }
  }
  ctx.memory.arrays_placed = true;
}

void swap_in(CodecContext& ctx, ImageArray* a, uint32_t first_row) {
  const size_t row_bytes = a->width;
  if (a->dirty) {
    write_backing_store(ctx, a, a->buffer, static_cast<off_t>(a->first_resident) * static_cast<off_t>(row_bytes),
                        static_cast<size_t>(a->rows_in_mem) * row_bytes);
    a->file_rows = std::max(a->file_rows, a->first_resident + a->rows_in_mem);
    a->dirty = false;
  }
  // Moving forward keeps the wanted strip at the top of the window; moving
  // back, at the bottom, so sequential passes either way reload rarely.
  int64_t start = first_row > a->first_resident ? static_cast<int64_t>(first_row)
                                                : static_cast<int64_t>(first_row) + a->unit - a->rows_in_mem;
  start = std::clamp<int64_t>(start, 0, static_cast<int64_t>(a->rows - a->rows_in_mem));
  a->first_resident = static_cast<uint32_t>(start);
  uint32_t end = a->first_resident + a->rows_in_mem;
  uint32_t stored_end = std::min(end, a->file_rows);
  uint32_t stored = stored_end > a->first_resident ? stored_end - a->first_resident : 0;
  if (stored)
    read_backing_store(ctx, a, a->buffer, static_cast<off_t>(a->first_resident) * static_cast<off_t>(row_bytes),
                       static_cast<size_t>(stored) * row_bytes);
  std::memset(a->buffer + static_cast<size_t>(stored) * row_bytes, 0,
              static_cast<size_t>(a->rows_in_mem - stored) * row_bytes);
}

}  // namespace

bool (*system_memory_query)(size_t* bytes) = query_meminfo;

bool parse_jpegmem(const char* text, size_t* limit) {
  if (!text || *text < '0' || *text > '9') return false;
  unsigned long long n = 0;
  const char* p = text;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + static_cast<unsigned>(*p - '0');
    if (n > (1ull << 40)) return false;
    ++p;
  }
  unsigned long long scale = (*p == 'm' || *p == 'M') ? 1000000ull : 1000ull;
  *limit = static_cast<size_t>(n * scale);
  return true;
}

size_t codec_available_memory(const CodecMemory& mem, size_t, size_t) {
  size_t left = mem.limit > mem.allocated ? mem.limit - mem.allocated : 0;
  size_t system = 0;
  if (!system_memory_query || !system_memory_query(&system)) return left;
  return mem.limit_from_env ? std::min(system, left) : system;
}

std::string next_temp_file_name(const std::string& dir) {
  std::string name = dir;
  if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
  char part[32];
  const int number = ++temp_file_counter;
  std::snprintf(part, sizeof part, "JPG%03d.TMP", number);
  return name + part;
}

void* codec_alloc_small(CodecContext& ctx, size_t size) {
  size_t total = size + sizeof(CodecMemory::Block);
  void* raw = total < size ? nullptr : checked_alloc(total);
  if (!raw) codec_error_exit(ctx, "Insufficient memory");
  auto* block = static_cast<CodecMemory::Block*>(raw);
  block->next = ctx.memory.blocks;
  ctx.memory.blocks = block;
  ctx.memory.allocated += size;
  return block + 1;
}

SampleArray alloc_sample_rows(CodecContext& ctx, size_t width, uint32_t count) {
  auto pointers = checked_size(count, sizeof(SampleRow));
  auto samples = checked_size(width, count);
  if (!pointers || !samples || *pointers + *samples < *samples) codec_error_exit(ctx, "Insufficient memory");
  auto* rows = static_cast<SampleArray>(codec_alloc_small(ctx, *pointers + *samples));
  uint8_t* data = reinterpret_cast<uint8_t*>(rows + count);
  std::memset(data, 0, *samples);
  for (uint32_t r = 0; r < count; ++r) rows[r] = data + static_cast<size_t>(r) * width;
  return rows;
}

ImageArray* request_image_array(CodecContext& ctx, uint32_t width, uint32_t rows, uint32_t rows_per_access,
                                bool zeroed) {
  if (rows_per_access == 0 || rows_per_access > rows) rows_per_access = rows ? rows : 1;
  if (!checked_size(width, rows)) codec_error_exit(ctx, "Insufficient memory");
  auto* a = new ImageArray;
  a->width = width;
  a->rows = rows;
  a->unit = rows_per_access;
  a->zeroed = zeroed;
  a->next = ctx.memory.arrays;
  ctx.memory.arrays = a;
  return a;
}

SampleArray access_image_rows(CodecContext& ctx, ImageArray* a, uint32_t first_row, bool writable) {
  if (!a->placed) place_arrays(ctx);
  if (first_row >= a->rows || a->unit > a->rows - first_row) codec_error_exit(ctx, "Bogus virtual array access");
  if (first_row < a->first_resident || first_row + a->unit > a->first_resident + a->rows_in_mem)
    swap_in(ctx, a, first_row);
  if (writable) a->dirty = true;
  return a->row_ptrs + (first_row - a->first_resident);
}

SampleArray resident_image_rows(const ImageArray* a) {
  return a->placed && a->fd < 0 && a->rows_in_mem == a->rows ? a->row_ptrs : nullptr;
}

CodecContext::~CodecContext() { release_all(*this); }

KeptArrayBuffers::KeptArrayBuffers() { ++thread_buffers.keepers; }

KeptArrayBuffers::~KeptArrayBuffers() {
  if (--thread_buffers.keepers == 0) thread_buffers.drop();
}

void release_all(CodecContext& ctx) {
  while (ctx.memory.arrays) {
    ImageArray* next = ctx.memory.arrays->next;
    free_array(ctx.memory.arrays);
    ctx.memory.arrays = next;
  }
  while (ctx.memory.blocks) {
    CodecMemory::Block* next = ctx.memory.blocks->next;
    std::free(ctx.memory.blocks);
    ctx.memory.blocks = next;
  }
  ctx.memory.arrays_placed = false;
}
