# cmake -DOUTPUT=file.cpp -DNAMESPACE=ns -DFILES="Name1=path1;Name2=path2" -P EmbedFiles.cmake
# Writes a C++ source that holds each file's bytes as `extern const unsigned char Name[]` (with
# a 0 after the last byte, so that a text file is also a C string) and `extern const unsigned
# NameSize` (the byte count without that 0).
set(body "// Made by cmake/EmbedFiles.cmake at build time.\nnamespace ${NAMESPACE} {\n")
foreach(entry IN LISTS FILES)
  string(FIND "${entry}" "=" split)
  string(SUBSTRING "${entry}" 0 ${split} name)
  math(EXPR start "${split} + 1")
  string(SUBSTRING "${entry}" ${start} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "extern const unsigned char ${name}[] = {${bytes}0};\n")
  string(APPEND body "extern const unsigned ${name}Size = ${size};\n")
endforeach()
string(APPEND body "}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.new" "${body}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
