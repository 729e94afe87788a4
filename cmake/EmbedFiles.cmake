# corvalind_embed_files(<target> NAMESPACE ns FILES name=path ...)
# Makes a static library whose header <generated/embedded/<target>.hpp> declares
# `std::span<const unsigned char> name()` for each file.
function(corvalind_embed_files target)
  cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
  set(out_dir ${CMAKE_BINARY_DIR}/generated/embedded)
  set(header ${out_dir}/${target}.hpp)
  set(source ${out_dir}/${target}.cpp)
  set(paths)
  set(specs)
  foreach(entry ${ARG_FILES})
    string(REPLACE "=" ";" parts ${entry})
    list(GET parts 0 name)
    list(GET parts 1 path)
    list(APPEND paths ${path})
    list(APPEND specs "${name}=${path}")
  endforeach()
  list(JOIN specs "|" joined_specs)
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -DSOURCE=${source} -DNAMESPACE=${ARG_NAMESPACE}
            "-DSPECS=${joined_specs}" -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFilesScript.cmake
    DEPENDS ${paths} ${CMAKE_SOURCE_DIR}/cmake/EmbedFilesScript.cmake
    COMMENT "Embedding ${target}" VERBATIM)
  add_library(${target} STATIC ${source} ${header})
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated)
endfunction()
