# vod_track_bench runs the on-demand track beside a bare SoundTouch loop.
target_link_libraries(${name} PRIVATE mavel_vexa_media mav_audio)
