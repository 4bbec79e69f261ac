# Writes INPUT as a C++ byte array named SYMBOL (a std::string_view in namespace kc) to OUTPUT.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
# As character literals: a byte above 0x7F given as a number to a char would narrow.
string(REGEX REPLACE "0x([0-9a-f][0-9a-f])," "'\\\\x\\1'," bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"#include <string_view>\n"
"namespace kc {\n"
"namespace {\n"
"constexpr char kBytes[] = {\n${bytes}\n};\n"
"}  // namespace\n"
"extern const std::string_view ${SYMBOL}(kBytes, sizeof kBytes);\n"
"}  // namespace kc\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
