// The sending side's compositor: the camera picture, optionally with its
// background blurred by depth (CinematicBlur), focused on the depth under
// the first face. Without blur and at the output size the picture passes
// through untouched, with no GPU work.
//
// Its maker hands it the clock and the pipeline states it draws with.
// Frames run on the shared compositing queue; completion on the GPU thread after the
// output planes were read back. The depth and face queues are thread-safe;
// `updateWithSettings` may be called from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kit/compositing/PixelBufferBackedTexture.h"
#include "kit/compositing/VideoPipeline.h"
#include "kit/compositing/pipelines/CinematicBlur.h"
#include "kit/compositing/vision/FaceObservation.h"
#include "kit/core/FixedSizeExpiringQueue.h"
#include "kit/media/PixelBuffer.h"
#include "kit/messages/ClientVideoPipelineSettings.h"
#include "kit/platform/Check.h"

namespace sorven {

class PipelineStateLibrary;

// One depth or disparity map of the camera ('fdep', 'fdis', 'hdep', 'hdis');
// compared by identity.
struct DepthData {
    PixelBuffer depthDataMap;
};
using DepthDataPtr = std::shared_ptr<const DepthData>;

class ClientVideoPipeline final : public VideoPipeline, public std::enable_shared_from_this<ClientVideoPipeline> {
public:
    using Completion = std::function<void(std::optional<SampleBuffer>)>;
    using DepthTextures = std::vector<std::pair<DepthDataPtr, PixelBufferBackedTexture>>;

    // `clock` stamps the queue entries.
    static std::shared_ptr<ClientVideoPipeline> make(const Clock& clock, PipelineStateLibrary& library);

    // The texture format of a depth map's pixel format, and whether it holds
    // disparity (inverted depth).
    static gpu::TextureFormat depthTextureFormat(PixelFormat format);
    static bool isInvertedDepth(PixelFormat format);

    FixedSizeExpiringQueue<DepthDataPtr> depthDataQueue;
    FixedSizeExpiringQueue<FaceObservations> faceObservationsQueue;

    bool cinematicBlurIsEnabled() const { return cinematicBlurIsEnabled_.load(); }
    // A value in `enableCinematicBlur` replaces the flag; none keeps it.
    void updateWithSettings(const ClientVideoPipelineSettings& settings);

    // Composes on the compositing queue and returns at once; `completion`
    // is called exactly once.
    void render(SampleBuffer sampleBuffer, Completion completion = nullptr);

    // One texture per unexpired depth object, oldest first, each made once.
    void updateDepthDataTextures() SORVEN_RUN_ON(pipelineQueue());
    // On the compositing queue.
    const DepthTextures& depthDataTextures() const {
        SORVEN_DCHECK_RUN_ON(pipelineQueue());
        return depthDataTextures_;
    }
    CinematicBlur& cinematicBlur() {
        SORVEN_DCHECK_RUN_ON(pipelineQueue());
        return cinematicBlur_;
    }
    // The focus distance of a frame: the depth under the first unexpired
    // face plus 0.25 (read from `map`), none without a face.
    std::optional<float> focusDistance(const PixelBuffer& map) const;

private:
    struct Passkey {};

public:
    ClientVideoPipeline(Passkey, const Clock& clock, PipelineStateLibrary& library);

private:
    struct Frame;

    void renderFrame(SampleBuffer input, Completion completion);
    static void completeFrame(const std::weak_ptr<ClientVideoPipeline>& weak, Frame& frame, gpu::CommandBuffer& buffer);

    PipelineStateLibrary& library_;
    std::atomic<bool> cinematicBlurIsEnabled_{false};
    DepthTextures depthDataTextures_ SORVEN_GUARDED_BY(pipelineQueue());
    CinematicBlur cinematicBlur_ SORVEN_GUARDED_BY(pipelineQueue());
};

}  // namespace sorven
