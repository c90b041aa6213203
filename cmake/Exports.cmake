# Export tables: each shared library lists the names it exports (with the
# ordinal of the design where it has one) in one table file.  From it we
# generate a linker version script so that exactly those names are exported,
# and a test compares the built library's dynamic symbols with the table.
#
# Table format: one export a line, "ORDINAL NAME" or "- NAME"; '#' starts a
# comment.

function(pw_export_table target table)
  get_filename_component(table_abs ${table} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table_abs})
  file(STRINGS ${table_abs} lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([0-9]+|-)[ \t]+([A-Za-z_][A-Za-z0-9_]*)$")
      message(FATAL_ERROR "${table}: bad export line '${line}'")
    endif()
    string(APPEND names "    ${CMAKE_MATCH_2};\n")
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.version)
  file(GENERATE OUTPUT ${script}
       CONTENT "# Generated from ${table} by cmake/Exports.cmake; do not edit.\n{\n  global:\n${names}  local:\n    *;\n};\n")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  # Catch a missing dependency at link time.  Clang's sanitizer runtimes live in the
  # executable, not in the library, so there the check cannot hold.
  if(NOT (PW_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  add_test(NAME ${target}.exports
           COMMAND ${CMAKE_SOURCE_DIR}/tests/check_exports.sh $<TARGET_FILE:${target}> ${table_abs})
endfunction()
