# SPDX-License-Identifier: MIT
# qv_install_gzipped(FILE DESTINATION DIR): installs FILE compressed with
# gzip -9n (no name or time stamp inside, so the same text gives the same
# bytes), as Debian's policy asks of manual pages and changelogs; man reads
# them as they are.
function(qv_install_gzipped file)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESTINATION" "")
  cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  cmake_path(GET file FILENAME name)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/gz/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
    COMMAND ${QV_GZIP} -9nf ${copy}
    DEPENDS ${file} VERBATIM)
  add_custom_target(gzip_${name} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${arg_DESTINATION})
endfunction()

# qv_install_page(PAGE): a manual page of section 1, compressed on Linux and
# plain in the Windows zip.
function(qv_install_page page)
  if(WIN32)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    qv_install_gzipped(${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()

if(NOT WIN32)
  find_program(QV_GZIP gzip REQUIRED)
endif()
