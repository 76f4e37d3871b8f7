# What `cmake --install` puts in a prefix for application developers: the
# SDK's shared library, its public headers under include/kora/, a CMake
# package (find_package(KoraSDK) gives Kora::sdk) and kora-sdk.pc.
#
# The public headers live beside the code they declare and name one another
# by their places in this tree; the copies that are installed name one
# another as kora/<file>.h, the only include path an application has.
# kora_stage_public_headers writes those copies into the build tree, where
# the header test compiles each one alone against that folder.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The version every face reports (IKoraWorkstation::getSDKVersion and its C,
# Objective-C and Dart forms), read from where the workstation keeps it so
# that the library's file name and the package never tell another.
function(kora_read_sdk_version out)
  set(source ${PROJECT_SOURCE_DIR}/kora/core/kora_workstation_impl.h)
  file(STRINGS ${source} line
       REGEX "kSdkVersion\\[\\] = \"[0-9]+(\\.[0-9]+)*\"")
  if(NOT line MATCHES "\"([0-9]+(\\.[0-9]+)*)\"")
    message(FATAL_ERROR "no kSdkVersion in ${source}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# kora_stage_public_headers(OUT_DIR VAR source=name ...): copies each source
# header (relative to the tree's root) to OUT_DIR/kora/name, with every
# mention of another listed header's source path turned into kora/<its
# name>; VAR receives the copies' paths. A copy is rewritten only when its
# text changes, so a configure does not rebuild what includes it.
function(kora_stage_public_headers out_dir var)
  set(pairs ${ARGN})
  set(staged)
  foreach(pair ${pairs})
    string(REPLACE "=" ";" parts ${pair})
    list(GET parts 0 source)
    list(GET parts 1 name)
    set(path ${PROJECT_SOURCE_DIR}/${source})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    file(READ ${path} text)
    foreach(other ${pairs})
      string(REPLACE "=" ";" other_parts ${other})
      list(GET other_parts 0 other_source)
      list(GET other_parts 1 other_name)
      string(REPLACE "${other_source}" "kora/${other_name}" text "${text}")
    endforeach()
    set(copy ${out_dir}/kora/${name})
    file(WRITE ${copy}.new "${text}")
    configure_file(${copy}.new ${copy} COPYONLY)
    file(REMOVE ${copy}.new)
    list(APPEND staged ${copy})
  endforeach()
  set(${var} ${staged} PARENT_SCOPE)
endfunction()
