# Writes the page's table of edit operation codes from the enum of vdom/format.hpp.
# cmake -DIN=<format.hpp> -DOUT=<script> -P page_ops.cmake
file(READ "${IN}" header)
string(REGEX MATCH "enum Code : std::uint8_t {[^}]*}" codes "${header}")
string(REGEX MATCHALL "[a-z_]+ = [0-9]+" entries "${codes}")
if(NOT entries)
  message(FATAL_ERROR "no operation codes found in ${IN}")
endif()
set(table "")
foreach(entry ${entries})
  string(REPLACE " = " ": " entry "${entry}")
  string(APPEND table "  ${entry},\n")
endforeach()
file(WRITE "${OUT}" "// Generated from vdom/format.hpp: the edit operation codes.\nconst EditOp = Object.freeze({\n${table}});\nwindow.EditOp = EditOp;\n")
