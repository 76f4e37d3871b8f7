# video_producer_bench runs the video producer with the software encoder
# beside the bare encoder; ffmpeg makes the clip when installed.
target_link_libraries(${name} PRIVATE mav_video mav_codec)
