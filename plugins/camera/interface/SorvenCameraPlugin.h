/* The camera plug-in's C interface: what a host that loads
 * libsorven-camera.so with dlopen sees. The library exports one symbol,
 * `sorvenPluginMain`; everything else is reached through the table it
 * returns. Shared values (UUIDs, property addresses, texts, the reference
 * header every handed-out object starts with) are in
 * plugins/common/PluginTypes.h.
 *
 * The plug-in creates and publishes its objects through the host's services
 * table (object numbers are the host's to assign). What it hands out (texts,
 * format descriptions, arrays, the stream clock, the buffer queue and the
 * sample buffers in it) are reference-counted C objects: the host releases
 * each with SorvenRelease and links nothing of the plug-in to do so.
 *
 * Threads: the host may call the table from any of its threads. The plug-in
 * does its own work on a thread of its own (its main queue) and one receive
 * queue per running stream; the queue-altered callback runs on the main
 * queue and must return quickly.
 *
 * Results: 0 on success, or a four-character code: '!obj' for an unknown
 * object, an object of the wrong kind or a missing pointer, 'nope' for an
 * operation the plug-in does not support, '!siz' for a buffer smaller than
 * the value; a failed host service's status is returned unchanged. */
#ifndef SORVEN_CAMERA_PLUGIN_H
#define SORVEN_CAMERA_PLUGIN_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "plugins/common/PluginTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SORVEN_CAMERA_PLUGIN_INTERFACE_VERSION 1u
#define SORVEN_CAMERA_HOST_SERVICES_VERSION 1u

#define SORVEN_CAMERA_ERROR_BAD_OBJECT SORVEN_FOURCC('!', 'o', 'b', 'j')
#define SORVEN_CAMERA_ERROR_ILLEGAL_OPERATION SORVEN_FOURCC('n', 'o', 'p', 'e')
#define SORVEN_CAMERA_ERROR_BAD_SIZE SORVEN_FOURCC('!', 's', 'i', 'z')

/* The object every device is owned by, and the classes the plug-in creates. */
#define SORVEN_CAMERA_SYSTEM_OBJECT 1u
#define SORVEN_CAMERA_CLASS_DEVICE SORVEN_FOURCC('a', 'd', 'e', 'v')
#define SORVEN_CAMERA_CLASS_STREAM SORVEN_FOURCC('a', 's', 't', 'r')

/* Kinds of the reference-counted objects the plug-in hands out. */
#define SORVEN_REF_TYPE_FORMAT_DESCRIPTION SORVEN_FOURCC('f', 'm', 't', 'd')
#define SORVEN_REF_TYPE_ARRAY SORVEN_FOURCC('a', 'r', 'r', 'y')
#define SORVEN_REF_TYPE_CLOCK SORVEN_FOURCC('c', 'l', 'o', 'k')
#define SORVEN_REF_TYPE_BUFFER_QUEUE SORVEN_FOURCC('q', 'u', 'e', 'u')
#define SORVEN_REF_TYPE_SAMPLE_BUFFER SORVEN_FOURCC('s', 'b', 'u', 'f')

/* A time as a value in a timescale (value / timescale seconds). */
typedef struct SorvenCameraTime {
    int64_t value;
    int32_t timescale;
} SorvenCameraTime;

/* A video format: a pixel format code ('420f' full-range NV12, 'BGRA') and
 * the picture size. Immutable. */
typedef struct SorvenCameraFormatDescription {
    SorvenRef base;
    uint32_t pixelFormat;
    int32_t width;
    int32_t height;
} SorvenCameraFormatDescription;

/* An immutable list of objects; the array holds one reference to each. */
typedef struct SorvenCameraArray {
    SorvenRef base;
    uint32_t count;
    SorvenRef* const* items;
} SorvenCameraArray;

/* The stream clock: the plug-in posts one timing event per buffer (the
 * buffer's presentation time and the host time, CLOCK_MONOTONIC in
 * nanoseconds, when it was queued). `CopyLastEvent` returns false while
 * none was posted. */
typedef struct SorvenCameraClock SorvenCameraClock;
struct SorvenCameraClock {
    SorvenRef base;
    const SorvenText* name;
    bool (*CopyLastEvent)(const SorvenCameraClock* clock, SorvenCameraTime* outEventTime, uint64_t* outHostTime);
};

/* One picture with its timing. The planes stay valid while the host holds
 * the buffer. '420f' has two planes (Y, then interleaved CbCr at half
 * height), 'BGRA' one. */
typedef struct SorvenCameraPlane {
    const uint8_t* baseAddress;
    size_t bytesPerRow;
    int32_t width;
    int32_t height;
} SorvenCameraPlane;

typedef struct SorvenCameraSampleBuffer {
    SorvenRef base;
    const SorvenCameraFormatDescription* formatDescription;
    SorvenCameraTime duration;
    SorvenCameraTime presentationTime;
    SorvenCameraTime decodeTime;
    uint64_t sequenceNumber;
    uint32_t discontinuityFlags;
    uint32_t planeCount;
    SorvenCameraPlane planes[3];
} SorvenCameraSampleBuffer;

/* The stream's buffer queue (first in, first out, bounded). `Dequeue`
 * hands the oldest buffer over to the caller (who releases it) or returns
 * null when the queue is empty. Every member may be called from any thread. */
typedef struct SorvenCameraBufferQueue SorvenCameraBufferQueue;
struct SorvenCameraBufferQueue {
    SorvenRef base;
    uint32_t capacity;
    uint32_t (*Count)(const SorvenCameraBufferQueue* queue);
    SorvenCameraSampleBuffer* (*Dequeue)(SorvenCameraBufferQueue* queue);
};

typedef struct SorvenCameraPluginInterface SorvenCameraPluginInterface;
/* What the factory returns: a pointer to the plug-in's pointer to its table. */
typedef const SorvenCameraPluginInterface* const* SorvenCameraPluginRef;

typedef struct SorvenCameraHostServices SorvenCameraHostServices;
typedef const SorvenCameraHostServices* SorvenCameraHostRef;

/* What the plug-in calls back. The host fills one of these and keeps it
 * alive for as long as the plug-in is loaded. */
struct SorvenCameraHostServices {
    uint32_t version;
    /* A new object of `classID` owned by `owner`; its number goes to
     * `outObjectID`. */
    int32_t (*ObjectCreate)(SorvenCameraHostRef host, SorvenCameraPluginRef plugin, uint32_t owner, uint32_t classID,
                            uint32_t* outObjectID);
    /* Objects of `owner` that appeared or went away. */
    int32_t (*ObjectsPublishedAndDied)(SorvenCameraHostRef host, SorvenCameraPluginRef plugin, uint32_t owner,
                                       uint32_t publishedCount, const uint32_t* published, uint32_t deadCount,
                                       const uint32_t* dead);
    /* The name of the program that consumes the stream, as a new text the
     * plug-in releases; null (or a null entry) means the host's own name.
     * Asked on every start. */
    SorvenText* (*CopyClientProcessName)(SorvenCameraHostRef host);
};

/* Called on the plug-in's main queue after each buffer is queued. */
typedef void (*SorvenCameraQueueAlteredProc)(uint32_t streamObjectID, SorvenCameraSampleBuffer* buffer, void* refCon);

/* The plug-in's table. `version` tells how many entries follow; entries are
 * only ever appended. Every entry takes the reference the factory returned. */
struct SorvenCameraPluginInterface {
    uint32_t version;
    void* _reserved;
    int32_t (*QueryInterface)(void* plugin, SorvenUUIDBytes interfaceID, void** outInterface);
    uint32_t (*AddRef)(void* plugin);
    uint32_t (*Release)(void* plugin);
    int32_t (*Initialize)(SorvenCameraPluginRef plugin);
    /* Creates and publishes the device and its stream through `host`;
     * `objectID` is the plug-in object's own number. */
    int32_t (*InitializeWithObjectID)(SorvenCameraPluginRef plugin, SorvenCameraHostRef host, uint32_t objectID);
    int32_t (*Teardown)(SorvenCameraPluginRef plugin);
    void (*ObjectShow)(SorvenCameraPluginRef plugin, uint32_t objectID);
    bool (*ObjectHasProperty)(SorvenCameraPluginRef plugin, uint32_t objectID, const SorvenPropertyAddress* address);
    int32_t (*ObjectIsPropertySettable)(SorvenCameraPluginRef plugin, uint32_t objectID,
                                        const SorvenPropertyAddress* address, bool* outIsSettable);
    int32_t (*ObjectGetPropertyDataSize)(SorvenCameraPluginRef plugin, uint32_t objectID,
                                         const SorvenPropertyAddress* address, uint32_t qualifierDataSize,
                                         const void* qualifierData, uint32_t* outDataSize);
    int32_t (*ObjectGetPropertyData)(SorvenCameraPluginRef plugin, uint32_t objectID,
                                     const SorvenPropertyAddress* address, uint32_t qualifierDataSize,
                                     const void* qualifierData, uint32_t dataSize, uint32_t* outDataUsed,
                                     void* outData);
    int32_t (*ObjectSetPropertyData)(SorvenCameraPluginRef plugin, uint32_t objectID,
                                     const SorvenPropertyAddress* address, uint32_t qualifierDataSize,
                                     const void* qualifierData, uint32_t dataSize, const void* data);
    int32_t (*DeviceSuspend)(SorvenCameraPluginRef plugin, uint32_t deviceID);
    int32_t (*DeviceResume)(SorvenCameraPluginRef plugin, uint32_t deviceID);
    int32_t (*DeviceStartStream)(SorvenCameraPluginRef plugin, uint32_t deviceID, uint32_t streamID);
    int32_t (*DeviceStopStream)(SorvenCameraPluginRef plugin, uint32_t deviceID, uint32_t streamID);
    int32_t (*DeviceProcessAVCCommand)(SorvenCameraPluginRef plugin, uint32_t deviceID, void* command);
    int32_t (*DeviceProcessRS422Command)(SorvenCameraPluginRef plugin, uint32_t deviceID, void* command);
    /* Hands out the stream's queue, retained for the caller, and stores the
     * callback (null: no more callbacks). */
    int32_t (*StreamCopyBufferQueue)(SorvenCameraPluginRef plugin, uint32_t streamID,
                                     SorvenCameraQueueAlteredProc queueAlteredProc, void* queueAlteredRefCon,
                                     SorvenCameraBufferQueue** outQueue);
    int32_t (*StreamDeckPlay)(SorvenCameraPluginRef plugin, uint32_t streamID);
    int32_t (*StreamDeckStop)(SorvenCameraPluginRef plugin, uint32_t streamID);
    int32_t (*StreamDeckJog)(SorvenCameraPluginRef plugin, uint32_t streamID, int32_t speed);
    int32_t (*StreamDeckCueTo)(SorvenCameraPluginRef plugin, uint32_t streamID, double frameNumber, bool playOnCue);
};

/* The factory: the plug-in's reference for any request. Neither argument
 * is examined. */
typedef SorvenCameraPluginRef (*SorvenCameraPluginMainFunction)(void* allocator, const SorvenUUIDBytes* requestedType);
SorvenCameraPluginRef sorvenPluginMain(void* allocator, const SorvenUUIDBytes* requestedType);

#ifdef __cplusplus
}
#endif

#endif /* SORVEN_CAMERA_PLUGIN_H */
