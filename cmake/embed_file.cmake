# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAME=function -P embed_file.cmake
#
# Writes a C++ source that defines
#   std::string_view rbear::map::NAME()
# returning the bytes of INPUT, so that a data file is built into the
# program. Run at build time (a custom command), so an edited INPUT is
# embedded again.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Lines of 16 bytes keep the source readable by an editor.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new"
  "// Generated from ${input_name} by cmake/embed_file.cmake; do not edit.\n"
  "#include <string_view>\n\n"
  "namespace rbear::map {\n\n"
  "namespace {\n"
  "constexpr unsigned char kBytes[${size}] = {\n${bytes}\n};\n"
  "}  // namespace\n\n"
  "std::string_view ${NAME}() {\n"
  "  return {reinterpret_cast<const char*>(kBytes), sizeof kBytes};\n"
  "}\n\n"
  "}  // namespace rbear::map\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
