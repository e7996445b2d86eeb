# Which C library the jx binary is linked against.
#
#   -DJX_LIBC=auto   (default) musl when Debian's musl-tools is installed and the binary is static
#                    and not instrumented; glibc otherwise
#   -DJX_LIBC=musl   statically against musl; an error when musl is not found
#   -DJX_LIBC=glibc  against glibc (statically when JX_STATIC is on)
#
# A lookup is nothing but start-up, and musl's static start-up is the cheaper one. jx calls no
# libstdc++ runtime code (no exceptions, RTTI or streams), so only the C library changes: the
# compiler's own libstdc++ headers are used with musl's C headers in place of glibc's, and the
# link takes musl's start files and libc.a. The unit tests, the fuzz targets and the benchmarks'
# drivers stay on glibc (GoogleTest and libvterm are glibc libraries); the jx sources are compiled
# a second time for the musl binary. A musl build also builds `jx-glibc`, the same code linked
# statically against glibc, so that the end-to-end suite and the benchmarks can compare the two.

set(JX_LIBC auto CACHE STRING "C library of the jx binary: auto, musl or glibc")
set_property(CACHE JX_LIBC PROPERTY STRINGS auto musl glibc)

# Debian keeps musl under its multiarch triple with "gnu" read as "musl": x86_64-linux-musl,
# aarch64-linux-musl, arm-linux-musleabihf.
set(jx_musl_triple "")
if(CMAKE_LIBRARY_ARCHITECTURE MATCHES "-linux-gnu")
  string(REPLACE "-linux-gnu" "-linux-musl" jx_musl_triple "${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
if(jx_musl_triple)
  find_path(JX_MUSL_INCLUDE_DIR stdlib.h PATHS /usr/include/${jx_musl_triple} NO_DEFAULT_PATH)
  find_path(JX_MUSL_LIBRARY_DIR libc.a PATHS /usr/lib/${jx_musl_triple} NO_DEFAULT_PATH)
endif()
set(JX_MUSL_FOUND OFF)
if(EXISTS "${JX_MUSL_INCLUDE_DIR}/stdlib.h" AND EXISTS "${JX_MUSL_LIBRARY_DIR}/libc.a" AND
    CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  set(JX_MUSL_FOUND ON)
endif()

if(JX_LIBC STREQUAL "auto")
  if(JX_MUSL_FOUND AND JX_STATIC AND NOT JX_SANITIZE AND NOT JX_FUZZ)
    set(jx_libc musl)
  else()
    set(jx_libc glibc)
  endif()
elseif(JX_LIBC MATCHES "^(musl|glibc)$")
  set(jx_libc ${JX_LIBC})
else()
  message(FATAL_ERROR "JX_LIBC is ${JX_LIBC}; it must be auto, musl or glibc")
endif()
if(jx_libc STREQUAL "musl")
  if(NOT JX_MUSL_FOUND)
    message(FATAL_ERROR "JX_LIBC=musl, but musl was not found (Debian: apt-get install musl-tools), "
                        "or the compiler is neither g++ nor clang++")
  endif()
  if(JX_SANITIZE OR JX_FUZZ OR NOT JX_STATIC)
    message(FATAL_ERROR "JX_LIBC=musl needs JX_STATIC=ON and neither JX_SANITIZE nor JX_FUZZ")
  endif()
endif()

# The compile and link options that put a target on musl.
if(JX_MUSL_FOUND)
  # The C++ library's headers stay, and must come first: its <cstdlib> and the like reach the C
  # headers with #include_next. The compiler's own headers (stddef.h, the intrinsics) come last,
  # as musl-gcc orders them.
  set(jx_musl_compile_options -nostdinc)
  foreach(directory IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    if(directory MATCHES "/c\\+\\+/")
      list(APPEND jx_musl_compile_options "SHELL:-isystem ${directory}")
    endif()
  endforeach()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                    OUTPUT_VARIABLE jx_compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE)
  else()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
                    OUTPUT_VARIABLE jx_compiler_resources OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(jx_compiler_include ${jx_compiler_resources}/include)
  endif()
  # libstdc++ was configured for glibc, and its os_defines.h asks glibc's version with
  # __GLIBC_PREREQ, which musl does not define; the prelude answers every such question "no".
  list(APPEND jx_musl_compile_options
       "SHELL:-isystem ${JX_MUSL_INCLUDE_DIR}"
       "SHELL:-isystem ${jx_compiler_include}"
       "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/musl-prelude.h")

  # g++ links with musl-gcc's specs file, which swaps the start files, the library path and
  # libc. clang reads no specs file, so the same link is spelled out: musl's crt1.o and crti.o,
  # the compiler's static crtbeginT.o, the objects, libc and the compiler's runtime, crtend.o and
  # crtn.o. Neither links libstdc++ in: nothing of it is called.
  # musl's static start-up makes nothing read-only after relocation (glibc's does), so the page
  # boundary the linker would put after the read-only-after-relocation part only costs a page.
  set(jx_musl_link_options -static -Wl,-z,norelro)
  set(jx_musl_link_libraries "")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND EXISTS ${JX_MUSL_LIBRARY_DIR}/musl-gcc.specs)
    list(APPEND jx_musl_link_options "-specs=${JX_MUSL_LIBRARY_DIR}/musl-gcc.specs")
  else()
    foreach(file crtbeginT.o crtend.o)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${file}
                      OUTPUT_VARIABLE jx_${file} OUTPUT_STRIP_TRAILING_WHITESPACE)
    endforeach()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                    OUTPUT_VARIABLE jx_compiler_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND jx_musl_link_options -nostdlib ${JX_MUSL_LIBRARY_DIR}/crt1.o
         ${JX_MUSL_LIBRARY_DIR}/crti.o ${jx_crtbeginT.o})
    set(jx_musl_link_libraries -L${JX_MUSL_LIBRARY_DIR} -Wl,--start-group -lc ${jx_compiler_runtime}
        -Wl,--end-group ${jx_crtend.o} ${JX_MUSL_LIBRARY_DIR}/crtn.o)
  endif()
endif()

# Compiles and links TARGET against musl (its own sources only).
function(jx_use_musl target)
  target_compile_options(${target} PRIVATE ${jx_musl_compile_options})
  target_link_options(${target} PRIVATE ${jx_musl_link_options})
  target_link_libraries(${target} PRIVATE ${jx_musl_link_libraries})
endfunction()

if(jx_libc STREQUAL "musl")
  # jxcore once more, from the same sources, for musl; jx links it in place of the glibc one.
  add_library(jxcore_musl STATIC $<TARGET_PROPERTY:jxcore,SOURCES>)
  set_target_properties(jxcore_musl PROPERTIES
    INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:jxcore,INCLUDE_DIRECTORIES>"
    COMPILE_DEFINITIONS "$<TARGET_PROPERTY:jxcore,COMPILE_DEFINITIONS>"
    INTERFACE_INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:jxcore,INTERFACE_INCLUDE_DIRECTORIES>"
    INTERFACE_COMPILE_DEFINITIONS "$<TARGET_PROPERTY:jxcore,INTERFACE_COMPILE_DEFINITIONS>")
  target_compile_options(jxcore_musl PRIVATE ${jx_musl_compile_options})

  # The glibc binary beside it, built for what needs it (the end-to-end tests, the benchmarks)
  # or on demand (`--target jx-glibc`).
  add_executable(jx-glibc EXCLUDE_FROM_ALL $<TARGET_PROPERTY:jx,SOURCES>)
  target_link_libraries(jx-glibc PRIVATE jxcore)
  target_link_options(jx-glibc PRIVATE ${jx_static_link_options})

  set_property(TARGET jx PROPERTY LINK_LIBRARIES jxcore_musl)
  jx_use_musl(jx)
  # With nothing made read-only after start-up, the data few runs use goes first in the writable
  # segment (cmake/rarelyused.ld).
  target_link_options(jx PRIVATE -Wl,-T,${CMAKE_CURRENT_LIST_DIR}/rarelyused.ld)
  set_property(TARGET jx APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/rarelyused.ld)
  message(STATUS "jx: linked statically against musl (${JX_MUSL_LIBRARY_DIR})")
elseif(JX_STATIC)
  message(STATUS "jx: linked statically against glibc")
else()
  message(STATUS "jx: linked dynamically against glibc")
endif()
