// Published values, subjects, frame streams, type-erased publishers and their operators: the
// process's stand-in for Combine. Include this one header to use any of them.
#pragma once

#include "kit/platform/Cancellable.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/CombineLatest.h"
#include "kit/platform/reactive/CurrentValueSubject.h"
#include "kit/platform/reactive/FrameStream.h"
#include "kit/platform/reactive/LatestFrame.h"
#include "kit/platform/reactive/LatestFrameStream.h"
#include "kit/platform/reactive/Merge.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "kit/platform/reactive/Published.h"
