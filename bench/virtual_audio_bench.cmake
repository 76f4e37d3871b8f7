# virtual_audio_bench drives the audio unit wrapper on the virtual audio
# hardware.
target_link_libraries(${name} PRIVATE mav_audio mav_shims)
