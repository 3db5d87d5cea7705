# Writes the page model's answer tags, as page_operation.js defines them in its TAG object
# (one "name: 'letter'," a line), into OUT as C++ constants (name "text" becomes kText), so
# that the program and the page read one definition. Fails when the object is not there, a
# line of it is not of that form, or two tags share a letter.
cmake_policy(VERSION 3.25)
file(READ ${IN} text)
string(REGEX MATCH "var TAG = Object\\.freeze\\({\n([^}]*)}\\);" block "${text}")
if(NOT block)
  message(FATAL_ERROR "${IN}: no \"var TAG = Object.freeze({ ... });\"")
endif()
string(REGEX REPLACE "\n *$" "" body "${CMAKE_MATCH_1}")
string(REPLACE "\n" ";" lines "${body}")
set(constants "")
set(letters "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^    ([a-z]+): '([A-Za-z])',?$")
    message(FATAL_ERROR "${IN}: not a tag line of TAG: \"${line}\"")
  endif()
  set(name ${CMAKE_MATCH_1})
  set(letter ${CMAKE_MATCH_2})
  if(letter IN_LIST letters)
    message(FATAL_ERROR "${IN}: the tag letter '${letter}' is used twice")
  endif()
  list(APPEND letters ${letter})
  string(SUBSTRING ${name} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${name} 1 -1 rest)
  string(APPEND constants "inline constexpr char k${first}${rest} = '${letter}';\n")
endforeach()
file(WRITE ${OUT} "// Made by answer_tags.cmake from page_operation.js's TAG object: the first letter of\n"
                      "// each answer the page model's script gives.\n#pragma once\n\nnamespace page_answer {\n"
                      "${constants}}  // namespace page_answer\n")
