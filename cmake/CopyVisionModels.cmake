# cmake -DSOURCE=dir -DDESTINATION=dir -P CopyVisionModels.cmake: copies the
# prepared vision models that exist, newer ones only.
foreach(name face_detection_back_256x256.onnx selfie_segmentation_landscape.onnx
             selfie_segmentation_landscape.tflite)
  if(EXISTS ${SOURCE}/${name})
    file(COPY ${SOURCE}/${name} DESTINATION ${DESTINATION})
  else()
    message(STATUS "vision model missing: ${SOURCE}/${name} (run scripts/fetch-models)")
  endif()
endforeach()
