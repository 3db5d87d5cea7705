# The layers of src/, each a library of its own that uses only the layers below it:
#   text -> files -> ui -> browser -> tweets -> app -> wx
# (a layer to the right may use those to its left, as its CMakeLists.txt names them). An
# #include that points elsewhere fails the build, naming the file and the rule: each layer
# checks its own files (cmake/check_layer.cmake) whenever one of them changes.

# The handler files: TForm14's members, kept in the folder of their subsystem (the posting
# cycle in browser/, the editor in tweets/) but built into the app layer, whose rule they
# follow; they are the only files outside app/ that include the form.
define_property(GLOBAL PROPERTY AUTOPOSTER_FORM_HANDLERS
  BRIEF_DOCS "Handler files of TForm14 outside src/app/"
  FULL_DOCS "Sources that define TForm14's members in the folder of their subsystem")

# autoposter_layer(NAME [SOURCES file...] [USES layer...] [HANDLERS file...]
#                  [EXCEPT "file include"...] [SYSTEM_HEADERS] [WITH_HANDLERS]
#                  [ONE_FILE_PER_SYSTEM])
# Makes the library autoposter_NAME of the folder's SOURCES (default: its *.cpp but the
# HANDLERS; with ONE_FILE_PER_SYSTEM, of its system_*.cpp only the one of the system built
# for, system_win32.cpp or system_posix.cpp), linked to the USES layers. Its files may include their own folder's headers,
# those of the USES layers and the standard library; wxWidgets, GTK, GLib and WebKit
# headers only with SYSTEM_HEADERS. EXCEPT allows one file one include beyond that ("file
# folder/header.h"), each with its reason beside it. WITH_HANDLERS builds the handler files
# named so far into this layer, under its rule.
function(autoposter_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SYSTEM_HEADERS;WITH_HANDLERS;ONE_FILE_PER_SYSTEM" ""
                        "SOURCES;USES;HANDLERS;EXCEPT")
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT arg_SOURCES)
    file(GLOB arg_SOURCES CONFIGURE_DEPENDS ${folder}/*.cpp)
  endif()
  if(arg_ONE_FILE_PER_SYSTEM)
    list(FILTER arg_SOURCES EXCLUDE REGEX "/system_[a-z0-9]+\\.cpp$")
    if(WIN32)
      list(APPEND arg_SOURCES ${folder}/system_win32.cpp)
    else()
      list(APPEND arg_SOURCES ${folder}/system_posix.cpp)
    endif()
  endif()
  # Every source and header of the folder is checked, but the handler files, which the
  # layer that builds them checks by its own rule.
  file(GLOB checked CONFIGURE_DEPENDS ${folder}/*.h ${folder}/*.cpp)
  foreach(handler IN LISTS arg_HANDLERS)
    list(REMOVE_ITEM arg_SOURCES ${folder}/${handler})
    list(REMOVE_ITEM checked ${folder}/${handler})
    set_property(GLOBAL APPEND PROPERTY AUTOPOSTER_FORM_HANDLERS ${folder}/${handler})
  endforeach()
  if(arg_WITH_HANDLERS)
    get_property(handlers GLOBAL PROPERTY AUTOPOSTER_FORM_HANDLERS)
    list(APPEND arg_SOURCES ${handlers})
    list(APPEND checked ${handlers})
  endif()

  set(target autoposter_${name})
  set(links)
  foreach(used IN LISTS arg_USES)
    list(APPEND links autoposter_${used})
  endforeach()
  if(arg_SOURCES)
    add_library(${target} STATIC ${arg_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${target} PRIVATE ${AUTOPOSTER_WARNINGS})
    target_link_libraries(${target} PUBLIC ${links})
  else()
    # A folder of handler files only: what uses it gets the layers it builds on.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${links})
  endif()

  # The check, at build time, whenever one of the files or the rule changes.
  string(REPLACE ";" "," files_arg "${checked}")
  string(REPLACE ";" "," uses_arg "${arg_USES}")
  string(REPLACE ";" "," except_arg "${arg_EXCEPT}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.layer-checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${name} "-DFILES=${files_arg}" "-DUSES=${uses_arg}"
            "-DEXCEPT=${except_arg}" -DSYSTEM_HEADERS=${arg_SYSTEM_HEADERS}
            -DROOT=${PROJECT_SOURCE_DIR} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layer.cmake
    DEPENDS ${checked} ${folder}/CMakeLists.txt ${PROJECT_SOURCE_DIR}/cmake/check_layer.cmake
    COMMENT "Checking the includes of src/${name}/ against its layer's rule"
    VERBATIM)
  if(arg_SOURCES)
    target_sources(${target} PRIVATE ${stamp})
  else()
    add_custom_target(${target}_layer_check ALL DEPENDS ${stamp})
  endif()
endfunction()
