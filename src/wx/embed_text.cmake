# Writes the text file IN as a C++ raw string literal into OUT, for #include.
file(READ ${IN} text)
string(FIND "${text}" ")EMBEDDED\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw string's closing sequence")
endif()
file(WRITE ${OUT} "R\"EMBEDDED(${text})EMBEDDED\"\n")
