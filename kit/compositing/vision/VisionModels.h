// Where the learned models of the vision analysis are found, and reading
// them. The models are prepared once at set-up (scripts/fetch-models) and
// shipped beside the binaries in share/sorven/models; nothing is downloaded
// at run time. Any thread.
#pragma once

#include <opencv2/dnn.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace sorven::vision {

// The models folder: $SORVEN_VISION_MODELS when set (whether or not it
// exists), else the first that exists of share/sorven/models beside the
// running binary, the installed one and the set-up cache ($XDG_CACHE_HOME or
// ~/.cache, then sorven/models).
std::filesystem::path modelsDirectory();

inline constexpr const char* faceModelFile = "face_detection_back_256x256.onnx";
inline constexpr const char* personSegmentationModelFile = "selfie_segmentation_landscape.onnx";

// A network read from an ONNX file. The file's bytes are read once per
// process and kept (at most a few megabytes), so each caller gets its own
// network without touching the disk again. Nothing, with the reason in
// `error`, when the file is missing, too large or not a readable model.
std::optional<cv::dnn::Net> readOnnxModel(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace sorven::vision
