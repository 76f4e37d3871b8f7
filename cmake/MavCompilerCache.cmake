# Compiles through ccache when it is installed, so that a second build of the
# same sources (another build type's shared files, a fresh clone of the same
# commit) takes its objects from the cache. Paths are hashed relative to the
# source folder, so clones in other places share one cache; the cache itself
# lives where ccache keeps it (outside the clone). MAV_USE_CCACHE=OFF, or a
# launcher given on the command line, turns this off.
option(MAV_USE_CCACHE "Compile through ccache when it is installed" ON)
if(MAV_USE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(MAV_CCACHE_PROGRAM ccache)
  if(MAV_CCACHE_PROGRAM)
    set(launcher ${CMAKE_COMMAND} -E env
        CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
        ${MAV_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
    message(STATUS "Compiling through ${MAV_CCACHE_PROGRAM}")
  endif()
endif()
