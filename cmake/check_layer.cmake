# Checks the #include lines of one layer's files against its rule (cmake/layers.cmake):
#   cmake -DLAYER=ui -DFILES=a.cpp,b.h -DUSES=text -DEXCEPT="a.cpp files/c.h"
#         -DSYSTEM_HEADERS=OFF -DROOT=<source dir> -DSTAMP=<file> -P check_layer.cmake
# A file may include headers of its own folder, of LAYER's folder and of the USES layers,
# and the standard library's; the toolkits' headers only where SYSTEM_HEADERS is on. Each
# include beyond that is reported as FILE:LINE with the rule it breaks; then the check
# fails. On success it touches STAMP.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" files "${FILES}")
string(REPLACE "," ";" uses "${USES}")
string(REPLACE "," ";" except "${EXCEPT}")
# The folders of src/ that are layers; a quoted include of another folder (a test's own
# header, a generated file) is no layer's business.
set(layers text files ui browser tweets app wx)
# The toolkits' headers: only the wx layer's business.
set(toolkit_prefixes wx/ gtk/ gdk/ glib gio/ gobject/ webkit jsc/ JavaScriptCore/ libsoup/ cairo
    pango)

if(uses)
  string(REPLACE ";" "/, " rule_uses "${uses}")
  set(rule_uses "${rule_uses}/")
else()
  set(rule_uses "nothing of the program's but its own folder")
endif()

set(problems)
foreach(file IN LISTS files)
  get_filename_component(own ${file} DIRECTORY)
  get_filename_component(own ${own} NAME)
  get_filename_component(base ${file} NAME)
  file(RELATIVE_PATH shown ${ROOT} ${file})
  file(STRINGS ${file} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/[^\"]*\"")
      set(included ${CMAKE_MATCH_0})
      set(folder ${CMAKE_MATCH_1})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      if(NOT folder IN_LIST layers OR folder STREQUAL own OR folder STREQUAL LAYER OR
         folder IN_LIST uses OR "${base} ${header}" IN_LIST except)
        continue()
      endif()
      list(APPEND problems
        "${shown}:${number}: includes \"${header}\", but src/${LAYER}/ may use only ${rule_uses} (the layer rule in src/${LAYER}/CMakeLists.txt: a layer uses only the layers below it)")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"(\\.\\./[^\"]*)\"")
      list(APPEND problems
        "${shown}:${number}: includes \"${CMAKE_MATCH_1}\" by a relative path, which the layer rule in src/${LAYER}/CMakeLists.txt cannot check: name the layer's folder")
    elseif(NOT SYSTEM_HEADERS AND line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
      set(header ${CMAKE_MATCH_1})
      foreach(prefix IN LISTS toolkit_prefixes)
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0)
          list(APPEND problems
            "${shown}:${number}: includes <${header}>, but only src/wx/ includes wxWidgets, GTK or WebKit headers (the layer rule in src/${LAYER}/CMakeLists.txt)")
          break()
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "An include points up a layer or out of it:\n${text}")
endif()
file(TOUCH ${STAMP})
