# SPDX-License-Identifier: MIT
# The Windows programs, cross-built beside the native test suite: the test
# executable stays a native GoogleTest program and runs the .exe files under
# wine. The cross build is a separate CMake project (this same source tree
# with the mingw toolchain file) whose programs land in windows/bin.
include(ExternalProject)

# The tests run the Windows programs here: the native ones are not built.
foreach(dir split join check randfile foreach)
  set_property(DIRECTORY ${dir} PROPERTY EXCLUDE_FROM_ALL ON)
endforeach()

set(QV_WINDOWS_TOOLCHAIN ${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake CACHE FILEPATH
    "Toolchain file of the Windows cross build")
set(QV_WINDOWS_BIN ${PROJECT_BINARY_DIR}/windows/bin)
set(QV_WINDOWS_HELPERS ${PROJECT_BINARY_DIR}/windows/tests/helpers)

ExternalProject_Add(windows_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PROJECT_BINARY_DIR}/windows
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${QV_WINDOWS_TOOLCHAIN}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DQV_WERROR=${QV_WERROR}
    -DQV_TESTS=OFF
    -DQV_TEST_HELPERS=${QV_TESTS}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

if(QV_TESTS)
  # The 32-bit programs need the 32-bit wine loader; the 64-bit ones wine64.
  if(QV_WINDOWS_TOOLCHAIN MATCHES "x86_64")
    find_program(QV_WINE NAMES wine64 PATHS /usr/lib/wine REQUIRED)
  else()
    find_program(QV_WINE NAMES wine REQUIRED)
  endif()
  # The launcher the tests put before each program: wine with a prefix of
  # its own in the build tree, so that the tests never touch $HOME, and
  # without its debugging chatter. wine runs under the UTF-8 locale C.UTF-8
  # whatever the caller's: wine reads the words it hands the program, the
  # names on the disk and the bytes of a console in the locale's character
  # set, and under another it would turn every byte above 127 into
  # something else before the programs ever saw it.
  set(QV_WINE_LOCALE C.UTF-8)
  message(STATUS "Windows tests: wine runs under the locale ${QV_WINE_LOCALE}, whatever the caller's")
  set(QV_WINE_LAUNCHER ${PROJECT_BINARY_DIR}/wine-run)
  file(CONFIGURE OUTPUT ${QV_WINE_LAUNCHER} @ONLY CONTENT [[#!/bin/sh
# wine under the locale @QV_WINE_LOCALE@, whatever the caller's: see cmake/windows.cmake.
LC_ALL='@QV_WINE_LOCALE@' WINEPREFIX='@PROJECT_BINARY_DIR@/wineprefix' WINEDEBUG=-all exec '@QV_WINE@' "$@"
]])
  # Starts wine for a test run: a persistent wineserver, and the prefix with
  # its services, made by a first program whose standard streams are
  # /dev/null (the services keep the streams of the program that started
  # them: a test's pipe would never reach its end). Then one of the
  # programs must run and answer, or nothing is tested.
  find_program(QV_WINESERVER NAMES wineserver PATHS /usr/lib/wine REQUIRED)
  set(QV_WINE_START ${PROJECT_BINARY_DIR}/wine-start)
  file(CONFIGURE OUTPUT ${QV_WINE_START} @ONLY CONTENT [[#!/bin/sh
# wine under the locale @QV_WINE_LOCALE@, whatever the caller's: see cmake/windows.cmake.
export LC_ALL='@QV_WINE_LOCALE@' WINEPREFIX='@PROJECT_BINARY_DIR@/wineprefix' WINEDEBUG=-all
echo "wine runs under the locale $LC_ALL, whatever the caller's"
mkdir -p "$WINEPREFIX"
'@QV_WINESERVER@' -p </dev/null >/dev/null 2>&1
'@QV_WINE@' cmd.exe /c exit </dev/null >/dev/null 2>&1
banner=$('@QV_WINE@' "$1" -v </dev/null 2>&1)
case $banner in
*"(QV fileutils)"*) echo "$banner" ;;
*) echo "wine cannot run $1: $banner" >&2; exit 1 ;;
esac
]])
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/wine-stop @ONLY CONTENT [[#!/bin/sh
LC_ALL='@QV_WINE_LOCALE@' WINEPREFIX='@PROJECT_BINARY_DIR@/wineprefix' exec '@QV_WINESERVER@' -k
]])
  foreach(script ${QV_WINE_LAUNCHER} ${QV_WINE_START} ${PROJECT_BINARY_DIR}/wine-stop)
    file(CHMOD ${script} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endif()
