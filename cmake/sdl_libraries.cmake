# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# The SDL 1.2 libraries this system has, and so the ones the suites run on. The
# default libSDL-1.2, the one the program finds in the linker's search path, is
# classic SDL 1.2 on Debian 12 and sdl12-compat on Debian 13, which has no
# classic library; on Debian 12 sdl12-compat lives beside it in a folder of its
# own (libsdl1.2-compat). Sets QUORIN_SDL_LIBRARIES, the libraries tested
# (classic, sdl12-compat), and QUORIN_SDL_ENV_<library>, the LD_LIBRARY_PATH
# setting that chooses each one.
option(QUORIN_SDL12_COMPAT "The unit tests' SDL parts and the end-to-end suite once more on \
sdl12-compat (libsdl1.2-compat) beside classic SDL 1.2; OFF: classic SDL 1.2 only. Where the \
default SDL 1.2 is sdl12-compat, the suites run once, on it, either way" ON)

# sdl12-compat numbers itself from 1.2.50 and reads SDL12COMPAT_* variables,
# whose names classic SDL's file does not hold.
function(quorin_sdl12_compat_file file result)
  file(STRINGS "${file}" marks REGEX "SDL12COMPAT_" LIMIT_COUNT 1)
  if(marks)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

find_library(QUORIN_SDL_DEFAULT NAMES libSDL-1.2.so.0 HINTS ${SDL_LIBRARY_DIRS})
if(NOT QUORIN_SDL_DEFAULT)
  message(FATAL_ERROR "No libSDL-1.2.so.0 in the library search path: apt-get install libsdl1.2-dev")
endif()
get_filename_component(default_file "${QUORIN_SDL_DEFAULT}" REALPATH)
quorin_sdl12_compat_file("${default_file}" default_is_compat)

set(QUORIN_SDL_LIBRARIES)
if(default_is_compat)
  set(QUORIN_SDL_LIBRARIES sdl12-compat)
  set(QUORIN_SDL_ENV_sdl12-compat "LD_LIBRARY_PATH=")
  message(STATUS "SDL 1.2 libraries: sdl12-compat (${default_file}), the default; "
    "no classic SDL 1.2")
else()
  set(QUORIN_SDL_LIBRARIES classic)
  set(QUORIN_SDL_ENV_classic "LD_LIBRARY_PATH=")
  if(QUORIN_SDL12_COMPAT)
    find_path(QUORIN_SDL12_COMPAT_DIR libSDL-1.2.so.0
      PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/sdl12-compat
      NO_DEFAULT_PATH)
    set(compat_file "${QUORIN_SDL12_COMPAT_DIR}/libSDL-1.2.so.0")
    if(EXISTS "${compat_file}")
      get_filename_component(compat_file "${compat_file}" REALPATH)
      quorin_sdl12_compat_file("${compat_file}" compat_is_compat)
    endif()
    if(NOT EXISTS "${compat_file}" OR NOT compat_is_compat)
      message(FATAL_ERROR "sdl12-compat not found (${QUORIN_SDL12_COMPAT_DIR}): "
        "apt-get install libsdl1.2-compat, or configure with -DQUORIN_SDL12_COMPAT=OFF "
        "to test on classic SDL 1.2 only")
    endif()
    list(APPEND QUORIN_SDL_LIBRARIES sdl12-compat)
    set(QUORIN_SDL_ENV_sdl12-compat "LD_LIBRARY_PATH=${QUORIN_SDL12_COMPAT_DIR}")
    message(STATUS "SDL 1.2 libraries: classic SDL 1.2 (${default_file}), the default, "
      "and sdl12-compat (${compat_file})")
  else()
    message(STATUS "SDL 1.2 libraries: classic SDL 1.2 (${default_file}), the default; "
      "sdl12-compat left out (QUORIN_SDL12_COMPAT=OFF)")
  endif()
endif()
list(JOIN QUORIN_SDL_LIBRARIES ", " tested)
message(STATUS "SDL 1.2 libraries tested: ${tested}")
