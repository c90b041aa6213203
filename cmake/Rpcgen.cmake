# XDR filters from ONC RPC definitions (.x files) with rpcgen.
#
#   pw_rpcgen(TARGET name DEFINITIONS a.x b.x ...)
#
# makes the static library `name` of the filters (a_xdr.c, ...), whose users include the headers as
# "rpc/a.h".  Each definition is copied beside its outputs first: rpcgen names the header it
# includes after the file it was given.
find_program(RPCGEN rpcgen REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TIRPC REQUIRED IMPORTED_TARGET libtirpc)

function(pw_rpcgen)
  cmake_parse_arguments(R "" "TARGET" "DEFINITIONS" ${ARGN})
  set(root ${CMAKE_CURRENT_BINARY_DIR}/${R_TARGET})
  set(out ${root}/rpc)
  file(MAKE_DIRECTORY ${out})
  set(sources "")
  set(headers "")
  foreach(definition ${R_DEFINITIONS})
    get_filename_component(x ${definition} ABSOLUTE)
    get_filename_component(stem ${definition} NAME_WE)
    add_custom_command(
      OUTPUT ${out}/${stem}.h ${out}/${stem}_xdr.c
      # rpcgen refuses to overwrite its outputs, so a changed definition needs them gone first.
      COMMAND ${CMAKE_COMMAND} -E rm -f ${out}/${stem}.h ${out}/${stem}_xdr.c
      COMMAND ${CMAKE_COMMAND} -E copy ${x} ${out}/${stem}.x
      COMMAND ${CMAKE_COMMAND} -E chdir ${out} ${RPCGEN} -h ${stem}.x -o ${stem}.h
      COMMAND ${CMAKE_COMMAND} -E chdir ${out} ${RPCGEN} -c ${stem}.x -o ${stem}_xdr.c
      DEPENDS ${x}
      COMMENT "rpcgen ${stem}.x for ${R_TARGET}")
    list(APPEND sources ${out}/${stem}_xdr.c)
    list(APPEND headers ${out}/${stem}.h)
  endforeach()
  add_library(${R_TARGET} STATIC ${sources} ${headers})
  # rpcgen's filters declare a buffer they do not always use.
  set_source_files_properties(${sources} PROPERTIES
    COMPILE_OPTIONS "-Wno-unused-variable;-Wno-incompatible-pointer-types")
  target_include_directories(${R_TARGET} PUBLIC ${root})
  target_link_libraries(${R_TARGET} PUBLIC PkgConfig::TIRPC)
endfunction()

# A program that loads the RPC runtime only later (the driver loads the lookup client library by
# name) must have it from the start in a sanitizer build: the sanitizers' XDR interceptors look the
# real functions up when the program starts, and find nothing in a runtime that is not there yet.
function(pw_rpc_runtime_at_start target)
  if(PW_SANITIZE)
    target_link_options(${target} PRIVATE "LINKER:--no-as-needed")
    target_link_libraries(${target} PRIVATE PkgConfig::TIRPC)
  endif()
endfunction()
