/*
 * Builds and reads the C objects exchanged with the host. A make function allocates a C++ object
 * around the C struct, `make` sets its class pointer, and the single starting reference passes to
 * the returned `RefPtr`. The `as…` functions go the other way, checking the type tag before a
 * reference is treated as a given struct. Sample buffers travel from `makeSampleBuffer` through
 * `enqueue` to the host's `Dequeue` call, one reference moving along with them. The clock and the
 * queue change after creation and guard that state with their own mutex; the other kinds are
 * filled in before they are handed out.
 */
#include "plugins/camera/CameraValues.h"

#include <atomic>
#include <deque>
#include <string>

#include "kit/platform/Mutex.h"

namespace sorven::camera {

using plugin::RefPtr;

namespace {

// Every object here is a C struct (its `SorvenRef` first) as the first
// member of a C++ object without virtual members, so the reference's address
// is the object's; `Derived` is what release deletes.
template <class C, class Derived>
struct Object {
    // Must stay the first member, with its `SorvenRef` first inside it: `of` turns a reference
    // into the object by reinterpreting the address, without any offset.
    C c{};
    std::atomic<std::uint32_t> references{1};

    static SorvenRef* retain(SorvenRef* ref) {
        // Relaxed order is enough because the caller already holds a reference, so the object
        // cannot go away meanwhile.
        of(ref)->references.fetch_add(1, std::memory_order_relaxed);
        return ref;
    }
    static void release(SorvenRef* ref) {
        auto* object = of(ref);
        // `fetch_sub` returns the count before the decrement, so 1 means this was the last
        // reference. The acquire-release order makes writes by threads that released earlier
        // visible before the delete.
        if (object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
    }
    static Derived* of(SorvenRef* ref) { return reinterpret_cast<Derived*>(ref); }
    static Derived* of(const SorvenRef* ref) { return of(const_cast<SorvenRef*>(ref)); }
};

// One constant table for each kind, shared by its objects. `Derived` has to be the real object
// type, since `release` deletes through it.
template <class Derived, std::uint32_t Type>
constexpr SorvenRefClass refClass{1, Type, &Derived::retain, &Derived::release};

struct FormatObject : Object<SorvenCameraFormatDescription, FormatObject> {};

// `items` owns the references, while `raw` repeats them as the contiguous plain pointers that the
// C struct exposes. Both live as long as the array object.
struct ArrayObject : Object<SorvenCameraArray, ArrayObject> {
    std::vector<RefPtr> items;
    std::vector<SorvenRef*> raw;
};

struct ClockObject : Object<SorvenCameraClock, ClockObject> {
    RefPtr name;
    mutable Mutex mutex;
    // Empty until the first `postTimingEvent`. The two times are stored as a pair so that a reader
    // cannot combine values of different events.
    std::optional<std::pair<SorvenCameraTime, std::uint64_t>> lastEvent SORVEN_GUARDED_BY(mutex);

    // Returns false, leaving the outputs untouched, for a null clock or one without an event yet.
    // Either output pointer may be null if the caller wants only the other time.
    static bool copyLastEvent(const SorvenCameraClock* clock, SorvenCameraTime* outEventTime,
                              std::uint64_t* outHostTime) {
        if (!clock) return false;
        const auto* self = of(&clock->base);
        MutexLock lock(self->mutex);
        if (!self->lastEvent) return false;
        if (outEventTime) *outEventTime = self->lastEvent->first;
        if (outHostTime) *outHostTime = self->lastEvent->second;
        return true;
    }
};

struct QueueObject : Object<SorvenCameraBufferQueue, QueueObject> {
    mutable Mutex mutex;
    std::deque<RefPtr> buffers SORVEN_GUARDED_BY(mutex);

    static QueueObject* self(const SorvenCameraBufferQueue* queue) { return of(&queue->base); }
    static std::uint32_t count(const SorvenCameraBufferQueue* queue) {
        if (!queue) return 0;
        auto* object = self(queue);
        MutexLock lock(object->mutex);
        return static_cast<std::uint32_t>(object->buffers.size());
    }
    // Hands the oldest buffer to the caller along with the queue's reference to it, so the caller
    // has to release it. A null or empty queue gives null.
    static SorvenCameraSampleBuffer* dequeue(SorvenCameraBufferQueue* queue) {
        if (!queue) return nullptr;
        auto* object = self(queue);
        RefPtr front;
        {
            MutexLock lock(object->mutex);
            if (object->buffers.empty()) return nullptr;
            front = std::move(object->buffers.front());
            object->buffers.pop_front();
        }
        // Gives up ownership without dropping the count; otherwise `front` would release the
        // buffer on return.
        return reinterpret_cast<SorvenCameraSampleBuffer*>(front.release());
    }
};

// Members are destroyed in reverse order, so `mapping` ends before the `picture` it maps. Keep it
// declared after `picture`.
struct SampleObject : Object<SorvenCameraSampleBuffer, SampleObject> {
    RefPtr format;
    PixelBuffer picture;
    PixelBuffer::Lock mapping;

    SampleObject(PixelBuffer p, PixelBuffer::Lock l) : picture(std::move(p)), mapping(std::move(l)) {}
};

// Sets the class pointer that retain, release and the type check depend on, so each new object has
// to pass through here before its reference is used.
template <std::uint32_t Type, class T>
T* make(T* object) {
    object->c.base.isa = &refClass<T, Type>;
    return object;
}

template <std::uint32_t Type, class C>
C* cast(SorvenRef* ref) {
    return SorvenRefType(ref) == Type ? reinterpret_cast<C*>(ref) : nullptr;
}

}  // namespace

RefPtr makeFormatDescription(std::uint32_t pixelFormat, std::int32_t width, std::int32_t height) {
    auto* object = make<SORVEN_REF_TYPE_FORMAT_DESCRIPTION>(new FormatObject);
    object->c.pixelFormat = pixelFormat;
    object->c.width = width;
    object->c.height = height;
    return RefPtr::adopt(&object->c.base);
}

RefPtr makeFormatDescription(const PixelBuffer& picture) {
    return makeFormatDescription(picture.pixelFormatType(), picture.width(), picture.height());
}

RefPtr makeArray(const std::vector<RefPtr>& items) {
    auto* object = make<SORVEN_REF_TYPE_ARRAY>(new ArrayObject);
    object->items = items;
    // All pointers are added before `data()` is taken below, since a growing vector may move its
    // storage. `raw` must not change afterwards, or `c.items` would dangle.
    for (const auto& item : object->items) object->raw.push_back(item.get());
    object->c.count = static_cast<std::uint32_t>(object->raw.size());
    object->c.items = object->raw.data();
    return RefPtr::adopt(&object->c.base);
}

RefPtr makeClock(std::string_view name) {
    auto* object = make<SORVEN_REF_TYPE_CLOCK>(new ClockObject);
    object->name = RefPtr::adopt(plugin::makeText(name));
    // A borrowed pointer: the `name` member holds the reference that keeps the text alive as long
    // as the clock.
    object->c.name = reinterpret_cast<const SorvenText*>(object->name.get());
    object->c.CopyLastEvent = &ClockObject::copyLastEvent;
    return RefPtr::adopt(&object->c.base);
}

// Replaces the previous event, so the clock keeps only the latest one and no history. A reference
// that is not a clock is ignored.
void postTimingEvent(SorvenRef* clock, SorvenCameraTime eventTime, std::uint64_t hostTime) {
    auto* c = asClock(clock);
    if (!c) return;
    auto* object = ClockObject::of(&c->base);
    MutexLock lock(object->mutex);
    object->lastEvent = std::pair{eventTime, hostTime};
}

RefPtr makeBufferQueue(std::uint32_t capacity) {
    auto* object = make<SORVEN_REF_TYPE_BUFFER_QUEUE>(new QueueObject);
    object->c.capacity = capacity;
    object->c.Count = &QueueObject::count;
    object->c.Dequeue = &QueueObject::dequeue;
    return RefPtr::adopt(&object->c.base);
}

// Adopts the reference without retaining it, and only after every check has passed, so a refused
// buffer still belongs to the caller.
bool enqueue(SorvenRef* queue, SorvenRef* sampleBuffer) {
    auto* q = asBufferQueue(queue);
    if (!q || !asSampleBuffer(sampleBuffer)) return false;
    auto* object = QueueObject::self(q);
    MutexLock lock(object->mutex);
    // Checked under the same lock as the insertion, so concurrent callers cannot exceed the
    // capacity together. With a capacity of 2, the third buffer is refused until one is dequeued
    // or the queue is reset.
    if (object->buffers.size() >= q->capacity) return false;
    object->buffers.push_back(RefPtr::adopt(sampleBuffer));
    return true;
}

void reset(SorvenRef* queue) {
    auto* q = asBufferQueue(queue);
    if (!q) return;
    auto* object = QueueObject::self(q);
    // The swap keeps the lock short: dropping the last reference to a sample also ends its mapping
    // and frees its hold on the picture, which would otherwise hold up `count` and `dequeue`.
    // Buffers already dequeued are not affected.
    std::deque<RefPtr> dropped;
    {
        MutexLock lock(object->mutex);
        dropped.swap(object->buffers);
    }
    // Released here, outside the lock.
}

std::optional<RefPtr> makeSampleBuffer(const PixelBuffer& picture, const RefPtr& formatDescription,
                                       const SampleTiming& timing, std::uint64_t sequenceNumber,
                                       std::uint32_t discontinuityFlags) {
    const auto* format = asFormatDescription(formatDescription.get());
    if (!format || picture.planeCount() == 0 || picture.planeCount() > 3) return std::nullopt;
    // The mapping has to exist before the plane addresses are read. On the early return below it
    // ends with this scope.
    auto mapping = picture.lock(true);
    for (std::size_t plane = 0; plane < picture.planeCount(); ++plane)
        if (!picture.baseAddress(plane)) return std::nullopt;
    // Moving the mapping into the object keeps the plane addresses stored below valid until the
    // sample is deleted.
    auto* object = make<SORVEN_REF_TYPE_SAMPLE_BUFFER>(new SampleObject(picture, std::move(mapping)));
    // This reference backs the plain `formatDescription` pointer in the C struct.
    object->format = formatDescription;
    auto& c = object->c;
    c.formatDescription = format;
    c.duration = timing.duration;
    c.presentationTime = timing.presentationTime;
    c.decodeTime = timing.decodeTime;
    c.sequenceNumber = sequenceNumber;
    c.discontinuityFlags = discontinuityFlags;
    c.planeCount = static_cast<std::uint32_t>(picture.planeCount());
    // Entries past `planeCount` keep the zeros of the struct's initialisation; a two-plane picture
    // fills entries 0 and 1 and leaves entry 2 empty.
    for (std::size_t plane = 0; plane < picture.planeCount(); ++plane)
        c.planes[plane] = {picture.baseAddress(plane), picture.bytesPerRow(plane), picture.planeWidth(plane),
                           picture.planeHeight(plane)};
    return RefPtr::adopt(&c.base);
}

const SorvenCameraFormatDescription* asFormatDescription(const SorvenRef* ref) {
    // The cast away from const only lets the shared template take the reference; the result is
    // const again.
    return cast<SORVEN_REF_TYPE_FORMAT_DESCRIPTION, const SorvenCameraFormatDescription>(const_cast<SorvenRef*>(ref));
}
const SorvenCameraArray* asArray(const SorvenRef* ref) {
    return cast<SORVEN_REF_TYPE_ARRAY, const SorvenCameraArray>(const_cast<SorvenRef*>(ref));
}
SorvenCameraClock* asClock(SorvenRef* ref) { return cast<SORVEN_REF_TYPE_CLOCK, SorvenCameraClock>(ref); }
SorvenCameraBufferQueue* asBufferQueue(SorvenRef* ref) {
    return cast<SORVEN_REF_TYPE_BUFFER_QUEUE, SorvenCameraBufferQueue>(ref);
}
SorvenCameraSampleBuffer* asSampleBuffer(SorvenRef* ref) {
    return cast<SORVEN_REF_TYPE_SAMPLE_BUFFER, SorvenCameraSampleBuffer>(ref);
}

}  // namespace sorven::camera
