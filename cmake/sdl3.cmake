# SDL 3, built from Debian's source package (fetched by scripts/fetch_sdl)
# into a static library, once for every preset and every clone: the build
# lives in the user's cache, in a folder named after SDL's version, its
# options and the compiler, as the source does (scripts/fetch_sdl). The
# Linux program on x86-64 and on arm64 and the Windows program each have
# their own, from the same source.
#
# Only what the game uses: video, events, joysticks and gamepads with
# HIDAPI, and keeping the display awake. No audio, GPU, camera or renderer:
# the game shows its own pixels.

set(ZELVANOR_SDL_VERSION 3.2.10)
# The user's cache as the XDG rules give it, and as scripts/fetch_sdl finds
# it: XDG_CACHE_HOME where it names an absolute folder (an empty or relative
# one counts as unset), or else ~/.cache. Written as the compiler will see
# it, with no doubled slash or "..", for the folder maps below to match.
if("$ENV{XDG_CACHE_HOME}" MATCHES "^/")
  cmake_path(SET sdl_cache NORMALIZE "$ENV{XDG_CACHE_HOME}/zelvanor")
elseif("$ENV{HOME}" MATCHES "^/")
  cmake_path(SET sdl_cache NORMALIZE "$ENV{HOME}/.cache/zelvanor")
else()
  message(FATAL_ERROR "Neither XDG_CACHE_HOME nor HOME names an absolute "
    "folder for SDL's cache (HOME is \"$ENV{HOME}\")")
endif()
# SDL cannot be built in a folder whose path has a double quotation mark, a
# backslash (CMake takes it for a slash), a semicolon (its lists'
# separator), a bar or a dollar (CMake's compile checks fail with either),
# "[", "]", "*" or "?" (SDL finds its files with CMake's file(GLOB), which
# reads them as a pattern), a hash, "<" or ">" (never in a file CMake
# makes), a comma (SDL hands the linker a file in its folder through -Wl,
# which splits at commas) or a line break. Spaces, apostrophes, round and
# curly brackets, letters beyond ASCII and the rest work.
string(REGEX MATCH "[\"\\\\;|$*?#<>,\n]|\\[|]" unbuildable "${sdl_cache}")
if(unbuildable)
  message(FATAL_ERROR "SDL's cache has '${unbuildable}' in its path, which "
    "SDL cannot be built in; set XDG_CACHE_HOME to a folder without it:\n"
    "  ${sdl_cache}")
endif()
set(ZELVANOR_SDL_SOURCE
    ${sdl_cache}/sdl-source/libsdl3-${ZELVANOR_SDL_VERSION}+ds
    CACHE PATH "SDL 3's source, as scripts/fetch_sdl unpacks it")

# SDL goes into the shipped program, hardened as the game's own code is
# (CMakeLists.txt), and in sections of its own per function, so that the
# linker leaves out what the game never calls.
set(sdl_c_flags "-fstack-protector-strong ${ZELVANOR_CONTROL_FLOW} -D_FORTIFY_SOURCE=2 -ffunction-sections -fdata-sections")
set(sdl_options
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DSDL_SHARED=OFF -DSDL_STATIC=ON
  -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF
  -DSDL_INSTALL_DOCS=OFF
  -DSDL_AUDIO=OFF -DSDL_GPU=OFF -DSDL_RENDER=OFF -DSDL_CAMERA=OFF
  -DSDL_HAPTIC=OFF -DSDL_POWER=OFF -DSDL_SENSOR=OFF -DSDL_DIALOG=OFF
  -DSDL_VIDEO=ON -DSDL_JOYSTICK=ON -DSDL_HIDAPI=ON -DSDL_HIDAPI_JOYSTICK=ON
  -DSDL_HIDAPI_LIBUSB=OFF
  -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF
  -DSDL_OFFSCREEN=OFF -DSDL_DUMMYVIDEO=OFF)
if(WIN32)
  # Pads through RawInput, XInput, DirectInput and HIDAPI, each loaded at
  # run time from Windows' own DLLs. DirectInput's header comes with
  # DirectX's; the rest of DirectX stays out, or SDL's video would load
  # DXGI, and with it Direct3D, as it starts.
  list(APPEND sdl_options
    -DSDL_DIRECTX=ON -DSDL_XINPUT=ON
    -DHAVE_D3D9_H=OFF -DHAVE_D3D11_H=OFF -DHAVE_DDRAW_H=OFF
    -DHAVE_DSOUND_H=OFF -DHAVE_DXGI_H=OFF -DHAVE_DXGI1_6_H=OFF)
else()
  # X11 and Wayland (with libdecor for title bars), both opened at run time
  # as SDL does, and D-Bus (opened at run time too) to ask the session's
  # screensaver, or the portal in a sandbox, to keep the display on.
  if(NOT CMAKE_CROSSCOMPILING)
    # SDL is built with the system's C compiler whatever the preset's own.
    list(APPEND sdl_options -DCMAKE_C_COMPILER=cc)
  endif()
  list(APPEND sdl_options
    -DSDL_LIBUDEV=ON
    -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_WAYLAND_LIBDECOR=ON -DSDL_DEPS_SHARED=ON
    -DSDL_X11_XDBE=OFF -DSDL_X11_XSHAPE=OFF -DSDL_KMSDRM=OFF
    -DSDL_DBUS=ON -DSDL_IBUS=OFF -DSDL_LIBURING=OFF
    -DSDL_RPATH=OFF -DSDL_CLOCK_GETTIME=ON)
endif()
if(CMAKE_CROSSCOMPILING)
  # The game's own toolchain; its text, not its path, names the build.
  set(sdl_toolchain -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
  file(READ ${CMAKE_TOOLCHAIN_FILE} toolchain_text)
  set(sdl_compiler ${CMAKE_C_COMPILER})
else()
  set(sdl_compiler cc)
endif()
# Our answers to SDL's questions, where we know them: their texts name the
# build too.
set(answer_texts "")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # EGL's (sdl-pkgconfig/egl.pc), found before any the system has.
  set(sdl_pkgconfig ${CMAKE_CURRENT_LIST_DIR}/sdl-pkgconfig)
  file(READ ${sdl_pkgconfig}/egl.pc egl_text)
  string(APPEND answer_texts "${egl_text}")
  set(sdl_environment PKG_CONFIG_PATH=${sdl_pkgconfig})
  if(CMAKE_LIBRARY_ARCHITECTURE MATCHES "-linux-gnu$")
    # glibc's, about the C library (sdl-glibc-answers.cmake).
    set(glibc_answers ${CMAKE_CURRENT_LIST_DIR}/sdl-glibc-answers.cmake)
    file(READ ${glibc_answers} glibc_text)
    string(APPEND answer_texts "${glibc_text}")
    set(sdl_answers -C ${glibc_answers})
  endif()
endif()
# Our fixes to SDL, applied to a copy of its source (sdl3-patches).
find_program(PATCH patch REQUIRED)
file(GLOB sdl_patches ${CMAKE_CURRENT_LIST_DIR}/sdl3-patches/*.patch)
list(SORT sdl_patches)
set(patch_texts "")
foreach(patch ${sdl_patches})
  file(READ ${patch} text)
  string(APPEND patch_texts "${text}")
endforeach()
# SDL's source and build folders are named as SDL's own in the program
# (its assertions carry their file's name), not as folders of this machine.
set(sdl_path_map "-ffile-prefix-map=@folder@/source=sdl"
                 "-ffile-prefix-map=@folder@/build=sdl-build")
# A new compiler, or a new fix, builds it afresh.
execute_process(COMMAND ${sdl_compiler} --version OUTPUT_VARIABLE compiler)
string(SHA256 options_hash
       "${sdl_c_flags}${sdl_options}${sdl_path_map}${compiler}${patch_texts}${toolchain_text}${answer_texts}")
string(SUBSTRING ${options_hash} 0 8 options_hash)
set(sdl_folder ${sdl_cache}/sdl-${ZELVANOR_SDL_VERSION}-${options_hash})
string(REPLACE "@folder@" "${sdl_folder}" sdl_path_map "${sdl_path_map}")
# CMAKE_C_FLAGS is a piece of the command line that Ninja hands the shell:
# each map goes in single quotes, with an apostrophe in the folder's path
# closed and reopened around, so that a path with spaces or other
# characters reaches the compiler whole.
set(sdl_map_flags "")
foreach(map IN LISTS sdl_path_map)
  string(REPLACE "'" "'\\''" map "${map}")
  string(APPEND sdl_map_flags " '${map}'")
endforeach()
set(sdl_prefix ${sdl_folder}/install)

# Runs a step of SDL's build with its output kept in a log in SDL's folder;
# a failure names the log and shows its last lines.
function(sdl_step step)
  set(log "${sdl_folder}/${step}.log")
  execute_process(COMMAND ${ARGN} OUTPUT_FILE "${log}" ERROR_FILE "${log}"
                  RESULT_VARIABLE status)
  if(status EQUAL 0)
    return()
  endif()
  file(READ "${log}" rest)
  string(REGEX REPLACE "\n$" "" rest "${rest}")
  set(shown "")
  foreach(line RANGE 1 20)
    string(FIND "${rest}" "\n" cut REVERSE)
    math(EXPR next "${cut} + 1")
    string(SUBSTRING "${rest}" ${next} -1 last)
    # Indented, CMake shows each line as it is.
    string(PREPEND shown "    ${last}\n")
    if(cut LESS 0)
      break()
    endif()
    string(SUBSTRING "${rest}" 0 ${cut} rest)
  endforeach()
  message(FATAL_ERROR "SDL's ${step} failed (${status}); the end of its "
    "log:\n  ${log}\n\n${shown}")
endfunction()

# Presets and clones configured side by side wait for one another's build.
file(MAKE_DIRECTORY ${sdl_cache})
file(LOCK ${sdl_cache}/sdl.lock GUARD FILE TIMEOUT 3600)
# SDL's install writes its manifest after every file, its CMake package
# among the first: a build or install cut short (a killed run) is built
# again.
set(sdl_manifest ${sdl_folder}/build/install_manifest.txt)
if(NOT EXISTS ${sdl_manifest}
   OR NOT EXISTS ${sdl_prefix}/lib/cmake/SDL3/SDL3Config.cmake)
  if(NOT EXISTS ${ZELVANOR_SDL_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "SDL ${ZELVANOR_SDL_VERSION}'s source is not at "
      "${ZELVANOR_SDL_SOURCE}; scripts/setup fetches it")
  endif()
  message(STATUS "Building SDL ${ZELVANOR_SDL_VERSION} in ${sdl_folder}")
  file(REMOVE_RECURSE ${sdl_folder}/source ${sdl_manifest})
  file(COPY ${ZELVANOR_SDL_SOURCE}/ DESTINATION ${sdl_folder}/source)
  foreach(patch ${sdl_patches})
    execute_process(
      COMMAND ${PATCH} --quiet --forward -p1 -i ${patch}
      WORKING_DIRECTORY ${sdl_folder}/source COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  sdl_step(configure
    ${CMAKE_COMMAND} -E env ${sdl_environment}
    ${CMAKE_COMMAND} -S ${sdl_folder}/source -B ${sdl_folder}/build
    -DCMAKE_INSTALL_PREFIX=${sdl_prefix}
    -DCMAKE_INSTALL_LIBDIR=lib ${sdl_options} ${sdl_toolchain} ${sdl_answers}
    "-DCMAKE_C_FLAGS=${sdl_c_flags}${sdl_map_flags}")
  sdl_step(build ${CMAKE_COMMAND} --build ${sdl_folder}/build -j 2)
  sdl_step(install ${CMAKE_COMMAND} --install ${sdl_folder}/build)
endif()
file(LOCK ${sdl_cache}/sdl.lock RELEASE)

# A build tree configured before keeps the folder it found SDL in; the
# options may have changed since.
unset(SDL3_DIR CACHE)
find_package(SDL3 ${ZELVANOR_SDL_VERSION} EXACT REQUIRED CONFIG
             COMPONENTS SDL3-static PATHS ${sdl_prefix} NO_DEFAULT_PATH)
