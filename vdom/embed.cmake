# Writes a C++ source defining a std::string_view with the text of a file, after the text
# of PREFIX when one is given.
# cmake [-DPREFIX=<file>] [-DHEADER=<include> -DNAMESPACE=<ns>] -DIN=<file> -DOUT=<source> -DNAME=<variable> -P embed.cmake
if(NOT HEADER)
  set(HEADER "vdom/page.hpp")
  set(NAMESPACE "vdom::page")
endif()
set(text "")
if(PREFIX)
  file(READ "${PREFIX}" text)
endif()
file(READ "${IN}" body)
string(APPEND text "${body}")
set(delim "vdomjs")
file(WRITE "${OUT}" "#include \"${HEADER}\"\nnamespace ${NAMESPACE} {\nconst std::string_view ${NAME} = R\"${delim}(${text})${delim}\";\n}\n")
