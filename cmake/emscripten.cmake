# Building the web program with Debian's Emscripten. Its tools are Python
# scripts, run here under Debian's own Python: a python3 found first on PATH
# (a virtual environment, say) may take far longer to start, and they start
# once for every file. Their node modules are found only through NODE_PATH
# when the node on PATH is not Debian's own.
set(ENV{EMSDK_PYTHON} /usr/bin/python3)
set(ENV{NODE_PATH} /usr/share/nodejs)
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
set(emscripten_tools env EMSDK_PYTHON=/usr/bin/python3
    NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_COMPILER_LAUNCHER ${emscripten_tools})
set(CMAKE_CXX_LINKER_LAUNCHER ${emscripten_tools})
list(JOIN emscripten_tools " " emscripten_tools)
set(CMAKE_CXX_ARCHIVE_CREATE
    "${emscripten_tools} <CMAKE_AR> qc <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND
    "${emscripten_tools} <CMAKE_AR> q <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_FINISH "${emscripten_tools} <CMAKE_RANLIB> <TARGET>")
