# Writes a C++ source defining a std::string_view with the text of a file.
# cmake -DIN=<file> -DOUT=<source> -DNAME=<variable> -P embed.cmake
file(READ "${IN}" text)
set(delim "vdomjs")
file(WRITE "${OUT}" "#include \"vdom/page.hpp\"\nnamespace vdom::page {\nconst std::string_view ${NAME} = R\"${delim}(${text})${delim}\";\n}\n")
