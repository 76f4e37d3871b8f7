# flv_demux_bench drives the live player's FLV demuxer.
target_link_libraries(${name} PRIVATE mavel_live)
# BM_FLVDeliverBuffer counts the bytes memcpy and memmove move: every call
# of the binary goes through its wrappers.
target_link_options(${name} PRIVATE -Wl,--wrap=memcpy -Wl,--wrap=memmove)
