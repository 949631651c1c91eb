# What an installation holds beyond the programs and the data folder (man pages, shell
# completion, AppStream metainfo), and the Debian package CPack builds from it.

# Man pages: scdoc sources in docs/man, with the project's version, built with the programs.
find_program(OMT_SCDOC scdoc)
if(OMT_SCDOC)
  set(OMT_MAN_PAGES)
  foreach(page omt omtctl omt-sim omt-fleet)
    set(src ${CMAKE_BINARY_DIR}/man/${page}.1.scd)
    configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.1.scd ${src} @ONLY)
    add_custom_command(
      OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1.gz
      COMMAND sh -c "'${OMT_SCDOC}' < '${src}' > '${page}.1' && gzip -9nfk '${page}.1'"
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/man
      DEPENDS ${src}
      COMMENT "Man page ${page}(1)"
      VERBATIM)
    list(APPEND OMT_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  endforeach()
  add_custom_target(omt_man ALL DEPENDS ${OMT_MAN_PAGES})
  install(FILES ${OMT_MAN_PAGES} DESTINATION share/man/man1)
else()
  message(STATUS "scdoc missing: no man pages (scripts/setup.sh installs it)")
endif()

install(FILES ${CMAKE_SOURCE_DIR}/app/omtctl.bash-completion DESTINATION share/bash-completion/completions
        RENAME omtctl)

# The release date is the build's (SOURCE_DATE_EPOCH, when set, makes it repeatable).
set(OMT_APP_ID org.example.omt)
string(TIMESTAMP OMT_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_SOURCE_DIR}/app/omt.metainfo.xml.in ${CMAKE_BINARY_DIR}/${OMT_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${OMT_APP_ID}.metainfo.xml DESTINATION share/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME omt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "OMT maintainers <omt@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maintenance terminal for cellular repeaters")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Reads and sets the parameters of a cellular repeater's control board over a serial port or\n"
       "through a GSM modem, follows its alarms, flashes its firmware and programs its RS-485\n"
       "modules: omt (the window), omtctl (the command line), omt-fleet (many repeaters polled into\n"
       "a database) and omt-sim (a simulated repeater).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window draws its text in this font; without it units such as ℃ show blank.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
include(CPack)
