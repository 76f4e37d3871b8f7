# video_decode_bench measures the software decoder beside a bare libavcodec
# loop (mav_video brings libavcodec).
target_link_libraries(${name} PRIVATE mav_video)
