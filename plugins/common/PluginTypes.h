/* The plain C values that cross a plug-in boundary, shared by both plug-ins
 * and their hosts: UUIDs, property addresses, reference-counted objects
 * (texts, URLs and whatever else a plug-in hands out by reference) and the
 * fixed-layout audio records that property values are written as.
 *
 * Nothing here is tied to a thread. A reference-counted object may be
 * retained and released from any thread; its release function lives in the
 * object itself, so a host that loaded a plug-in with dlopen can free what
 * the plug-in handed out without linking anything of it. */
#ifndef SORVEN_PLUGIN_TYPES_H
#define SORVEN_PLUGIN_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A four-character code as a number: 'bcls' is 0x62636C73. */
#define SORVEN_FOURCC(a, b, c, d) \
    ((uint32_t)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d)))

/* A UUID as its 16 bytes in text order. */
typedef struct SorvenUUIDBytes {
    uint8_t bytes[16];
} SorvenUUIDBytes;

/* Which property of an object a request is about. */
typedef struct SorvenPropertyAddress {
    uint32_t selector;
    uint32_t scope;
    uint32_t element;
} SorvenPropertyAddress;

typedef struct SorvenRef SorvenRef;

/* What every reference-counted object shares: its kind (a four-character
 * code) and the two functions that keep it alive. `version` grows only by
 * appending members. */
typedef struct SorvenRefClass {
    uint32_t version;
    uint32_t type;
    SorvenRef* (*retain)(SorvenRef* ref);
    void (*release)(SorvenRef* ref);
} SorvenRefClass;

struct SorvenRef {
    const SorvenRefClass* isa;
};

#define SORVEN_REF_TYPE_TEXT SORVEN_FOURCC('t', 'e', 'x', 't')
#define SORVEN_REF_TYPE_URL SORVEN_FOURCC('u', 'r', 'l', ' ')

/* A UTF-8 text (kind 'text') or a URL in its text form (kind 'url '). The
 * bytes are immutable and NUL-terminated; `length` excludes the NUL. */
typedef struct SorvenText {
    SorvenRef base;
    uint32_t length;
    const char* utf8;
} SorvenText;

static inline SorvenRef* SorvenRetain(SorvenRef* ref) { return ref ? ref->isa->retain(ref) : ref; }
static inline void SorvenRelease(SorvenRef* ref) {
    if (ref) ref->isa->release(ref);
}
static inline uint32_t SorvenRefType(const SorvenRef* ref) { return ref ? ref->isa->type : 0; }

/* A range of two 64-bit floats (16 bytes). */
typedef struct AudioValueRange {
    double minimum;
    double maximum;
} AudioValueRange;

/* A linear PCM stream format (40 bytes). */
typedef struct AudioStreamBasicDescription {
    double sampleRate;
    uint32_t formatID;
    uint32_t formatFlags;
    uint32_t bytesPerPacket;
    uint32_t framesPerPacket;
    uint32_t bytesPerFrame;
    uint32_t channelsPerFrame;
    uint32_t bitsPerChannel;
    uint32_t reserved;
} AudioStreamBasicDescription;

/* A stream format with the sample rates it can run at (56 bytes). */
typedef struct AudioStreamRangedDescription {
    AudioStreamBasicDescription format;
    AudioValueRange sampleRateRange;
} AudioStreamRangedDescription;

/* One channel of a layout (20 bytes). */
typedef struct AudioChannelDescription {
    uint32_t label;
    uint32_t flags;
    float coordinates[3];
} AudioChannelDescription;

/* A channel layout: a 12-byte header followed by `numberDescriptions`
 * descriptions, so its size is 12 + 20 x numberDescriptions bytes. */
typedef struct AudioChannelLayout {
    uint32_t tag;
    uint32_t bitmap;
    uint32_t numberDescriptions;
    AudioChannelDescription descriptions[1];
} AudioChannelLayout;

#ifdef __cplusplus
}

static_assert(sizeof(AudioValueRange) == 16);
static_assert(sizeof(AudioStreamBasicDescription) == 40);
static_assert(sizeof(AudioStreamRangedDescription) == 56);
static_assert(sizeof(AudioChannelDescription) == 20);
static_assert(sizeof(SorvenPropertyAddress) == 12);
#endif

#endif /* SORVEN_PLUGIN_TYPES_H */
