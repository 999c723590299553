# The Python package (python/): its wheel, build/python/cvcdb-VERSION-py3-none-any.whl,
# which pip installs into any environment without a network, and its
# install rule (component Python), the package and its .dist-info in the
# folder where the interpreter looks: lib/python3/dist-packages under /usr on
# Debian, lib/pythonX.Y/dist-packages (site-packages elsewhere) under any
# other prefix.

# Debian's interpreter first: its pip, setuptools and wheel are the build
# machine's (python3-pip, python3-setuptools, python3-wheel).
set(CVCDB_WHEEL_PYTHON "")
foreach(candidate /usr/bin/python3 python3)
  find_program(cvcdb_python_candidate NAMES ${candidate} NO_CACHE)
  if(NOT CVCDB_WHEEL_PYTHON AND cvcdb_python_candidate)
    execute_process(COMMAND ${cvcdb_python_candidate} -c "import setuptools, wheel, pip"
                    RESULT_VARIABLE missing OUTPUT_QUIET ERROR_QUIET)
    if(missing EQUAL 0)
      set(CVCDB_WHEEL_PYTHON ${cvcdb_python_candidate})
    endif()
  endif()
  unset(cvcdb_python_candidate)
endforeach()

# Where that interpreter looks: "X.Y", and whether it is Debian's (a scheme
# deb_system, dist-packages).
set(CVCDB_PYTHON_VERSION 3)
set(CVCDB_PYTHON_SITE site-packages)
set(cvcdb_python ${CVCDB_WHEEL_PYTHON})
if(NOT cvcdb_python)
  find_program(cvcdb_python NAMES python3 NO_CACHE)
endif()
if(cvcdb_python)
  execute_process(COMMAND ${cvcdb_python} -c
    "import sysconfig; print(sysconfig.get_python_version()); print('deb_system' in sysconfig.get_scheme_names())"
    OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(NOT failed)
    string(REPLACE "\n" ";" answer "${answer}")
    list(GET answer 0 CVCDB_PYTHON_VERSION)
    list(GET answer 1 debian)
    if(debian STREQUAL "True")
      set(CVCDB_PYTHON_SITE dist-packages)
    endif()
  endif()
endif()

set(CVCDB_WHEEL ${PROJECT_BINARY_DIR}/python/cvcdb-${PROJECT_VERSION}-py3-none-any.whl)
set(CVCDB_DIST_INFO ${PROJECT_BINARY_DIR}/python/dist-info/cvcdb-${PROJECT_VERSION}.dist-info)
file(GLOB cvcdb_python_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/cvcdb/*.py)
if(CVCDB_WHEEL_PYTHON)
  # Built from a copy, so that setuptools leaves nothing in the source tree.
  add_custom_command(OUTPUT ${CVCDB_WHEEL} ${CVCDB_DIST_INFO}/METADATA
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/python/source
            ${PROJECT_BINARY_DIR}/python/dist-info ${CVCDB_WHEEL}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/python/source/cvcdb
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/python/pyproject.toml
            ${PROJECT_SOURCE_DIR}/python/README.md ${PROJECT_BINARY_DIR}/python/source
    COMMAND ${CMAKE_COMMAND} -E copy ${cvcdb_python_sources} ${PROJECT_BINARY_DIR}/python/source/cvcdb
    COMMAND ${CMAKE_COMMAND} -E env PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
            ${CVCDB_WHEEL_PYTHON} -m pip wheel --quiet --no-build-isolation --no-deps
            --no-cache-dir --wheel-dir ${PROJECT_BINARY_DIR}/python ${PROJECT_BINARY_DIR}/python/source
    # The .dist-info as the wheel holds it, for the install rule below.
    COMMAND ${CVCDB_WHEEL_PYTHON} -c
            "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); z.extractall(sys.argv[2], [n for n in z.namelist() if '.dist-info/' in n])"
            ${CVCDB_WHEEL} ${PROJECT_BINARY_DIR}/python/dist-info
    DEPENDS ${cvcdb_python_sources} ${PROJECT_SOURCE_DIR}/python/pyproject.toml
            ${PROJECT_SOURCE_DIR}/python/README.md
    COMMENT "The Python wheel, python/cvcdb-${PROJECT_VERSION}-py3-none-any.whl"
    VERBATIM)
  add_custom_target(cvcdb_python_wheel ALL DEPENDS ${CVCDB_WHEEL})
else()
  message(STATUS "No Python 3 with pip, setuptools and wheel: no wheel, and no .dist-info installed")
endif()

# Under /usr on Debian the system's own folder, lib/python3/dist-packages;
# under any other prefix the interpreter's own, such as
# /usr/local/lib/python3.11/dist-packages.
set(cvcdb_wheel_built OFF)
if(CVCDB_WHEEL_PYTHON)
  set(cvcdb_wheel_built ON)
endif()
install(CODE "
  set(cvcdb_site lib/python${CVCDB_PYTHON_VERSION}/${CVCDB_PYTHON_SITE})
  if(\"${CVCDB_PYTHON_SITE}\" STREQUAL dist-packages AND CMAKE_INSTALL_PREFIX MATCHES \"^/usr/?$\")
    set(cvcdb_site lib/python3/dist-packages)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${cvcdb_site}\" TYPE DIRECTORY
    FILES \"${PROJECT_SOURCE_DIR}/python/cvcdb\"
    PATTERN __pycache__ EXCLUDE PATTERN \"*.pyc\" EXCLUDE)
  if(\"${cvcdb_wheel_built}\" STREQUAL \"ON\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${cvcdb_site}\" TYPE DIRECTORY
      FILES \"${CVCDB_DIST_INFO}\")
  endif()" COMPONENT Python)
