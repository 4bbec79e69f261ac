# What gets installed, and the packages CPack makes of it (`--target package`): a .deb on
# Linux, a ZIP on Windows. Tests and benchmarks are not installed.

set(KC_PACKAGE_MAINTAINER "karvelconsole developers <karvelconsole@example.org>"
    CACHE STRING "The Maintainer field of the .deb and of its changelog")

set(CPACK_PACKAGE_NAME karvelconsole)
set(CPACK_PACKAGE_VENDOR "")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for the output of console commands")
set(CPACK_PACKAGE_CONTACT "${KC_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # One folder in the archive: the two programs, the README and the licence, with Windows line
  # ends.
  install(TARGETS capture RUNTIME DESTINATION .)
  if(KC_BUILD_GUI)
    install(TARGETS karvelconsole RUNTIME DESTINATION .)
  endif()
  file(READ ${CMAKE_SOURCE_DIR}/README.md readme)
  string(REPLACE "\n" "\r\n" readme "${readme}")
  file(WRITE ${KC_GENERATED_DIR}/README.txt "${readme}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
  string(REPLACE "\n" "\r\n" licence "${licence}")
  file(WRITE ${KC_GENERATED_DIR}/LICENSE.txt "${licence}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
  install(FILES ${KC_GENERATED_DIR}/README.txt ${KC_GENERATED_DIR}/LICENSE.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME karvelconsole-${PROJECT_VERSION}-win64)
else()
  include(GNUInstallDirs)
  install(TARGETS capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(KC_BUILD_GUI)
    install(TARGETS karvelconsole RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES app/karvelconsole.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    foreach(size IN LISTS KC_ICON_SIZES)
      install(FILES ${KC_GENERATED_DIR}/karvelconsole-${size}.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              RENAME karvelconsole.png)
    endforeach()
  endif()

  # Debian's documentation files: the copyright; the changelog and the manual pages
  # compressed as policy asks.
  find_program(KC_GZIP gzip REQUIRED)
  set(compressed)
  foreach(file changelog capture.1 karvelconsole.1)
    set(source packaging/${file})
    if(file STREQUAL changelog)
      set(source packaging/changelog.in)
    endif()
    configure_file(${source} ${KC_GENERATED_DIR}/${file} @ONLY)
    add_custom_command(
      OUTPUT ${KC_GENERATED_DIR}/${file}.gz
      COMMAND ${KC_GZIP} -9nkf ${KC_GENERATED_DIR}/${file}
      DEPENDS ${KC_GENERATED_DIR}/${file}
      VERBATIM)
    list(APPEND compressed ${KC_GENERATED_DIR}/${file}.gz)
  endforeach()
  add_custom_target(kc_package_docs ALL DEPENDS ${compressed})
  install(FILES packaging/copyright ${KC_GENERATED_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${KC_GENERATED_DIR}/capture.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(KC_BUILD_GUI)
    install(FILES ${KC_GENERATED_DIR}/karvelconsole.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KC_PACKAGE_MAINTAINER}")
  # The libraries from dpkg-shlibdeps; the view's font is no library, so it is named here.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
  # The field's first command, `netstat -e`, comes from net-tools.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "net-tools")
  # The extended description; CPack puts the summary above it as the synopsis.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "karvelconsole runs a command line as a hidden process and shows what it writes
to its standard output in a console-like view, silver text on black. With its
timer box checked it runs the command again a second after each run ends, so
the view keeps showing its current output (netstat -e is the classic use).
.
The package also holds capture, which runs a command line the same way from a
terminal and prints its output and error lines.")
endif()

include(CPack)
