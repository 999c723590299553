# Install rules, the CMake package, pkg-config and the Debian packages.
#
# Two components: Runtime (the shared library, the tool, its man page and
# bash completion) and Development (the headers, the static library and the
# files that find them). The test variant and its header are never installed.
include(CMakePackageConfigHelpers)

set(CVCDB_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/cvcdb)
set(CVCDB_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS cvcdb EXPORT cvcdbTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
          NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(TARGETS cvcdb_static EXPORT cvcdbTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES include/cvcdb.h include/cvcdb_host.h ${PROJECT_BINARY_DIR}/include/cvcdb_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

install(EXPORT cvcdbTargets NAMESPACE cvcdb:: DESTINATION ${CVCDB_CMAKE_DIR}
  COMPONENT Development)
configure_package_config_file(cmake/cvcdbConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cvcdbConfig.cmake INSTALL_DESTINATION ${CVCDB_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cvcdbConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cvcdbConfig.cmake ${PROJECT_BINARY_DIR}/cvcdbConfigVersion.cmake
  DESTINATION ${CVCDB_CMAKE_DIR} COMPONENT Development)

# The .pc file finds its prefix from where it lies, so that an installed tree
# can be moved (or installed with --prefix) and still be found.
file(RELATIVE_PATH CVCDB_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CVCDB_PKGCONFIG_DIR}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" CVCDB_PC_TO_PREFIX "${CVCDB_PC_TO_PREFIX}")
set(CVCDB_PC_PREFIX "\${pcfiledir}/${CVCDB_PC_TO_PREFIX}")
configure_file(cmake/cvcdb.pc.in ${PROJECT_BINARY_DIR}/cvcdb.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cvcdb.pc DESTINATION ${CVCDB_PKGCONFIG_DIR}
  COMPONENT Development)

if(TARGET cvcdb_tool)
  # The tool finds the library installed beside it, wherever the prefix is.
  set_target_properties(cvcdb_tool PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS cvcdb_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  install(FILES tools/cvcdb/cvcdb.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
  install(FILES tools/cvcdb/cvcdb.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME cvcdb
    COMPONENT Runtime)
endif()
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)

# cpack -G DEB in the build folder makes cvcdb_<version>_<arch>.deb (Runtime)
# and cvcdb-dev_<version>_<arch>.deb (Development).
set(CPACK_PACKAGE_NAME cvcdb)
set(CPACK_PACKAGE_VENDOR "cvcdb developers")
set(CPACK_PACKAGE_CONTACT "cvcdb developers <cvcdb@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME cvcdb)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME cvcdb-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "cvcdb (= ${PROJECT_VERSION}), libstdc++-12-dev | libstdc++-dev")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "cvcdb shared library and command-line tool\nLoads, saves, merges and queries cvcdb configuration database files.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "cvcdb headers, static library, CMake and pkg-config files")
include(CPack)
