# Writes the service worker with the build's name in it, a hash of the files
# it caches, so that the name changes exactly when one of them does; and
# each file's digest, so that it keeps only this build's files.
# cmake -DFOLDER=<built page> -DTEMPLATE=<sw.js.in> -P service_worker.cmake

# A file's digest as fetch's integrity option takes it: "sha256-" and the
# 32 bytes of its SHA-256 in base64, three bytes to four characters. A zero
# byte makes the last three up; the character it alone gives is the pad.
function(integrity file hex_out integrity_out)
  file(SHA256 ${file} hex)
  set(alphabet
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  set(base64 "")
  foreach(start RANGE 0 60 6)
    string(SUBSTRING "${hex}00" ${start} 6 three)
    math(EXPR bits "0x${three}")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${bits} >> ${shift}) & 63")
      string(SUBSTRING ${alphabet} ${index} 1 character)
      string(APPEND base64 ${character})
    endforeach()
  endforeach()
  string(SUBSTRING ${base64} 0 43 base64)
  set(${hex_out} ${hex} PARENT_SCOPE)
  set(${integrity_out} "sha256-${base64}=" PARENT_SCOPE)
endfunction()

set(contents "")
set(FILES "")
foreach(file index.html start.js zelvanor.js zelvanor.wasm zelvanor.svg
             zelvanor.webmanifest)
  integrity(${FOLDER}/${file} hash digest)
  string(APPEND contents "${hash}")
  # The folder's own address is the page.
  if(file STREQUAL "index.html")
    string(APPEND FILES "    \"./\": \"${digest}\",\n")
  endif()
  string(APPEND FILES "    \"${file}\": \"${digest}\",\n")
endforeach()
string(SHA256 BUILD "${contents}")
string(SUBSTRING "${BUILD}" 0 16 BUILD)
configure_file(${TEMPLATE} ${FOLDER}/sw.js @ONLY)
