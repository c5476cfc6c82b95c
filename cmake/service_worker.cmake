# Writes the service worker with the build's name in it: a hash of the files
# it caches, so that the name changes exactly when one of them does.
# cmake -DFOLDER=<built page> -DTEMPLATE=<sw.js.in> -P service_worker.cmake
set(contents "")
foreach(file index.html start.js zelvanor.js zelvanor.wasm zelvanor.svg
             zelvanor.webmanifest)
  file(SHA256 ${FOLDER}/${file} hash)
  string(APPEND contents "${hash}")
endforeach()
string(SHA256 BUILD "${contents}")
string(SUBSTRING "${BUILD}" 0 16 BUILD)
configure_file(${TEMPLATE} ${FOLDER}/sw.js @ONLY)
