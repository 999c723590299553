# Libraries of headers alone that Debian installs in /usr/include
# (nlohmann-json, CLI11). A build for another platform (emscripten, MinGW)
# takes a copy of them, since the host's include folder must not come before
# that platform's own; a host build uses the package's target.
#   cvcdb_host_headers(TARGET SCOPE FOLDER PROBE PACKAGE IMPORTED DEBIAN)
function(cvcdb_host_headers target scope folder probe package imported debian)
  if(EMSCRIPTEN OR (CMAKE_CROSSCOMPILING AND WIN32))
    find_path(CVCDB_${package}_DIR ${probe} PATHS /usr/include
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT CVCDB_${package}_DIR)
      message(FATAL_ERROR "${target} needs ${package} (${debian})")
    endif()
    file(COPY ${CVCDB_${package}_DIR}/${folder} DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/include)
    target_include_directories(${target} ${scope} ${CMAKE_CURRENT_BINARY_DIR}/include)
  else()
    find_package(${package} REQUIRED)
    target_link_libraries(${target} ${scope} ${imported})
  endif()
endfunction()
