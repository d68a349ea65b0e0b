# Writes the SHA-256 of the file FILE beside it, as FILE.sha256 in the form
# sha256sum prints ("<64 hex digits>  <name>"), for the program that loads
# the file to refuse a copy damaged after it was built. Run with cmake -P.
if(NOT FILE)
  message(FATAL_ERROR "ModuleDigest.cmake needs FILE")
endif()
file(SHA256 "${FILE}" digest)
get_filename_component(name "${FILE}" NAME)
file(WRITE "${FILE}.sha256.tmp" "${digest}  ${name}\n")
file(RENAME "${FILE}.sha256.tmp" "${FILE}.sha256")
