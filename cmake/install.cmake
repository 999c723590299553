# Install rules, the CMake package, pkg-config, and the Windows zip.
#
# Components, one for each Debian package that scripts/debian-packages.sh
# makes from them:
#   Runtime      the shared libraries (libcvcdb, libcvcdb_core) libcvcdb0
#   Development  headers, static library, CMake, pkg-config libcvcdb-dev
#   Tool         the tool, its man page and completions     cvcdb
#   Python       the Python package                         python3-cvcdb
#   License      the license, for an install by hand (a package has its own copyright file)
# The test variant and its header are never installed.
include(CMakePackageConfigHelpers)

set(CVCDB_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/cvcdb)
set(CVCDB_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET cvcdb)
  install(TARGETS cvcdb EXPORT cvcdbTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
            NAMELINK_COMPONENT Development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
endif()
# The core's C interface, which the Python package loads beside libcvcdb.
if(TARGET cvcdb_core)
  install(TARGETS cvcdb_core
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
            NAMELINK_COMPONENT Development)
  install(FILES tools/core/cvcdb_core.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT Development)
endif()
# Installed by root straight into a folder of the system's loader (no
# DESTDIR), the library is found by programs only once ldconfig has run.
if(TARGET cvcdb AND NOT WIN32)
  install(CODE "
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/?$\")
      execute_process(COMMAND id -u OUTPUT_VARIABLE cvcdb_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
      find_program(cvcdb_ldconfig ldconfig PATHS /sbin /usr/sbin)
      if(cvcdb_uid STREQUAL \"0\" AND cvcdb_ldconfig)
        message(STATUS \"Running ldconfig\")
        execute_process(COMMAND \${cvcdb_ldconfig})
      else()
        message(STATUS \"Run ldconfig as root, so that programs find libcvcdb\")
      endif()
    endif()" COMPONENT Runtime)
endif()
install(TARGETS cvcdb_static EXPORT cvcdbTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
set(CVCDB_HEADERS include/cvcdb.h ${PROJECT_BINARY_DIR}/include/cvcdb_version.h)
# The Windows libraries have no host emulation: cvcdb_host.h names nothing
# that they export.
if(CVCDB_SHIPPED_EMULATION)
  list(APPEND CVCDB_HEADERS include/cvcdb_host.h)
endif()
install(FILES ${CVCDB_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

install(EXPORT cvcdbTargets NAMESPACE cvcdb:: DESTINATION ${CVCDB_CMAKE_DIR}
  COMPONENT Development)
configure_package_config_file(cmake/cvcdbConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cvcdbConfig.cmake INSTALL_DESTINATION ${CVCDB_CMAKE_DIR})
# While the version is 0.x, each minor version may change the interface.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(CVCDB_COMPATIBILITY SameMinorVersion)
else()
  set(CVCDB_COMPATIBILITY SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cvcdbConfigVersion.cmake
  COMPATIBILITY ${CVCDB_COMPATIBILITY})
install(FILES ${PROJECT_BINARY_DIR}/cvcdbConfig.cmake ${PROJECT_BINARY_DIR}/cvcdbConfigVersion.cmake
  DESTINATION ${CVCDB_CMAKE_DIR} COMPONENT Development)

# The .pc file finds its prefix from where it lies, so that an installed tree
# can be moved (or installed with --prefix) and still be found. A static link
# (pkg-config --static) gets CVCDB_STATIC and what the C++ inside needs.
file(RELATIVE_PATH CVCDB_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CVCDB_PKGCONFIG_DIR}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" CVCDB_PC_TO_PREFIX "${CVCDB_PC_TO_PREFIX}")
set(CVCDB_PC_PREFIX "\${pcfiledir}/${CVCDB_PC_TO_PREFIX}")
if(MINGW)
  # As cvcdb::static: the program linked statically whole, with no MinGW DLL.
  set(CVCDB_PC_LIBS_PRIVATE "-static -luser32 -lstdc++")
elseif(WIN32)
  set(CVCDB_PC_LIBS_PRIVATE "-luser32 -lstdc++")
else()
  set(CVCDB_PC_LIBS_PRIVATE "-lstdc++")
endif()
configure_file(cmake/cvcdb.pc.in ${PROJECT_BINARY_DIR}/cvcdb.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cvcdb.pc DESTINATION ${CVCDB_PKGCONFIG_DIR}
  COMPONENT Development)

if(TARGET cvcdb_tool)
  # The tool finds the library installed beside it, wherever the prefix is.
  set_target_properties(cvcdb_tool PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS cvcdb_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tool)
  if(NOT WIN32)
    install(FILES tools/cvcdb/cvcdb.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tool)
    # Each shell's folder for completions that come with a package.
    install(FILES tools/cvcdb/cvcdb.bash-completion
      DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME cvcdb
      COMPONENT Tool)
    install(FILES tools/cvcdb/cvcdb.zsh-completion
      DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions RENAME _cvcdb COMPONENT Tool)
    install(FILES tools/cvcdb/cvcdb.fish
      DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT Tool)
    # The databases that the manual's examples use.
    install(FILES examples/device.json examples/update.json
      DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT Tool)
  endif()
endif()

# The Python package: a module of pure Python that loads the shared library,
# with its .dist-info when the wheel is built (cmake/python_wheel.cmake).
if(EXISTS ${PROJECT_SOURCE_DIR}/python/cvcdb AND NOT WIN32)
  include(cmake/python_wheel.cmake)
endif()

if(WIN32)
  # The zip: bin/, lib/, include/, cvcdb.def, LICENSE and README-windows.txt
  # at its top.
  set(CVCDB_README_TITLE "cvcdb ${PROJECT_VERSION} for Windows x64")
  string(LENGTH "${CVCDB_README_TITLE}" length)
  string(REPEAT "=" ${length} CVCDB_README_UNDERLINE)
  configure_file(cmake/README-windows.txt ${PROJECT_BINARY_DIR}/README-windows.txt @ONLY
    NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README-windows.txt LICENSE DESTINATION . COMPONENT Development)
  # The example databases that README-windows.txt's first steps use.
  foreach(example device update)
    configure_file(examples/${example}.json ${PROJECT_BINARY_DIR}/examples/${example}.json @ONLY
      NEWLINE_STYLE CRLF)
  endforeach()
  install(FILES ${PROJECT_BINARY_DIR}/examples/device.json ${PROJECT_BINARY_DIR}/examples/update.json
    DESTINATION examples COMPONENT Development)
  # The tool's manual, which Windows has no man for, as plain text.
  find_program(CVCDB_GROFF groff)
  if(TARGET cvcdb_tool AND CVCDB_GROFF)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/cvcdb-manual.txt
      COMMAND ${CMAKE_COMMAND} -DGROFF=${CVCDB_GROFF} -DIN=${PROJECT_SOURCE_DIR}/tools/cvcdb/cvcdb.1
              -DOUT=${PROJECT_BINARY_DIR}/cvcdb-manual.txt -P ${PROJECT_SOURCE_DIR}/cmake/render_manual.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/tools/cvcdb/cvcdb.1 ${PROJECT_SOURCE_DIR}/cmake/render_manual.cmake)
    add_custom_target(cvcdb_manual_text ALL DEPENDS ${PROJECT_BINARY_DIR}/cvcdb-manual.txt)
    install(FILES ${PROJECT_BINARY_DIR}/cvcdb-manual.txt DESTINATION . COMPONENT Tool)
  elseif(TARGET cvcdb_tool)
    message(STATUS "No groff: the zip goes without cvcdb-manual.txt")
  endif()
  if(MINGW)
    install(FILES ${PROJECT_BINARY_DIR}/cvcdb.def DESTINATION . COMPONENT Development)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME cvcdb)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME cvcdb-${PROJECT_VERSION}-windows-x64)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_STRIP_FILES ON)
  include(CPack)
else()
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT License)
endif()
