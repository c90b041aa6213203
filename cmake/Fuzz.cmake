# Fuzz targets.  Each target defines LLVMFuzzerTestOneInput.  With PW_FUZZ
# (clang) it links libFuzzer; otherwise it links a small replay driver, and a
# test replays the checked-in corpus through it, under the sanitizers in CI.
#
#   pw_add_fuzz_target(<name>
#     SOURCES <file>...    the harness, and any code compiled into the target itself
#     LIBS <library>...    the libraries it links: the code under test
#     CORPUS <folder>      the checked-in corpus: replayed as a test; read-only seed of a campaign
#     DICT <file>          libFuzzer dictionary (fuzz/dict/), used by the test and by tools/fuzz.sh
#     MAX_LEN <octets>     longest input libFuzzer makes (default 4096))
#
# Coverage: libFuzzer only sees code compiled with -fsanitize=fuzzer[-no-link].
# The harness and SOURCES are compiled with it.  For LIBS, PW_FUZZ builds a
# second, instrumented copy of every library of this project that the target
# links, directly or through another library of ours: <lib>_fuzzcov, an object
# library of <lib>'s sources with <lib>'s include folders, definitions and
# options.  The target links those copies instead of the libraries; the
# installed libraries stay uninstrumented and link without the fuzzer runtime.
# Outside libraries (imported targets, system libraries) are linked as they are.
# A library that takes its objects from an object library ($<TARGET_OBJECTS:x>)
# gets the copy of that object library, so `LIBS msgcodec` and
# `LIBS msgcodec_objects` give the same instrumented code.
#
# Code that a shared library hides (internal C++ classes) cannot be linked from
# the library in a replay build; such a target names the sources in SOURCES
# instead (platform_ini_fuzz), or links the object library the shared library is
# made of (codec_decode_fuzz).
#
# With PW_FUZZ, <build folder>/fuzz-targets/<name>.env records the target's binary,
# corpus, dictionary and length limit for tools/fuzz.sh.

if(PW_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "PW_FUZZ needs clang (libFuzzer): configure with CC=clang CXX=clang++")
endif()

# Sets ${out} to the library ${lib} names (an alias resolved) when this project builds it
# from sources, else to "".
function(_pw_fuzz_project_library out lib)
  set(${out} "" PARENT_SCOPE)
  if(NOT TARGET "${lib}")
    return()
  endif()
  get_target_property(aliased ${lib} ALIASED_TARGET)
  if(aliased)
    set(lib ${aliased})
  endif()
  get_target_property(imported ${lib} IMPORTED)
  get_target_property(type ${lib} TYPE)
  if(imported OR NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
    return()
  endif()
  set(${out} ${lib} PARENT_SCOPE)
endfunction()

# Makes ${lib}_fuzzcov once per build tree, with the copies of the project libraries it
# links.  The global property _PW_FUZZCOV_OBJECTS_${lib} lists every object library that
# holds code of the copy: object files reach only a target that links their library
# directly, so the fuzz target links all of them.
function(_pw_fuzz_copy lib)
  if(TARGET ${lib}_fuzzcov)
    return()
  endif()
  get_target_property(dir ${lib} SOURCE_DIR)
  get_target_property(bindir ${lib} BINARY_DIR)
  get_target_property(sources ${lib} SOURCES)
  get_target_property(links ${lib} LINK_LIBRARIES)
  if(NOT links)
    set(links "")
  endif()
  set(own "")
  set(objects "")
  set(copied_links "")
  set(generated FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "^\\$<TARGET_OBJECTS:([^>]+)>$")
      _pw_fuzz_copy(${CMAKE_MATCH_1})
      list(APPEND copied_links ${CMAKE_MATCH_1}_fuzzcov)
      get_property(more GLOBAL PROPERTY _PW_FUZZCOV_OBJECTS_${CMAKE_MATCH_1})
      list(APPEND objects ${more})
      continue()
    endif()
    if(s MATCHES "\\$<")
      message(FATAL_ERROR "${lib}: the fuzz copy cannot follow the source '${s}'")
    endif()
    if(NOT IS_ABSOLUTE "${s}")
      if(EXISTS ${dir}/${s})
        set(s ${dir}/${s})
      else()
        set(s ${bindir}/${s})
      endif()
    endif()
    list(APPEND own ${s})
  endforeach()
  foreach(l IN LISTS links)
    # CMake marks the items that another folder linked with "::@(folder id)" ... "::@".
    if(l MATCHES "^::@")
      continue()
    endif()
    _pw_fuzz_project_library(ours "${l}")
    if(ours)
      _pw_fuzz_copy(${ours})
      list(APPEND copied_links ${ours}_fuzzcov)
      get_property(more GLOBAL PROPERTY _PW_FUZZCOV_OBJECTS_${ours})
      list(APPEND objects ${more})
    else()
      list(APPEND copied_links ${l})
    endif()
  endforeach()

  set(copy ${lib}_fuzzcov)
  if(own)
    add_library(${copy} OBJECT ${own})
    target_include_directories(${copy} PRIVATE $<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${copy} PRIVATE $<TARGET_PROPERTY:${lib},COMPILE_DEFINITIONS>)
    target_compile_options(${copy} PRIVATE $<TARGET_PROPERTY:${lib},COMPILE_OPTIONS>
                                           -fsanitize=fuzzer-no-link)
    foreach(p C_VISIBILITY_PRESET CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)
      get_target_property(v ${lib} ${p})
      if(NOT v STREQUAL "v-NOTFOUND")
        set_property(TARGET ${copy} PROPERTY ${p} ${v})
      endif()
    endforeach()
    # Options a folder gives single files (rpcgen's output, for instance) belong to that folder.
    foreach(s IN LISTS own)
      foreach(p COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES)
        get_source_file_property(v ${s} TARGET_DIRECTORY ${lib} ${p})
        if(v)
          set_source_files_properties(${s} TARGET_DIRECTORY ${copy} PROPERTIES ${p} "${v}")
        endif()
      endforeach()
      get_source_file_property(v ${s} TARGET_DIRECTORY ${lib} GENERATED)
      if(v)
        set(generated TRUE)
      endif()
    endforeach()
    # A generated source is made by a rule of the library's folder: build the library first.
    if(generated)
      add_dependencies(${copy} ${lib})
    endif()
    list(APPEND objects ${copy})
  else()
    add_library(${copy} INTERFACE)
  endif()
  # Consumers of the copy see what consumers of the library see; the copy's own link items
  # carry the usage requirements of the libraries below it.
  target_include_directories(${copy} INTERFACE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${copy} INTERFACE $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(${copy} INTERFACE $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_OPTIONS>)
  if(own)
    target_link_libraries(${copy} PUBLIC ${copied_links})
  else()
    target_link_libraries(${copy} INTERFACE ${copied_links})
  endif()
  list(REMOVE_DUPLICATES objects)
  set_property(GLOBAL PROPERTY _PW_FUZZCOV_OBJECTS_${lib} ${objects})
endfunction()

function(pw_add_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS;DICT;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  add_executable(${name} ${F_SOURCES})
  if(PW_FUZZ)
    set(libs "")
    foreach(l IN LISTS F_LIBS)
      _pw_fuzz_project_library(ours "${l}")
      if(ours)
        _pw_fuzz_copy(${ours})
        get_property(objects GLOBAL PROPERTY _PW_FUZZCOV_OBJECTS_${ours})
        list(APPEND libs ${ours}_fuzzcov ${objects})
      else()
        list(APPEND libs ${l})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES libs)
    target_link_libraries(${name} PRIVATE ${libs})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  endif()

  set(corpus "")
  if(F_CORPUS)
    get_filename_component(corpus ${F_CORPUS} ABSOLUTE)
  endif()
  set(dict "")
  set(dict_arg "")
  if(F_DICT)
    get_filename_component(dict ${F_DICT} ABSOLUTE)
    if(NOT EXISTS ${dict})
      message(FATAL_ERROR "${name}: no dictionary ${dict}")
    endif()
    set(dict_arg -dict=${dict})
  endif()
  if(PW_FUZZ)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name}.env
         CONTENT "binary=$<TARGET_FILE:${name}>\ncorpus=${corpus}\ndict=${dict}\nmax_len=${F_MAX_LEN}\n")
  endif()
  if(NOT corpus)
    return()
  endif()
  if(PW_FUZZ)
    # libFuzzer writes new inputs into its first folder: a scratch folder of the
    # build tree, so the checked-in corpus is only read.
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    file(MAKE_DIRECTORY ${scratch})
    add_test(NAME ${name}.fuzz
             COMMAND ${name} -runs=20000 -max_len=${F_MAX_LEN} ${dict_arg}
                     -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}- ${scratch} ${corpus})
  else()
    add_test(NAME ${name}.replay COMMAND ${name} ${corpus})
  endif()
endfunction()
