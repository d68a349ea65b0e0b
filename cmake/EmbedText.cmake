# cmake -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DINPUTS=<a|b|...> -P EmbedText.cmake
# Writes one std::string_view per input file, named after the file with every
# character that is not a letter or digit replaced by '_'.
set(text "// Generated from the files named below; edit those instead.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
string(REPLACE "|" ";" INPUTS "${INPUTS}")
foreach(input ${INPUTS})
  get_filename_component(name ${input} NAME)
  string(MAKE_C_IDENTIFIER ${name} id)
  file(READ ${input} content)
  string(APPEND text "\n// ${name}\nextern const std::string_view ${id};\nconst std::string_view ${id} = R\"sorven_embed(${content})sorven_embed\";\n")
endforeach()
string(APPEND text "\n}  // namespace ${NAMESPACE}\n")
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
