/*
 * Keeps pixel memory in Storage blocks and hands it out through reference counted buffers, made
 * singly or from a pool. LayoutFor works out a format's planes, NewStorage allocates them as one
 * block, and a buffer wraps the block with lock counts, a seed and attachments. When a pool's
 * buffer loses its last reference, its block goes to the pool's free list, where the next request
 * finds it. Pool and buffers share a PoolState, so either may be released first. Plane addresses
 * are given out only while the buffer is locked.
 */
#include "shims/corevideo/cv_pixel_buffer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zy_shim {
namespace {

// Used both for the length of rows and for the start of the block; AlignUp needs it to be a power
// of two.
constexpr size_t kAlignment = 64;
// Bounds each side in pixels, and so the block size: 16384 × 16384 pixels of 4 bytes take 1 GiB.
constexpr size_t kMaxSide = 16384;

// Armed per thread: a buffer made on another thread meanwhile (work some
// other object still has queued) must not take a test's failures.
thread_local int t_fail_allocations = 0;
// Counts blocks successfully allocated. It never falls, and reuse by a pool leaves it alone, so
// the difference between two readings shows the fresh allocations.
std::atomic<int64_t> g_allocated{0};

// Adding 63 and clearing the low six bits rounds up: 400 gives 448, and 448 stays 448.
size_t AlignUp(size_t v) {
  return (v + kAlignment - 1) & ~(kAlignment - 1);
}

struct PlaneLayout {
  size_t width = 0;
  size_t height = 0;
  size_t bytes_per_row = 0;
  size_t offset = 0;
};

// Plane sizes follow the buffer's real subsampled extent, (w+1)/2 for odd
// widths, so that no row is cut short.
bool LayoutFor(OSType format,
               size_t width,
               size_t height,
               std::vector<PlaneLayout>* planes) {
  const size_t cw = (width + 1) / 2;
  const size_t ch = (height + 1) / 2;
  planes->clear();
  if (format == kCVPixelFormatType_32BGRA ||
      format == kCVPixelFormatType_32ARGB) {
    planes->push_back({width, height, AlignUp(width * 4), 0});
  } else if (format == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
             format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange) {
    planes->push_back({width, height, AlignUp(width), 0});
    planes->push_back({cw, ch, AlignUp(cw * 2), 0});
  } else if (format == kCVPixelFormatType_420YpCbCr8Planar ||
             format == kCVPixelFormatType_420YpCbCr8PlanarFullRange) {
    planes->push_back({width, height, AlignUp(width), 0});
    planes->push_back({cw, ch, AlignUp(cw), 0});
    planes->push_back({cw, ch, AlignUp(cw), 0});
  } else {
    return false;
  }
  // Planes lie end to end in one block. For a 5 × 3 bi-planar buffer the first plane has 3 rows of
  // 64 bytes; the second is 3 × 2 samples with 6 bytes a row, aligned to 64, so it starts at 192
  // and the block ends at 320.
  size_t offset = 0;
  for (PlaneLayout& p : *planes) {
    p.offset = offset;
    offset += p.bytes_per_row * p.height;
  }
  return true;
}

// Memory from std::aligned_alloc has to go back through std::free, which the default deleter would
// not call.
struct AlignedFree {
  void operator()(uint8_t* p) const { std::free(p); }
};

// The pixels of one buffer; moves between a pool's free list and buffers.
struct Storage {
  OSType format = 0;
  size_t width = 0;
  size_t height = 0;
  std::vector<PlaneLayout> planes;
  std::unique_ptr<uint8_t, AlignedFree> bytes;
};

std::unique_ptr<Storage> NewStorage(OSType format,
                                    size_t width,
                                    size_t height) {
  auto s = std::make_unique<Storage>();
  if (!LayoutFor(format, width, height, &s->planes))
    return nullptr;
  // An unsupported format has already returned, so it does not use up an armed failure. Neither
  // does a request that a pool serves from its free list, since it never gets here.
  if (t_fail_allocations > 0) {
    --t_fail_allocations;
    return nullptr;
  }
  const PlaneLayout& last = s->planes.back();
  // The end of the last plane is the size of the block. Row lengths are multiples of 64, so the
  // total is one too, as std::aligned_alloc expects.
  const size_t total = last.offset + last.bytes_per_row * last.height;
  s->bytes.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlignment, total)));
  if (!s->bytes)
    return nullptr;
  // Only new blocks are zeroed; one reused by a pool still holds its former pixels.
  std::memset(s->bytes.get(), 0, total);
  s->format = format;
  s->width = width;
  s->height = height;
  g_allocated.fetch_add(1);
  return s;
}

// Owned jointly by a pool and its buffers, so a buffer can still lock the mutex after the pool is
// deleted. The mutex guards both other members. Once open is false, returning blocks are freed
// instead of listed.
struct PoolState {
  std::mutex mutex;
  bool open = true;
  std::vector<std::unique_ptr<Storage>> free;
};

struct Attachment {
  std::string value;
  CVAttachmentMode mode;
};

}  // namespace
}  // namespace zy_shim

struct zy_shim::__CVPixelBuffer {
  std::atomic<int> refs{1};
  // Counts outstanding locks, read-only ones included. Locking only counts; it does not wait or
  // shut out other holders.
  std::atomic<int> locks{0};
  std::atomic<int> read_only_locks{0};
  // The surface's modification count: a writable unlock bumps it.
  std::atomic<uint32_t> seed{1};
  std::unique_ptr<Storage> storage;
  // Null for a buffer made outside a pool.
  std::shared_ptr<PoolState> pool;
  bool io_surface = false;
  bool metal_compatible = false;
  std::map<std::string, Attachment> attachments;
};

struct zy_shim::__CVPixelBufferPool {
  std::atomic<int> refs{1};
  OSType format = 0;
  size_t width = 0;
  size_t height = 0;
  bool io_surface = false;
  bool metal_compatible = false;
  std::shared_ptr<PoolState> state = std::make_shared<PoolState>();
};

namespace zy_shim {

CVReturn CVPixelBufferCreate(void*,
                             size_t width,
                             size_t height,
                             OSType pixel_format_type,
                             const CVPixelBufferAttributes* attributes,
                             CVPixelBufferRef* out) {
  if (!out)
    return kCVReturnInvalidArgument;
  *out = nullptr;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    return kCVReturnInvalidSize;
  // Checking the format on its own first lets a null from NewStorage mean only a failed
  // allocation.
  std::vector<PlaneLayout> probe;
  if (!LayoutFor(pixel_format_type, width, height, &probe))
    return kCVReturnInvalidPixelFormat;
  std::unique_ptr<Storage> storage =
      NewStorage(pixel_format_type, width, height);
  if (!storage)
    return kCVReturnAllocationFailed;
  auto* b = new __CVPixelBuffer;
  b->storage = std::move(storage);
  if (attributes) {
    b->io_surface = attributes->io_surface;
    b->metal_compatible = attributes->metal_compatible;
  }
  *out = b;
  return kCVReturnSuccess;
}

CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef buffer) {
  if (buffer)
    buffer->refs.fetch_add(1, std::memory_order_relaxed);
  return buffer;
}

int64_t CVShimPixelBufferRetainCount(CVPixelBufferRef buffer) {
  return buffer ? buffer->refs.load(std::memory_order_relaxed) : 0;
}

void CVPixelBufferRelease(CVPixelBufferRef buffer) {
  if (!buffer || buffer->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  if (buffer->pool) {
    // The block moves out before the buffer is deleted; with the pool closed it stays and is freed
    // with the buffer. The lock ends with this scope, before the delete gives up what may be the
    // last share of the PoolState and its mutex.
    std::lock_guard<std::mutex> hold(buffer->pool->mutex);
    if (buffer->pool->open)
      buffer->pool->free.push_back(std::move(buffer->storage));
  }
  delete buffer;
}

size_t CVPixelBufferGetWidth(CVPixelBufferRef buffer) {
  return buffer ? buffer->storage->width : 0;
}

size_t CVPixelBufferGetHeight(CVPixelBufferRef buffer) {
  return buffer ? buffer->storage->height : 0;
}

OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef buffer) {
  return buffer ? buffer->storage->format : 0;
}

bool CVPixelBufferIsPlanar(CVPixelBufferRef buffer) {
  return buffer && buffer->storage->planes.size() > 1;
}

// Gives 0, not 1, for a buffer of one plane, although the per-plane getters take index 0 for it.
size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef buffer) {
  return CVPixelBufferIsPlanar(buffer) ? buffer->storage->planes.size() : 0;
}

namespace {
const PlaneLayout* PlaneOf(CVPixelBufferRef buffer, size_t plane) {
  if (!buffer || plane >= buffer->storage->planes.size())
    return nullptr;
  return &buffer->storage->planes[plane];
}
}  // namespace

size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef buffer, size_t plane) {
  const PlaneLayout* p = PlaneOf(buffer, plane);
  return p ? p->width : 0;
}

size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef buffer, size_t plane) {
  const PlaneLayout* p = PlaneOf(buffer, plane);
  return p ? p->height : 0;
}

size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef buffer,
                                          size_t plane) {
  const PlaneLayout* p = PlaneOf(buffer, plane);
  return p ? p->bytes_per_row : 0;
}

void* CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef buffer,
                                         size_t plane) {
  const PlaneLayout* p = PlaneOf(buffer, plane);
  // A null result can mean a plane the buffer lacks or a missing lock, so callers lock first.
  if (!p || buffer->locks.load() == 0)
    return nullptr;
  return buffer->storage->bytes.get() + p->offset;
}

void* CVPixelBufferGetBaseAddress(CVPixelBufferRef buffer) {
  if (!buffer || CVPixelBufferIsPlanar(buffer))
    return nullptr;
  return CVPixelBufferGetBaseAddressOfPlane(buffer, 0);
}

size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef buffer) {
  if (!buffer || CVPixelBufferIsPlanar(buffer))
    return 0;
  return buffer->storage->planes[0].bytes_per_row;
}

bool CVPixelBufferIsIOSurfaceBacked(CVPixelBufferRef buffer) {
  return buffer && buffer->io_surface;
}

bool CVPixelBufferIsMetalCompatible(CVPixelBufferRef buffer) {
  return buffer && buffer->metal_compatible;
}

CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef buffer,
                                      CVOptionFlags flags) {
  if (!buffer)
    return kCVReturnInvalidArgument;
  buffer->locks.fetch_add(1);
  if (flags & kCVPixelBufferLock_ReadOnly)
    buffer->read_only_locks.fetch_add(1);
  return kCVReturnSuccess;
}

CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef buffer,
                                        CVOptionFlags flags) {
  if (!buffer || buffer->locks.load() == 0)
    return kCVReturnInvalidArgument;
  // Both checks come before any count changes, so a refused unlock leaves the buffer's state as it
  // was.
  if ((flags & kCVPixelBufferLock_ReadOnly) &&
      buffer->read_only_locks.load() == 0)
    return kCVReturnInvalidArgument;
  // The seed of a new buffer is 1; it stays 1 through a read-only lock and unlock, and becomes 2
  // after a pair with flags 0.
  if (flags & kCVPixelBufferLock_ReadOnly)
    buffer->read_only_locks.fetch_sub(1);
  else
    buffer->seed.fetch_add(1);
  buffer->locks.fetch_sub(1);
  return kCVReturnSuccess;
}

void CVBufferSetAttachment(CVBufferRef buffer,
                           const char* key,
                           const char* value,
                           CVAttachmentMode mode) {
  if (!buffer || !key || !value)
    return;
  buffer->attachments[key] = Attachment{value, mode};
}

const char* CVBufferGetAttachment(CVBufferRef buffer,
                                  const char* key,
                                  CVAttachmentMode* mode_out) {
  if (!buffer || !key)
    return nullptr;
  auto it = buffer->attachments.find(key);
  if (it == buffer->attachments.end())
    return nullptr;
  if (mode_out)
    *mode_out = it->second.mode;
  // Points into the map's own string, so it is good only until the key is set again or removed, or
  // the buffer is deleted.
  return it->second.value.c_str();
}

void CVBufferRemoveAttachment(CVBufferRef buffer, const char* key) {
  if (buffer && key)
    buffer->attachments.erase(key);
}

void CVBufferPropagateAttachments(CVBufferRef source, CVBufferRef destination) {
  if (!source || !destination || source == destination)
    return;
  // Merges into the destination: equal keys are overwritten and its other keys stay. The mode is
  // copied with the value, so an entry can propagate onward from there.
  for (const auto& [key, a] : source->attachments) {
    if (a.mode == kCVAttachmentMode_ShouldPropagate)
      destination->attachments[key] = a;
  }
}

CVReturn CVPixelBufferPoolCreate(void*,
                                 const void*,
                                 const CVPixelBufferAttributes* attributes,
                                 CVPixelBufferPoolRef* out) {
  if (!out)
    return kCVReturnInvalidArgument;
  *out = nullptr;
  if (!attributes || attributes->width < 1 || attributes->height < 1 ||
      attributes->width > kMaxSide || attributes->height > kMaxSide)
    return kCVReturnInvalidSize;
  std::vector<PlaneLayout> probe;
  // Support depends on the format alone, so a 1 × 1 layout is enough to test it.
  if (!LayoutFor(attributes->pixel_format_type, 1, 1, &probe))
    return kCVReturnInvalidPixelFormat;
  auto* pool = new __CVPixelBufferPool;
  pool->format = attributes->pixel_format_type;
  pool->width = static_cast<size_t>(attributes->width);
  pool->height = static_cast<size_t>(attributes->height);
  pool->io_surface = attributes->io_surface;
  pool->metal_compatible = attributes->metal_compatible;
  *out = pool;
  return kCVReturnSuccess;
}

CVPixelBufferPoolRef CVPixelBufferPoolRetain(CVPixelBufferPoolRef pool) {
  if (pool)
    pool->refs.fetch_add(1, std::memory_order_relaxed);
  return pool;
}

void CVPixelBufferPoolRelease(CVPixelBufferPoolRef pool) {
  if (!pool || pool->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  {
    // Frees the idle blocks now and closes the state, so buffers still in use free theirs on
    // release. The inner scope unlocks the mutex before the delete, which may destroy it.
    std::lock_guard<std::mutex> hold(pool->state->mutex);
    pool->state->open = false;
    pool->state->free.clear();
  }
  delete pool;
}

CVReturn CVPixelBufferPoolCreatePixelBuffer(void*,
                                            CVPixelBufferPoolRef pool,
                                            CVPixelBufferRef* out) {
  if (!out || !pool)
    return kCVReturnInvalidArgument;
  *out = nullptr;
  std::unique_ptr<Storage> storage;
  {
    std::lock_guard<std::mutex> hold(pool->state->mutex);
    // Blocks in the list all have this pool's format and size, so any of them fits; the one
    // returned last is taken first.
    if (!pool->state->free.empty()) {
      storage = std::move(pool->state->free.back());
      pool->state->free.pop_back();
    }
  }
  if (!storage)
    storage = NewStorage(pool->format, pool->width, pool->height);
  if (!storage)
    return kCVReturnPoolAllocationFailed;
  // Only the block is recycled. The wrapper is new, so it starts with seed 1, no locks and no
  // attachments.
  auto* b = new __CVPixelBuffer;
  b->storage = std::move(storage);
  b->pool = pool->state;
  b->io_surface = pool->io_surface;
  b->metal_compatible = pool->metal_compatible;
  *out = b;
  return kCVReturnSuccess;
}

IOSurfaceRef CVPixelBufferGetIOSurface(CVPixelBufferRef buffer) {
  if (!buffer || !buffer->io_surface)
    return nullptr;
  // The surface is the buffer itself under another type. No reference is added, so it is valid
  // only while the buffer lives, and IOSurfaceGetSeed can cast it back.
  return reinterpret_cast<IOSurfaceRef>(buffer);
}

uint32_t IOSurfaceGetSeed(IOSurfaceRef surface) {
  if (!surface)
    return 0;
  return reinterpret_cast<CVPixelBufferRef>(surface)->seed.load();
}

void CVShimFailNextAllocations(int count) {
  // Replaces any count still left and affects only allocations made on the calling thread.
  t_fail_allocations = count;
}

int64_t CVShimAllocatedBufferCount() {
  return g_allocated.load();
}

}  // namespace zy_shim
