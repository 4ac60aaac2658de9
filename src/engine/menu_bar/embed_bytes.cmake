# Writes a C++ source defining `std::span<const unsigned char> NAME` in NAMESPACE with the bytes
# of a binary file, declared in HEADER.
# cmake -DIN=<file> -DOUT=<source> -DHEADER=<include> -DNAMESPACE=<ns> -DNAME=<variable> -P embed_bytes.cmake
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}" "#include \"${HEADER}\"\nnamespace ${NAMESPACE} {\nnamespace {\nconst unsigned char data[] = {${bytes}};\n}\nconst std::span<const unsigned char> ${NAME}{data};\n}\n")
