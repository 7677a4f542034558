# SPDX-License-Identifier: MIT
# What `cpack` makes from the installed tree: a .deb on Linux, whose
# dependencies dpkg-shlibdeps computes from the programs, and a .zip of the
# programs and README for Windows.
# The doc folder holds README, and on Linux the licence as a machine-readable
# copyright file and the changelog, compressed, where Debian's policy wants
# them; the Windows zip has README and LICENSE beside the programs.
if(WIN32)
  install(FILES README.md LICENSE DESTINATION .)
else()
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES cmake/deb/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  qv_install_gzipped(cmake/deb/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME qvfileutils)
set(CPACK_PACKAGE_VENDOR "QV fileutils")
set(CPACK_PACKAGE_CONTACT "QV fileutils maintainers <maintainers@qvfileutils.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console file utilities: split, join, check, random files, tree runner")
# The long description as Debian shows it: lines of at most 80 columns, a
# line of its own (a point in the control file) between paragraphs. It ends
# with a newline: cpack strips the spaces off a last line that has none, and
# the last item of the list would lose its indent.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Five small programs that carry big files over small media or size-limited\n"
  "transfers and check them on the other side, with the same commands and\n"
  "results on Linux and on the Windows console:\n"
  "\n"
  " * qvsplit cuts files into pieces of 1,440,000 bytes, FILE.001, FILE.002, ...\n"
  " * qvjoin puts the pieces back together;\n"
  " * qvcheck tells whether every byte of a file can be read;\n"
  " * qvrandfile writes files of pseudo-random bytes of given sizes;\n"
  " * qvforeach runs a command for every file in a tree, safe with any name.\n")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Control files 0644 and owned by root, as lintian wants them; the
  # folders 0755 whatever the umask of the one who runs cpack.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb/folders.cmake)
endif()

include(CPack)
