# Writes OUTPUT, a C++ source that defines the std::string_view NAME (namespace Quorvel_v4) with
# the bytes of INPUT. Run with cmake -P; the text may hold anything but the raw-string delimiter.
file(READ ${INPUT} text)
string(FIND "${text}" ")embedded\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the delimiter )embedded\"")
endif()
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace Quorvel_v4 {\nextern const std::string_view ${NAME};\nconst std::string_view ${NAME} = R\"embedded(${text})embedded\";\n}  // namespace Quorvel_v4\n")
