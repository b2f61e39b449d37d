# Installation and the Debian package: the programs, the desktop entry and icon, the
# help page, the manual pages and the command-line tool's bash completion, each where a
# Linux system looks for it.
#
#   cmake --install build [--prefix DIR]     (default prefix /usr/local)
#   make package                             (build/pagelume_<version>_<arch>.deb)
include(GNUInstallDirs)

foreach(page pagelume pagelume-cli)
  if(EXISTS ${CMAKE_SOURCE_DIR}/docs/man/${page}.1.in)
    configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  endif()
endforeach()

if(TARGET pagelume-cli)
  install(TARGETS pagelume-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/man/pagelume-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/completion/pagelume-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions OPTIONAL)
endif()
if(TARGET pagelume)
  install(TARGETS pagelume RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/man/pagelume.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/app/pagelume.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/app/resources/pagelume.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
# The window has its help built in; the page is also kept where documentation lives.
install(FILES ${CMAKE_SOURCE_DIR}/docs/help.html DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pagelume)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pagelume)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pagelume")
set(CPACK_PACKAGE_CONTACT "Pagelume developers <maintainers@users.noreply.c-seed-032d02ad.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show and edit the document properties of PDF files")
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
     "Pagelume shows a PDF file's document properties (information fields, version,"
     "dates, size, pages, first page size, encryption) and edits its information"
     "fields, page layout, page mode and viewer preferences, in a window (pagelume)"
     "or from scripts and batches (pagelume-cli). A save changes nothing but what"
     "was edited; encrypted files stay encrypted.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pagelume.org/")
# The libraries the programs link, found by dpkg-shlibdeps (dpkg-dev, part of build-essential).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so not found above: the SVG icon engine the window's icons need.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)

if(PAGELUME_BUILD_TESTS AND TARGET pagelume-cli)
  add_test(NAME package.InstallTree
           COMMAND ${CMAKE_SOURCE_DIR}/tests/package/install_tree.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
endif()
