# The Debian packages of `make package` (cpack in the build of the preset "package"):
#
#   tarvik-decode             the command-line tools and their manual pages: everything installed
#                             with COMPONENT cli. Nothing of Qt's GUI, for servers without a display.
#   tarvik-telemetry-decoder  the window and what it brings to the desktop: everything installed
#                             without a component (CMAKE_INSTALL_DEFAULT_COMPONENT_NAME is gui). It
#                             depends on tarvik-decode of the same version.
#
# A new command-line tool joins tarvik-decode by installing its program and its manual page
# with COMPONENT cli, e.g.
#   install(TARGETS tarvik-archive RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
# and by naming itself in TARVIK_CLI_TOOLS below (the package's description lists them).
#
# Both packages carry /usr/share/doc/<package>/ with copyright (GPL-3.0-or-later, in Debian's
# machine-readable format), changelog.Debian.gz, README.md and examples/, and a lintian override
# for the one tag that does not apply to packages made outside Debian (lintian-overrides.in). Every ELF file is
# stripped as dh_strip strips it (strip-binaries.cmake); the compile and link flags for
# hardening come from the top CMakeLists.txt. Check the packages with
#   lintian --pedantic -I build-package/*.deb

# The Debian revision of this packaging of PROJECT_VERSION.
set(TARVIK_DEBIAN_REVISION 1)
# Who answers for the packages. The project has no mail domain of its own; a station that hands
# the packages on sets its own address here.
set(CPACK_PACKAGE_CONTACT "Tarvik Telemetry Decoder maintainers <maintainers@tarvik.invalid>"
    CACHE STRING "Maintainer of the Debian packages")
set(TARVIK_CLI_TOOLS "tarvik-decode;tarvik-archive")

set(doc_gui ${CMAKE_INSTALL_DATADIR}/doc/tarvik-telemetry-decoder)
set(doc_cli ${CMAKE_INSTALL_DATADIR}/doc/tarvik-decode)

# The Debian changelog, dated by TARVIK_RELEASE_DATE (RFC 5322 form, noon UTC).
execute_process(COMMAND date -u -R -d "${TARVIK_RELEASE_DATE} 12:00:00 UTC" OUTPUT_VARIABLE TARVIK_RELEASE_DATE_RFC
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(TARVIK_DEBIAN_VERSION ${PROJECT_VERSION}-${TARVIK_DEBIAN_REVISION})
set(TARVIK_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(package_dir ${PROJECT_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in ${package_dir}/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${package_dir}/changelog.Debian.gz
  COMMAND gzip -9 -n -c ${package_dir}/changelog.Debian > ${package_dir}/changelog.Debian.gz
  DEPENDS ${package_dir}/changelog.Debian
  VERBATIM)
add_custom_target(tarvik_debian_changelog ALL DEPENDS ${package_dir}/changelog.Debian.gz)

set(components cli)
if(TARVIK_BUILD_GUI)
  list(APPEND components gui)
endif()
set(package_cli tarvik-decode)
set(package_gui tarvik-telemetry-decoder)
# Documents and examples of each package, and what lintian is told about it.
foreach(component ${components})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${package_dir}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION ${doc_${component}} COMPONENT ${component})
  set(package ${package_${component}})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/lintian-overrides.in ${package_dir}/${component}/${package} @ONLY)
  install(FILES ${package_dir}/${component}/${package} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          COMPONENT ${component})
  # The sample capture and the limits written for it.
  install(FILES ${PROJECT_SOURCE_DIR}/samples/pass-2026-03-01.kss ${PROJECT_SOURCE_DIR}/samples/limits.ini
          DESTINATION ${doc_${component}}/examples COMPONENT ${component})
endforeach()

if(TARVIK_BUILD_GUI)
  # conf.ini, all of it comments: as an example, and as the settings of every user of the machine.
  install(FILES ${PROJECT_SOURCE_DIR}/data/conf.ini DESTINATION ${doc_gui}/examples COMPONENT gui)
  install(FILES ${PROJECT_SOURCE_DIR}/data/conf.ini DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/tarvik-telemetry-decoder
          COMPONENT gui)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/conffiles.in ${package_dir}/gui/conffiles @ONLY)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvik-telemetry-decoder)
set(CPACK_PACKAGE_VENDOR "Tarvik Telemetry Decoder")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)  # one package per component
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARVIK_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE tarvik-telemetry-decoder)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from the linked libraries (dpkg-shlibdeps)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
if(TARVIK_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TARVIK_HOMEPAGE})
endif()
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip-binaries.cmake)

# The descriptions: each component's first line is its synopsis, the lines after it at most 80
# characters. CPack would put CPACK_PACKAGE_DESCRIPTION_SUMMARY before both unless it is CPack's
# own default text, which is therefore set here.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
string(REPLACE ";" ", " cli_tools "${TARVIK_CLI_TOOLS}")
set(CPACK_DEBIAN_CLI_PACKAGE_NAME ${package_cli})
set(CPACK_DEBIAN_CLI_DESCRIPTION "satellite telemetry decoder for KISS captures (command line)
The ground station records a small satellite's downlink as KISS capture files
(.kss). The command-line tools of Tarvik Telemetry Decoder
(${cli_tools}) decode its power, radio, on-board computer,
camera and attitude-control frames into 156 parameters and write summaries,
JSON, frame logs, a fixed-width report and CSV files, from files or live from
a KISS TCP server, for scripts, batch work and servers without a display.
tarvik-archive keeps every frame of every pass and station in one mission
archive, merged, and charts or exports any time range of it.")

set(CPACK_DEBIAN_GUI_PACKAGE_NAME ${package_gui})
set(CPACK_COMPONENT_GUI_DEPENDS cli)
set(CPACK_DEBIAN_GUI_PACKAGE_CONTROL_EXTRA ${package_dir}/gui/conffiles)
set(CPACK_DEBIAN_GUI_DESCRIPTION "satellite telemetry decoder for KISS captures (desktop program)
The ground station records a small satellite's downlink as KISS capture files
(.kss). The desktop program tarvik-telemetry-decoder opens them, decodes the
power, radio, on-board computer, camera and attitude-control frames into 156
parameters, shows them record by record, charts any of them over a pass, marks
values outside their limits and writes a fixed-width report and CSV files.")

include(CPack)
