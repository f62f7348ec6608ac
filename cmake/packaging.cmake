# Debian packages with CPack, one per component:
#   libquilm1     Library      the shared library under its SONAME
#   libquilm-dev  Development  header, .so link, CMake package, quilm.pc
#   quilm         Runtime      the command (and what else installs as Runtime)
# Build them from a tree configured for the system's prefix, so that the
# library lands in the multiarch directory and the command needs no RPATH:
#   cmake -S . -B build/deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build/deb && cd build/deb && cpack -G DEB
set(CPACK_PACKAGE_NAME quilm)
set(CPACK_PACKAGE_VENDOR "the quilm developers")
set(CPACK_PACKAGE_CONTACT "quilm developers <quilm@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "translator of mnemocode into functional code")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Library Development Runtime)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(QUILM_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file of libquilm1 tells later builds what a link to it needs.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_STRIP_FILES ON)
# The command's dependency on the library is named below; dpkg-shlibdeps
# finds the library in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libquilm${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "translator of mnemocode into functional code - library
 libquilm translates mnemocode, a line-oriented assembly text for a stack
 virtual machine, into binary object files of functional code. A host drives
 it through three C functions and receives every message through a callback.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquilm-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libquilm${PROJECT_VERSION_MAJOR} (= ${QUILM_DEB_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "quilm (= ${QUILM_DEB_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "translator of mnemocode into functional code - development files
 The header quilm.h, the link to the shared library, the CMake package
 (find_package(quilm), quilm_add_object_files) and the pkg-config file of
 libquilm, the translator of mnemocode into functional code.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME quilm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libquilm${PROJECT_VERSION_MAJOR} (= ${QUILM_DEB_VERSION})")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "translator of mnemocode into functional code - command
 The command quilm translates mnemocode source files into object files of
 functional code with libquilm, shows the translator's diagnostic dumps, and
 reads object files back as mnemocode or as a listing.")

# Each package carries the licence as its copyright file and a changelog.
# Only component installs (CPack's) put them there, not a plain cmake --install.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
# gzip -n: no name or time stamp in the header, so the file is reproducible.
find_program(QUILM_GZIP gzip)
if(QUILM_GZIP)
  execute_process(COMMAND ${QUILM_GZIP} -9nc ${PROJECT_BINARY_DIR}/debian/changelog.Debian
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
else()
  file(ARCHIVE_CREATE OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
       PATHS ${PROJECT_BINARY_DIR}/debian/changelog.Debian FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
endif()
foreach(component IN ITEMS Library Development Runtime)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          RENAME copyright COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
