# audio_engine_bench measures the local audio stream's send step beside
# the bare resampler and mixing of the same data, and a remote track pull.
target_link_libraries(${name} PRIVATE mav_audio mav_common_audio)
