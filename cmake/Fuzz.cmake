# Fuzz targets.  Each target defines LLVMFuzzerTestOneInput.  With PW_FUZZ
# (clang) it links libFuzzer; otherwise it links a small replay driver, and a
# test replays the checked-in corpus through it, under the sanitizers in CI.

function(pw_add_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(PW_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  endif()
  if(F_CORPUS)
    get_filename_component(corpus ${F_CORPUS} ABSOLUTE)
    if(PW_FUZZ)
      # libFuzzer writes new inputs into its first folder: a scratch folder of the
      # build tree, so the checked-in corpus is only read.
      set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
      file(MAKE_DIRECTORY ${scratch})
      add_test(NAME ${name}.fuzz COMMAND ${name} -runs=20000 -max_len=4096 ${scratch} ${corpus})
    else()
      add_test(NAME ${name}.replay COMMAND ${name} ${corpus})
    endif()
  endif()
endfunction()
