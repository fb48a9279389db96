# The layers the build enforces, from the one table of them
# (cmake/layers.txt): vyx_layer gives a target an include path of its own
# that reaches only the folders its folder may include, so an include
# against the order does not compile; vyx_check_layer_links, called once
# every target is made, refuses a library linking one of a folder it may
# not include.

file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/layers.txt _vyx_layer_rows
     REGEX "^[^# \t]")
set(VYX_LAYER_FOLDERS)
foreach(_row IN LISTS _vyx_layer_rows)
  string(STRIP "${_row}" _row)
  string(REGEX REPLACE "[ \t]+" ";" _fields "${_row}")
  list(POP_FRONT _fields _folder)
  # Each row may name only rows above it, so the table has no cycle.
  foreach(_dep IN LISTS _fields)
    if(NOT _dep IN_LIST VYX_LAYER_FOLDERS)
      message(FATAL_ERROR "cmake/layers.txt: ${_folder} may include ${_dep}, "
                          "which is no row above it")
    endif()
  endforeach()
  list(APPEND VYX_LAYER_FOLDERS ${_folder})
  set(_vyx_layer_deps_${_folder} ${_fields})
endforeach()

# The folders FOLDER may include besides its own: those of its row, and
# what each of those may, down to the bottom.
function(_vyx_layer_reach folder out)
  set(reach)
  set(todo ${_vyx_layer_deps_${folder}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST reach)
      list(APPEND reach ${next})
      list(APPEND todo ${_vyx_layer_deps_${next}})
    endif()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# vyx_layer(TARGET FOLDER): TARGET's code lives in FOLDER. Its include path
# is a directory of the build tree holding, at their places in the sources,
# links to FOLDER and to the folders it may include, and nothing else; a
# target linking TARGET sees that too, which its own row allows already.
function(vyx_layer target folder)
  if(NOT folder IN_LIST VYX_LAYER_FOLDERS)
    message(FATAL_ERROR "${target}: ${folder} has no row in cmake/layers.txt")
  endif()
  _vyx_layer_reach(${folder} reach)
  # A folder holding others (vyx/, of main()) is not linked itself: the
  # link would reach every folder in it.
  set(holds_others FALSE)
  foreach(other IN LISTS VYX_LAYER_FOLDERS)
    string(FIND "${other}" "${folder}/" at)
    if(at EQUAL 0)
      set(holds_others TRUE)
    endif()
  endforeach()
  if(NOT holds_others)
    list(APPEND reach ${folder})
  endif()
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  foreach(shown IN LISTS reach)
    get_filename_component(parent ${root}/${shown} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${shown} ${root}/${shown} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${root})
  # The coverage counters name a header by its place in the sources, not
  # by the link it was reached through, so that it counts in its folder.
  target_compile_options(${target} ${scope}
    $<$<CXX_COMPILER_ID:GNU>:-fprofile-prefix-map=${root}/=${PROJECT_SOURCE_DIR}/>)
  set_property(TARGET ${target} PROPERTY VYX_LAYER_FOLDER ${folder})
  set_property(GLOBAL APPEND PROPERTY VYX_LAYER_TARGETS ${target})
endfunction()

# Every target of a layer links only targets of folders it may include.
function(vyx_check_layer_links)
  get_property(targets GLOBAL PROPERTY VYX_LAYER_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} VYX_LAYER_FOLDER)
    _vyx_layer_reach(${folder} reach)
    list(APPEND reach ${folder})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(linked ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(linked ${target} LINK_LIBRARIES)
    endif()
    if(NOT linked)
      continue()
    endif()
    foreach(item IN LISTS linked)
      if(NOT item IN_LIST targets)
        continue()
      endif()
      get_target_property(item_folder ${item} VYX_LAYER_FOLDER)
      if(NOT item_folder IN_LIST reach)
        message(FATAL_ERROR "${target} (${folder}) links ${item} "
                "(${item_folder}), which cmake/layers.txt does not let "
                "${folder} include")
      endif()
    endforeach()
  endforeach()
endfunction()
