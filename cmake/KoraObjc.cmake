# The Objective-C face of the workstation (platform/objc/) is Objective-C++
# compiled by clang on GNUstep base with GCC's Objective-C runtime, manual
# reference counting; the rest of the tree stays with the C++ compiler,
# whose driver also links the Objective-C objects (and so brings its own
# sanitizer runtimes). KORA_BUILD_OBJC is on when all of it is found;
# without it the target is skipped with a message.

find_program(KORA_OBJCXX_COMPILER NAMES clang++ clang++-14)
find_path(KORA_GNUSTEP_INCLUDE_DIR Foundation/Foundation.h
          PATHS /usr/include/GNUstep /usr/local/include/GNUstep
          NO_DEFAULT_PATH)
find_library(KORA_GNUSTEP_BASE_LIBRARY gnustep-base)
find_library(KORA_BLOCKS_RUNTIME_LIBRARY BlocksRuntime)
find_path(KORA_BLOCK_INCLUDE_DIR Block.h)
# GCC's runtime: its objc/objc.h lives in the compiler's own include
# directory, its libobjc.so beside the compiler's libraries.
execute_process(COMMAND gcc -print-file-name=include
                OUTPUT_VARIABLE KORA_GCC_INCLUDE_DIR
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND gcc -print-file-name=libobjc.so
                OUTPUT_VARIABLE KORA_OBJC_RUNTIME_LIBRARY
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

set(kora_objc_found OFF)
if(KORA_OBJCXX_COMPILER AND KORA_GNUSTEP_INCLUDE_DIR AND
   KORA_GNUSTEP_BASE_LIBRARY AND KORA_BLOCKS_RUNTIME_LIBRARY AND
   KORA_BLOCK_INCLUDE_DIR AND EXISTS "${KORA_GCC_INCLUDE_DIR}/objc/objc.h"
   AND IS_ABSOLUTE "${KORA_OBJC_RUNTIME_LIBRARY}" AND
   EXISTS "${KORA_OBJC_RUNTIME_LIBRARY}")
  set(kora_objc_found ON)
endif()
option(KORA_BUILD_OBJC "Build the Objective-C face (clang, GNUstep base)"
       ${kora_objc_found})

if(KORA_BUILD_OBJC AND NOT kora_objc_found)
  message(WARNING "KORA_BUILD_OBJC is on, but clang++, GNUstep base, the "
          "blocks runtime or GCC's Objective-C runtime is missing: "
          "kora_objc is skipped")
  set(KORA_BUILD_OBJC OFF CACHE BOOL "" FORCE)
elseif(NOT KORA_BUILD_OBJC)
  message(STATUS "kora_objc skipped: clang++, GNUstep base "
          "(libgnustep-base-dev), the blocks runtime (libblocksruntime-dev) "
          "or GCC's Objective-C runtime not found")
endif()

if(KORA_BUILD_OBJC)
  set(CMAKE_OBJCXX_COMPILER ${KORA_OBJCXX_COMPILER})
  enable_language(OBJCXX)
  set(CMAKE_OBJCXX_STANDARD 20)
  set(CMAKE_OBJCXX_STANDARD_REQUIRED ON)
  set(CMAKE_OBJCXX_EXTENSIONS OFF)
  # The same optimisation and debug flags as the C++ code of the build type.
  foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
    set(CMAKE_OBJCXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
  endforeach()
  message(STATUS "kora_objc: Objective-C++ by ${KORA_OBJCXX_COMPILER} on "
          "GNUstep base")
endif()

# kora_objc_target_defaults(target): the Objective-C face's flags on one
# target. The project's warning list is the C++ compiler's; clang gets its
# own.
function(kora_objc_target_defaults target)
  set(flags -fobjc-runtime=gcc -fblocks
      -fconstant-string-class=NSConstantString -fobjc-exceptions
      -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
  if(MAV_WERROR)
    list(APPEND flags -Werror)
  endif()
  target_compile_options(${target} PRIVATE
                         $<$<COMPILE_LANGUAGE:OBJCXX>:${flags}>)
  target_compile_definitions(${target} PRIVATE GNUSTEP
                             GNUSTEP_BASE_LIBRARY=1 GNU_RUNTIME=1)
  # Our blocks_runtime.h first; GCC's include directory last, for objc/.
  target_include_directories(${target} PRIVATE
                             ${PROJECT_SOURCE_DIR}/shims/objc)
  target_include_directories(${target} SYSTEM PRIVATE
                             ${KORA_GNUSTEP_INCLUDE_DIR}
                             ${KORA_BLOCK_INCLUDE_DIR})
  target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:OBJCXX>:-idirafter${KORA_GCC_INCLUDE_DIR}>)
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()
