# The whole live player, its audio on the virtual audio hardware.
target_link_libraries(live_first_frame_bench PRIVATE mavel_live mav_shims
                      mav_audio)
