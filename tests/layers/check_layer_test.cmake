# cmake -DROOT=<source dir> -DSCRATCH=<empty folder> -P check_layer_test.cmake
# Runs cmake/check_layer.cmake over small files laid out as src/LAYER/NAME under SCRATCH and
# compares its verdict, and the FILE:LINE it names, with the table below. Then the same for
# the real src/files/text_list.cpp with an include that points up added at its end: its
# own text holds a "[" without its "]", which once hid every line after it.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${SCRATCH}")
string(ASCII 13 cr)
set(failures "")
set(count 0)

# run_check(RESULT OUTPUT LAYER USES SYSTEM_HEADERS EXCEPT FILE...): the check's exit status
# and what it printed.
function(run_check result output layer uses system except)
  string(REPLACE ";" "," files "${ARGN}")
  string(REPLACE ";" "," uses "${uses}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DLAYER=${layer} "-DFILES=${files}" "-DUSES=${uses}"
            -DSYSTEM_HEADERS=${system} "-DEXCEPT=${except}" -DROOT=${SCRATCH} -DSTAMP=${SCRATCH}/checked
            -P ${ROOT}/cmake/check_layer.cmake
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # The message is wrapped at spaces: one line again, to look for a FILE:LINE in it.
  string(REGEX REPLACE "[ \n]+" " " out "${out}")
  set(${result} ${rc} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

# expect(NAME VERDICT WHERE RC OUTPUT): VERDICT is pass or fail; a failure must name WHERE
# (FILE:LINE), and nothing else.
function(expect name verdict where rc out)
  math(EXPR n "${count} + 1")
  set(count ${n} PARENT_SCOPE)
  set(why "")
  if(verdict STREQUAL "pass" AND NOT rc EQUAL 0)
    set(why "refused: ${out}")
  elseif(verdict STREQUAL "fail")
    string(REGEX MATCHALL "src/[a-z]+/[^ :]+:[0-9]+:" named "${out}")
    if(rc EQUAL 0)
      set(why "passed")
    elseif(NOT named STREQUAL "${where}:")
      set(why "named '${named}' instead of '${where}:': ${out}")
    endif()
  endif()
  if(why STREQUAL "")
    message(STATUS "ok: ${name}")
  else()
    message(STATUS "FAILED: ${name}: ${why}")
    set(failures "${failures}\n  ${name}" PARENT_SCOPE)
  endif()
endfunction()

# layer_case(NAME LAYER USES SYSTEM_HEADERS EXCEPT VERDICT WHERE TEXT): TEXT becomes
# src/LAYER/case.cpp ("<CR>" a carriage return); WHERE is the line a failure must name.
function(layer_case name layer uses system except verdict where text)
  string(REPLACE "<CR>" "${cr}" text "${text}")
  string(MAKE_C_IDENTIFIER "${name}" id)
  set(file "${SCRATCH}/${id}/src/${layer}/case.cpp")
  file(WRITE "${file}" "${text}")
  set(saved_root "${SCRATCH}")
  set(SCRATCH "${SCRATCH}/${id}")
  run_check(rc out "${layer}" "${uses}" "${system}" "${except}" "${file}")
  set(SCRATCH "${saved_root}")
  set(count ${count})
  expect("${name}" "${verdict}" "src/${layer}/case.cpp:${where}" "${rc}" "${out}")
  set(count ${count} PARENT_SCOPE)
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# What a line before the include holds must not hide it.
layer_case("an unbalanced [ before it" files text OFF "" fail 2 [==[s[0;
#include "app/form14.h"
]==])
layer_case("a comment with [from, end)" files text OFF "" fail 3 [==[// Every break in [from, end), in order.
int x;
#include "app/form14.h"
]==])
layer_case("an unbalanced ] before it" files text OFF "" fail 2 [==[int a = b[1]];
#include "app/form14.h"
]==])
layer_case("semicolons on the line before" files text OFF "" fail 2 [==[a; b; ;;
#include "app/form14.h"
]==])
layer_case("a backslash inside a line before" files text OFF "" fail 2 [==[const char* s = "a\\b\;";
#include "app/form14.h"
]==])
layer_case("brackets on the include's own line" files text OFF "" fail 1 [==[#include "app/form14.h"  // [x; \y
]==])
layer_case("a CMake variable's form before it" files text OFF "" fail 2 [==[// ${LAYER} @x@ $<0:y>
#include "app/form14.h"
]==])
layer_case("CR LF line ends" files text OFF "" fail 2 "int x;<CR>\n#include \"app/form14.h\"<CR>\n")
layer_case("no line end after the include" files text OFF "" fail 2 "int x;\n#include \"app/form14.h\"")
layer_case("a directive continued on the next line" files text OFF "" fail 2 [==[int x;
#include \
  "app/form14.h"
]==])
layer_case("a comment continued over the include" files text OFF "" pass 0 [==[// no include \
#include "app/form14.h"
]==])

# Every way of naming a header of a layer above is judged.
layer_case("quotes" ui text OFF "" fail 1 [==[#include "browser/web_browser.h"
]==])
layer_case("angle brackets" files text OFF "" fail 1 [==[#include <app/form14.h>
]==])
layer_case("spaces around the hash" files text OFF "" fail 1 [==[  #  include	<app/form14.h>
]==])
layer_case("a ./ before the folder" files text OFF "" fail 1 [==[#include "./app/form14.h"
]==])
layer_case("a doubled slash" files text OFF "" fail 1 [==[#include <app//form14.h>
]==])
layer_case("include_next" files text OFF "" fail 1 [==[#include_next <app/form14.h>
]==])
layer_case(".. through the own folder" files text OFF "" fail 1 [==[#include "files/../app/form14.h"
]==])
layer_case(".. to a layer it may use" files text OFF "" fail 1 [==[#include "../text/utf8.h"
]==])
layer_case(".. in angle brackets" text "" OFF "" fail 1 [==[#include <text/../text/utf8.h>
]==])
layer_case("an absolute path" files text OFF "" fail 1 [==[#include "/usr/src/app/form14.h"
]==])
layer_case("a toolkit header in quotes" browser "text;files;ui" OFF "" fail 1 [==[#include "gtk/gtk.h"
]==])
layer_case("a toolkit header" files text OFF "" fail 1 [==[#include <webkit2/webkit2.h>
]==])

# What the rule allows.
layer_case("its own folder and the layers it uses" browser "text;files;ui" OFF "" pass 0 [==[#include "browser/page_model.h"
#include <files/system.h>
#include "text/utf8.h"
#include "ui/application.h"
#include <vector>
#include "generated.inc"
]==])
layer_case("the toolkits in the wx layer" wx "text;files;ui;browser;tweets;app" ON "" pass 0 [==[#include <gtk/gtk.h>
#include "app/form14.h"
]==])
layer_case("an exception by name" browser "text;files;ui" OFF "case.cpp app/form14.h" pass 0 [==[#include "app/form14.h"
]==])
layer_case("an exception is for its file alone" browser "text;files;ui" OFF "other.cpp app/form14.h" fail 1 [==[#include "app/form14.h"
]==])

# The real text_list.cpp: passes as it is, and fails at each form added after its last line.
set(copy "${SCRATCH}/text_list/src/files/text_list.cpp")
file(READ "${ROOT}/src/files/text_list.cpp" original)
string(REGEX MATCHALL "\n" ends "${original}")
list(LENGTH ends lines)
math(EXPR added "${lines} + 1")
set(saved_root "${SCRATCH}")
set(SCRATCH "${SCRATCH}/text_list")
file(WRITE "${copy}" "${original}")
run_check(rc out files text OFF "" "${copy}")
expect("text_list.cpp as it is" pass "" "${rc}" "${out}")
foreach(form [["app/form14.h"]] [[<app/form14.h>]] [["files/../app/form14.h"]])
  file(WRITE "${copy}" "${original}#include ${form}\n")
  run_check(rc out files text OFF "" "${copy}")
  expect("text_list.cpp with #include ${form} at its end" fail "src/files/text_list.cpp:${added}"
         "${rc}" "${out}")
endforeach()
set(SCRATCH "${saved_root}")

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "The layer check went wrong in:${failures}")
endif()
message(STATUS "${count} cases of the layer check")
