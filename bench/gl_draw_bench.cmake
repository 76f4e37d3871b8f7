# gl_draw_bench draws NV12 frames with the GL base on Mesa's OpenGL ES
# (EGL surfaceless), beside a bare EGL/GLES loop doing the same work.
target_link_libraries(${name} PRIVATE mav_video mavel_base)
