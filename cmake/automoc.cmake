# Two costs of Qt's automatic moc step, measured on a whole tree of this project:
#
# - moc reads every header a file includes, through every include directory of its target, to learn
#   their macros; a test that includes <QtTest> or a widget's header makes it read much of Qt and of
#   the C++ library. For the project's classes nothing in those headers changes what moc writes, and
#   the moc step of the whole tree took 91 s that way against 6 s with only the project's own include
#   directories. moc therefore runs through a wrapper that passes it only those. Should a class ever
#   need a Qt header's macro, its moc output would not compile: the build says so.
# - Most targets have no header for moc (their files include their own .moc), so the file that
#   gathers the moc outputs is empty; with the shared precompiled header it still took 1.4 s to
#   compile, the time it takes to load the header. It is compiled without it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/moc_project_includes.sh.in
               ${CMAKE_BINARY_DIR}/moc_project_includes.sh.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/moc_project_includes.sh
     INPUT ${CMAKE_BINARY_DIR}/moc_project_includes.sh.in
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Applies both to every target of the tree that runs moc. Called once, after all the project's
# directories are added.
function(station_tune_automoc)
  _station_targets_below("${PROJECT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT automoc)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${CMAKE_BINARY_DIR}/moc_project_includes.sh)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endfunction()
