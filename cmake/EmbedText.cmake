# Turns a text file into a C++ source that defines one std::string_view holding the file's bytes,
# so that a program carries the text without needing the file at run time.
#
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DVARIABLE=<name> -P EmbedText.cmake
#
# The text goes into a raw string literal; a file that happens to hold the literal's closing
# delimiter stops the build instead of being cut short. The output is rewritten only when it
# changes, so an unchanged input never recompiles anything.
cmake_minimum_required(VERSION 3.25)

foreach(required INPUT OUTPUT NAMESPACE VARIABLE)
  if(NOT ${required})
    message(FATAL_ERROR "EmbedText: ${required} is not set")
  endif()
endforeach()
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "EmbedText: ${INPUT} not found")
endif()

file(READ "${INPUT}" content)
set(delimiter "qvembed")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "EmbedText: ${INPUT} holds the sequence )${delimiter}\" and cannot be embedded")
endif()
get_filename_component(input_name "${INPUT}" NAME)

set(source "// Generated from ${input_name} by EmbedText.cmake; do not edit.\n")
string(APPEND source "#include <string_view>\n\n")
string(APPEND source "namespace ${NAMESPACE} {\n\n")
string(APPEND source "extern const std::string_view ${VARIABLE};\n")
string(APPEND source "const std::string_view ${VARIABLE} = R\"${delimiter}(${content})${delimiter}\";\n\n")
string(APPEND source "}  // namespace ${NAMESPACE}\n")

file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
