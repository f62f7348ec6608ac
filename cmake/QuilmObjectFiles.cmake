# quilm_add_object_files(<target> SOURCES <a.mnc>... [DEBUG_LEVEL <n>] [OUTPUT_DIR <dir>])
#
# Adds the target <target>, built by default, that translates each mnemocode
# source with the quilm command into an object file: <dir>/<name>.fc, where
# <name> is the source's path below the current source directory with its
# last extension dropped (<dir> defaults to the current binary directory).
# Each source is a build step of its own, so only changed sources are
# translated again; a failed translation fails the build with the command's
# diagnostic. The target's property QUILM_OBJECT_FILES lists the object files.
#
# The command is the imported target quilm::quilm_cli of an installed package,
# or the command built in the same tree when quilm is added with
# add_subdirectory.
include_guard(GLOBAL)

function(quilm_add_object_files target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DEBUG_LEVEL;OUTPUT_DIR" "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quilm_add_object_files: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "quilm_add_object_files: no SOURCES given for ${target}")
  endif()
  if(TARGET ${target})
    message(FATAL_ERROR "quilm_add_object_files: the target ${target} exists already")
  endif()
  if(NOT TARGET quilm::quilm_cli)
    message(FATAL_ERROR "quilm_add_object_files: the quilm command was not found; install the "
                        "command (the Debian package quilm) beside the development files")
  endif()
  set(level_option "")
  if(DEFINED arg_DEBUG_LEVEL)
    if(NOT arg_DEBUG_LEVEL MATCHES "^-?[0-9]+$")
      message(FATAL_ERROR "quilm_add_object_files: DEBUG_LEVEL must be a number, not '${arg_DEBUG_LEVEL}'")
    endif()
    set(level_option -d ${arg_DEBUG_LEVEL})
  endif()
  set(output_dir ${CMAKE_CURRENT_BINARY_DIR})
  if(DEFINED arg_OUTPUT_DIR)
    get_filename_component(output_dir "${arg_OUTPUT_DIR}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()

  # In a tree that builds the command, name the real target: the custom
  # commands then wait for it and run again when it changes.
  get_target_property(command quilm::quilm_cli ALIASED_TARGET)
  if(command)
    set(command_file ${command})
  else()
    set(command quilm::quilm_cli)
    set(command_file $<TARGET_FILE:quilm::quilm_cli>)
  endif()

  set(outputs "")
  foreach(source IN LISTS arg_SOURCES)
    get_filename_component(source_path "${source}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source_path})
    if(relative MATCHES "^\\.\\./" OR IS_ABSOLUTE "${relative}")
      get_filename_component(relative "${source_path}" NAME)
    endif()
    get_filename_component(relative_dir "${relative}" DIRECTORY)
    get_filename_component(stem "${relative}" NAME_WLE)
    if(relative_dir)
      set(output ${output_dir}/${relative_dir}/${stem}.fc)
    else()
      set(output ${output_dir}/${stem}.fc)
    endif()
    if(output IN_LIST outputs)
      message(FATAL_ERROR "quilm_add_object_files: two sources of ${target} give ${output}")
    endif()
    list(APPEND outputs ${output})
    get_filename_component(output_parent ${output} DIRECTORY)
    file(RELATIVE_PATH shown ${CMAKE_BINARY_DIR} ${output})
    # The old object file goes first, so that a failed translation leaves none.
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${output_parent}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${output}
      COMMAND ${command} --quiet ${level_option} -o ${output} ${source_path}
      DEPENDS ${source_path} ${command_file}
      COMMENT "Translating mnemocode object file ${shown}"
      VERBATIM)
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs} SOURCES ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES QUILM_OBJECT_FILES "${outputs}")
endfunction()
