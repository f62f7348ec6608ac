# Installation: the library with its SONAME links, the header, the quilm
# command, a CMake package (find_package(quilm) gives quilm::quilm) and a
# pkg-config file. Nothing of the internal targets reaches the installed tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The same name inside the build, for projects that add this one as a subdirectory.
add_library(quilm::quilm ALIAS quilm)
target_include_directories(quilm PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS quilm EXPORT quilmTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Library NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/include/quilm.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

if(TARGET quilm_cli)
  # The command finds the library beside it wherever the tree is installed.
  # In a system library directory the loader finds it by itself: no RPATH.
  file(RELATIVE_PATH bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  if("${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    set_target_properties(quilm_cli PROPERTIES INSTALL_RPATH "")
  elseif(NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set_target_properties(quilm_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
  else()
    set_target_properties(quilm_cli PROPERTIES INSTALL_RPATH "${CMAKE_INSTALL_FULL_LIBDIR}")
  endif()
  install(TARGETS quilm_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  # The command's manual page (compressed reproducibly, as packages want it)
  # and bash completion go with it.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/quilm.1.gz
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/docs/quilm.1 > ${PROJECT_BINARY_DIR}/quilm.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/quilm.1 VERBATIM)
  add_custom_target(quilm_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/quilm.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/quilm.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/completions/quilm.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quilm COMPONENT Runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/mnemocode.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
  # quilm_add_object_files runs the command by this name, in the tree as installed.
  add_executable(quilm::quilm_cli ALIAS quilm_cli)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/QuilmObjectFiles.cmake)

set(QUILM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quilm)
install(EXPORT quilmTargets NAMESPACE quilm:: FILE quilmTargets.cmake
  DESTINATION ${QUILM_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/quilmConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quilmConfig.cmake INSTALL_DESTINATION ${QUILM_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quilmConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quilmConfig.cmake ${PROJECT_BINARY_DIR}/quilmConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/QuilmObjectFiles.cmake
  DESTINATION ${QUILM_CMAKE_DIR} COMPONENT Development)

# quilm.pc names its prefix relative to its own place, so that the installed
# tree may be moved (or installed with --prefix) and still be found right.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QUILM_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(QUILM_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(QUILM_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(QUILM_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  set(QUILM_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(QUILM_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/quilm.pc.in ${PROJECT_BINARY_DIR}/quilm.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quilm.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

# Debian packages: libquilm1, libquilm-dev and quilm (cpack -G DEB); not
# when quilm is built inside another project, whose packaging is its own.
if(PROJECT_IS_TOP_LEVEL)
  include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
endif()
