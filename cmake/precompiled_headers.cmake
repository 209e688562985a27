# Every file of the project includes some of Qt's core headers, and parsing them costs most of a
# file's build time. They are parsed once per tree, into one precompiled header that every target
# reuses: the library files took 1077 s of compiler time without it and 403 s with it.
#
# GCC takes a precompiled header only where it was made with the same code model: a precompiled
# header made for a library (-fPIC) is refused by a program (-fPIE), silently falling back to the
# headers' text. Programs are therefore built with -fPIC too (they still link as position-independent
# executables), and -Winvalid-pch warns should a target's flags ever stop matching the header's.

set(CMAKE_CXX_COMPILE_OPTIONS_PIE "${CMAKE_CXX_COMPILE_OPTIONS_PIC}")
add_compile_options(-Winvalid-pch)

add_library(precompiled_headers OBJECT ${CMAKE_CURRENT_LIST_DIR}/precompiled_headers.cpp)
target_link_libraries(precompiled_headers PRIVATE Qt6::Core)
target_precompile_headers(precompiled_headers PRIVATE
  <QtCore>
  <condition_variable>
  <functional>
  <memory>
  <mutex>
  <optional>
  <thread>)

# The build targets of a directory and of every directory below it.
function(_station_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _station_targets_below("${sub}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether a target builds against Qt, directly or through the project's libraries it links: the
# shared header is Qt's, and a file built without Qt's definitions could not take it.
function(_station_uses_qt target out)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  set(uses FALSE)
  foreach(library IN LISTS libraries interface)
    if(library MATCHES "^Qt6::")
      set(uses TRUE)
    elseif(TARGET ${library} AND NOT library MATCHES "::")
      _station_uses_qt(${library} through)
      if(through)
        set(uses TRUE)
      endif()
    endif()
    if(uses)
      break()
    endif()
  endforeach()
  set(${out} ${uses} PARENT_SCOPE)
endfunction()

# Makes every compiled target of the tree that builds against Qt reuse the shared precompiled
# header. Called once, after all the project's directories are added.
function(station_share_precompiled_headers)
  _station_targets_below("${PROJECT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target STREQUAL "precompiled_headers"
       OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    _station_uses_qt(${target} uses_qt)
    if(NOT uses_qt)
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM precompiled_headers)
  endforeach()
endfunction()
