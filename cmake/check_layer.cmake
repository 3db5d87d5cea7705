# Checks the #include lines of one layer's files against its rule (cmake/layers.cmake):
#   cmake -DLAYER=ui -DFILES=a.cpp,b.h -DUSES=text -DEXCEPT="a.cpp files/c.h"
#         -DSYSTEM_HEADERS=OFF -DROOT=<source dir> -DSTAMP=<file> -P check_layer.cmake
# A file may include headers of its own folder, of LAYER's folder and of the USES layers,
# and the standard library's; the toolkits' headers only where SYSTEM_HEADERS is on. Every
# include is judged, in quotes or angle brackets alike: each layer exports src/ as an
# include folder, so <app/form14.h> finds the form as surely as "app/form14.h" does. A path
# with a ".." part is refused outright: where it lands depends on the folder it is looked up
# from, so no rule can judge it; so is an absolute path. Each include beyond the rule is
# reported as FILE:LINE with the rule it breaks; then the check fails. On success it touches
# STAMP.
#
# Each file is read whole and cut at its line feeds by hand: a CMake list would merge the
# lines after an unbalanced "[" into one element, and split a line at a ";", so includes
# after such a line would go unseen.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" files "${FILES}")
string(REPLACE "," ";" uses "${USES}")
string(REPLACE "," ";" except "${EXCEPT}")
# The folders of src/ that are layers; an include of another folder (a test's own header, a
# generated file, the standard library) is no layer's business.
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

# The report, one problem a line; kept as text, not as a list, for the same reason.
set(problems "")

# judge(): the rule for the included path in `header`, written between `open` and `close`.
macro(judge)
  set(shown_include "${open}${header}${close}")
  # "app//x.h" and "./app/x.h" find the same file as "app/x.h".
  string(REGEX REPLACE "/+" "/" bare "${header}")
  string(REGEX REPLACE "(^|/)(\\./)+" "\\1" bare "${bare}")
  string(REGEX REPLACE "/.*" "" folder "${bare}")
  if("${header}" MATCHES "(^|/)\\.\\.(/|$)")
    string(APPEND problems
      "\n${shown}:${number}: includes ${shown_include} by a path with \"..\", which the layer rule in src/${LAYER}/CMakeLists.txt cannot judge: name the layer's folder from src/")
  elseif("${header}" MATCHES "^/")
    string(APPEND problems
      "\n${shown}:${number}: includes ${shown_include} by an absolute path, which the layer rule in src/${LAYER}/CMakeLists.txt cannot judge: name the layer's folder from src/")
  elseif(NOT "${bare}" STREQUAL "${folder}" AND "${folder}" IN_LIST layers)
    if(NOT ("${folder}" STREQUAL "${own}" OR "${folder}" STREQUAL "${LAYER}" OR
            "${folder}" IN_LIST uses OR "${base} ${bare}" IN_LIST except))
      string(APPEND problems
        "\n${shown}:${number}: includes ${shown_include}, but src/${LAYER}/ may use only ${rule_uses} (the layer rule in src/${LAYER}/CMakeLists.txt: a layer uses only the layers below it)")
    endif()
  elseif(NOT SYSTEM_HEADERS)
    foreach(prefix IN LISTS toolkit_prefixes)
      string(FIND "${bare}" "${prefix}" at)
      if(at EQUAL 0)
        string(APPEND problems
          "\n${shown}:${number}: includes ${shown_include}, but only src/wx/ includes wxWidgets, GTK or WebKit headers (the layer rule in src/${LAYER}/CMakeLists.txt)")
        break()
      endif()
    endforeach()
  endif()
endmacro()

# check_line(): judges the directive in `line` (its lines continued by backslashes joined).
macro(check_line)
  if("${line}" MATCHES "^[ \t]*#[ \t]*include(_next)?[ \t]*\"([^\"]*)\"")
    set(header "${CMAKE_MATCH_2}")
    set(open "\"")
    set(close "\"")
    judge()
  elseif("${line}" MATCHES "^[ \t]*#[ \t]*include(_next)?[ \t]*<([^>]*)>")
    set(header "${CMAKE_MATCH_2}")
    set(open "<")
    set(close ">")
    judge()
  endif()
endmacro()

foreach(file IN LISTS files)
  get_filename_component(own "${file}" DIRECTORY)
  get_filename_component(own "${own}" NAME)
  get_filename_component(base "${file}" NAME)
  file(RELATIVE_PATH shown "${ROOT}" "${file}")
  file(READ "${file}" rest)
  set(number 0)
  set(line "")
  set(first 0)
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
      set(piece "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${end} piece)
      math(EXPR next "${end} + 1")
      string(SUBSTRING "${rest}" ${next} -1 rest)
    endif()
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "\r$" "" piece "${piece}")
    # A line that ends in a backslash goes on in the next; the directive is reported at the
    # line where it begins.
    if(line STREQUAL "")
      set(first ${number})
    endif()
    if("${piece}" MATCHES "\\\\$")
      string(REGEX REPLACE "\\\\$" "" piece "${piece}")
      string(APPEND line "${piece}")
      continue()
    endif()
    string(APPEND line "${piece}")
    set(here ${number})
    set(number ${first})
    check_line()
    set(number ${here})
    set(line "")
  endwhile()
  if(NOT line STREQUAL "")
    set(number ${first})
    check_line()
  endif()
endforeach()

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "An include points up a layer or out of it:${problems}")
endif()
file(TOUCH "${STAMP}")
