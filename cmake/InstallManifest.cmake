# The last step of `cmake --install`: writes PELLMONT_MANIFEST (relative to the prefix), one line
# for every file this install put in the tree and one for each folder on the way to one (ending
# in "/"), the manifest itself included. The updater replaces only a tree that holds nothing
# else, so a prefix shared with other programs is never swapped out.
# CMake records each installed file by its path under the prefix, without DESTDIR.
set(entries "${PELLMONT_MANIFEST}")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  string(FIND "${file}" "${CMAKE_INSTALL_PREFIX}/" at)
  if(at EQUAL 0)
    string(LENGTH "${CMAKE_INSTALL_PREFIX}/" skip)
    string(SUBSTRING "${file}" ${skip} -1 relative)
    list(APPEND entries "${relative}")
  endif()
endforeach()
set(folders "")
foreach(entry IN LISTS entries)
  cmake_path(GET entry PARENT_PATH parent)
  while(NOT parent STREQUAL "")
    list(APPEND folders "${parent}/")
    cmake_path(GET parent PARENT_PATH parent)
  endwhile()
endforeach()
list(APPEND entries ${folders})
list(REMOVE_DUPLICATES entries)
list(SORT entries)
list(JOIN entries "\n" text)
set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${PELLMONT_MANIFEST}")
message(STATUS "Installing: ${path}")
file(WRITE "${path}" "${text}\n")
# install_manifest.txt in the build folder lists it too, so removing an install removes it.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/${PELLMONT_MANIFEST}")
