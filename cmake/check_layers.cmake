# olvex_check_layers(<libraries>...): every `#include "dir/..."` in a library's sources, and in
# the headers beside them, must name a directory of the library itself or of a library it links
# directly. A library's directory is the one whose CMakeLists.txt makes it, below native/bridge
# (or native/support for olvex_support); an include belongs to the library with the longest
# directory that holds it, so platform/linux/vdir/ is the vdir layer's and platform/ the
# interfaces'.
function(olvex_subsystem_dir target out)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/native ${dir})
  string(REGEX REPLACE "^bridge/" "" relative "${relative}")
  set(${out} ${relative} PARENT_SCOPE)
endfunction()

# The longest of `dirs` that holds `path` (or is it), in `out`; empty when none does.
function(olvex_owning_dir path dirs out)
  set(best "")
  string(LENGTH "${best}" best_length)
  foreach(dir IN LISTS dirs)
    string(LENGTH "${dir}" length)
    if((path STREQUAL dir OR path MATCHES "^${dir}/") AND length GREATER best_length)
      set(best ${dir})
      set(best_length ${length})
    endif()
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

# The includes of `files` that name a directory outside `allowed`, appended to `problems`.
function(olvex_check_includes files allowed known who out_var)
  set(found "${${out_var}}")
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include \"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"(([a-z_]+/)*)[^/\"]*\".*" "\\1" folder "${line}")
      string(REGEX REPLACE "/$" "" folder "${folder}")
      olvex_owning_dir("${folder}" "${known}" owner)
      if(NOT owner)
        string(REGEX REPLACE "/.*" "" owner "${folder}")
      endif()
      if(NOT owner IN_LIST allowed)
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
        string(APPEND found "\n  ${shown} includes ${folder}/, which ${who} does not use")
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

function(olvex_check_layers)
  set(known "")
  foreach(target IN LISTS ARGN olvex_support)
    olvex_subsystem_dir(${target} dir)
    list(APPEND known ${dir})
  endforeach()
  list(REMOVE_DUPLICATES known)

  set(problems "")
  foreach(target IN LISTS ARGN)
    olvex_subsystem_dir(${target} own)
    set(allowed ${own})
    get_target_property(links ${target} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(TARGET ${link} AND link MATCHES "^olvex_")
        olvex_subsystem_dir(${link} dir)
        list(APPEND allowed ${dir})
      endif()
    endforeach()
    # A folder's test support shares the layer of the folder's libraries, all of them together.
    string(MAKE_C_IDENTIFIER "${own}" key)
    list(APPEND folder_allows_${key} ${allowed})

    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(files "")
    foreach(source IN LISTS sources)
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      get_filename_component(folder ${path} DIRECTORY)
      file(GLOB headers ${folder}/*.h)
      list(APPEND files ${path} ${headers})
    endforeach()
    list(REMOVE_DUPLICATES files)
    olvex_check_includes("${files}" "${allowed}" "${known}" ${target} problems)
  endforeach()

  # Test support (a `testing/` folder) is part of the layer of the folder that holds it, so a
  # fixture cannot reach up to what its subsystem's code may not use.
  file(GLOB_RECURSE support ${PROJECT_SOURCE_DIR}/native/bridge/*/testing/*.h
    ${PROJECT_SOURCE_DIR}/native/bridge/*/testing/*.cpp)
  foreach(file IN LISTS support)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/native/bridge ${file})
    string(REGEX REPLACE "/testing/[^/]*$" "" folder "${relative}")
    olvex_owning_dir("${folder}" "${known}" owner)
    string(MAKE_C_IDENTIFIER "${owner}" key)
    if(NOT owner OR NOT DEFINED folder_allows_${key})
      continue()
    endif()
    olvex_check_includes("${file}" "${folder_allows_${key}}" "${known}" "${owner}/" problems)
  endforeach()

  if(problems)
    message(FATAL_ERROR "Includes against the layers (add the library to USES, or move the code):"
      "${problems}")
  endif()
endfunction()

# olvex_check_platform_seam(<dir>): only the backends name an operating system. Below `dir`, a
# file may include a header of a `linux/` or `mac/` folder only when it lies in such a folder
# itself or is a factory's `*_linux.cpp` or `*_mac.mm`; test modules in `fake/` folders, which
# put fakes beside the real backends, are the one exception.
function(olvex_check_platform_seam dir)
  file(GLOB_RECURSE files ${dir}/*.cpp ${dir}/*.h ${dir}/*.mm)
  set(problems "")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
    if(shown MATCHES "/(linux|mac|fake|node_modules)/" OR shown MATCHES "_(linux\\.cpp|mac\\.mm)$")
      continue()
    endif()
    file(STRINGS ${file} includes REGEX "^#include \"([a-z_]+/)*(linux|mac)/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" header "${line}")
      string(APPEND problems "\n  ${shown} includes ${header}")
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "Includes of a platform's backend above the platform layer (make the "
      "service with the factory beside its interface):${problems}")
  endif()
endfunction()
