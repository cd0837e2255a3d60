# How the programs are compiled and linked: sanitizers, static linking and
# hardening. Included once by the top-level CMakeLists.txt, after the options.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

# Sanitizers may be asked for through the project's switch or, as fuzzing
# services, distributions and most developers do it, through the flags
# themselves (CXXFLAGS and LDFLAGS from the environment end up here too).
set(zarnic_sanitized OFF)
if(ZARNIC_SANITIZE)
  set(zarnic_sanitized ON)
  add_compile_options(-fsanitize=${ZARNIC_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZARNIC_SANITIZE})
endif()
set(zarnic_flag_variables CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS)
foreach(config IN LISTS CMAKE_BUILD_TYPE CMAKE_CONFIGURATION_TYPES)
  string(TOUPPER "${config}" config)
  list(APPEND zarnic_flag_variables CMAKE_CXX_FLAGS_${config} CMAKE_EXE_LINKER_FLAGS_${config})
endforeach()
foreach(variable IN LISTS zarnic_flag_variables)
  if("${${variable}}" MATCHES "-fsanitize=")
    set(zarnic_sanitized ON)
  endif()
endforeach()

# Hardening applies where the programs are ELF files of a Linux system, the
# only place its flags mean what they say.
set(zarnic_harden OFF)
if(ZARNIC_HARDENING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(zarnic_harden ON)
endif()

# The three programs start once per file and do little work, so loading shared
# libraries would cost a good part of their run time: the C++ runtime alone
# about a third of copying a 1 MiB file, the C library and libm about an
# eighth more. Linked statically, `zarnic -b` on the benchmark's input (a)
# went from 1.25 to 1.03 times its floor and `zarnic -i` on (b) from 1.33 to
# 1.01 (bench/README.md, "What was changed for speed", row "2. and linked
# statically"). Link everything in, as a position-independent program where the
# toolchain can, so its addresses still change from run to run. The
# sanitizers' runtimes and valgrind need a dynamically linked program, so a
# sanitizer build links dynamically whatever ZARNIC_STATIC says. Windows and
# the Linux cross builds link statically through their toolchain files
# already, and a WebAssembly program has nothing to load.
#
# zarnic_program_linkage says what the programs became: static-pie, static,
# partly-static (only the C++ and compiler runtimes linked in), dynamic, or
# as-the-toolchain-says.
set(zarnic_program_linkage dynamic)
if(WIN32 OR EMSCRIPTEN OR CMAKE_CROSSCOMPILING)
  set(zarnic_program_linkage as-the-toolchain-says)
elseif(ZARNIC_STATIC AND zarnic_sanitized)
  message(STATUS "Linking the programs dynamically: the sanitizers need it")
elseif(ZARNIC_STATIC)
  # A static-pie link takes only position-independent code; the check's own
  # test program must be compiled that way to tell the truth.
  set(CMAKE_REQUIRED_FLAGS "${CMAKE_CXX_COMPILE_OPTIONS_PIE}")
  check_linker_flag(CXX -static-pie ZARNIC_LINKS_STATIC_PIE)
  unset(CMAKE_REQUIRED_FLAGS)
  if(ZARNIC_LINKS_STATIC_PIE)
    set(zarnic_program_linkage static-pie)
  else()
    check_linker_flag(CXX -static ZARNIC_LINKS_STATIC)
    if(ZARNIC_LINKS_STATIC)
      set(zarnic_program_linkage static)
    else()
      check_linker_flag(CXX -static-libstdc++ ZARNIC_LINKS_STATIC_LIBSTDCXX)
      check_linker_flag(CXX -static-libgcc ZARNIC_LINKS_STATIC_LIBGCC)
      if(ZARNIC_LINKS_STATIC_LIBSTDCXX AND ZARNIC_LINKS_STATIC_LIBGCC)
        set(zarnic_program_linkage partly-static)
      endif()
    endif()
  endif()
endif()

# Hardened programs: position-independent (so their addresses change from run
# to run), relocations read-only after start with every symbol bound then
# (full RELRO), a canary in every function with an array on its stack, and
# the C library's checked string and stream functions where sizes are known.
#
# Every library here ends up inside a program, so code for a
# position-independent executable suffices everywhere; -fPIC would also make
# the compiler assume that global functions may be replaced at load time, and
# inline them less.
if(zarnic_harden OR zarnic_program_linkage STREQUAL "static-pie")
  add_compile_options(${CMAKE_CXX_COMPILE_OPTIONS_PIE})
endif()
set(zarnic_fortify OFF)
if(zarnic_harden)
  check_linker_flag(CXX -pie ZARNIC_LINKS_PIE)
  # A cross toolchain that links statically already says how; -pie beside
  # its -static-pie or -static would change what it asked for.
  if(ZARNIC_LINKS_PIE AND NOT (CMAKE_CROSSCOMPILING AND CMAKE_EXE_LINKER_FLAGS MATCHES "(^| )-static"))
    # Not beside -static-pie or -static: the last of them would win.
    add_link_options($<$<NOT:$<BOOL:$<TARGET_PROPERTY:ZARNIC_LINKED_STATICALLY>>>:-pie>)
  endif()
  check_linker_flag(CXX -Wl,-z,relro ZARNIC_LINKS_RELRO)
  check_linker_flag(CXX -Wl,-z,now ZARNIC_LINKS_NOW)
  if(ZARNIC_LINKS_RELRO AND ZARNIC_LINKS_NOW)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
  endif()
  check_cxx_compiler_flag(-fstack-protector-strong ZARNIC_HAS_STACK_PROTECTOR)
  if(ZARNIC_HAS_STACK_PROTECTOR)
    add_compile_options(-fstack-protector-strong)
  endif()
  # Only in optimised builds, since the checks need the optimiser, and not
  # under the sanitizers (the fuzz targets have them too), whose own checks
  # see through the plain functions only. Flags or a compiler that already
  # choose a level keep it.
  if(NOT zarnic_sanitized AND NOT ZARNIC_FUZZ)
    set(CMAKE_REQUIRED_FLAGS -O2)
    check_cxx_source_compiles("
#ifdef _FORTIFY_SOURCE
#error the flags or the compiler set it already
#endif
int main() { return 0; }" ZARNIC_FORTIFY_UNSET)
    unset(CMAKE_REQUIRED_FLAGS)
    if(ZARNIC_FORTIFY_UNSET)
      set(zarnic_fortify ON)
      add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    endif()
  endif()
endif()

# Fully hardened: every flag above was taken. The tests check the result,
# and name each flag that the toolchain refused.
set(zarnic_hardening_missing)
set(zarnic_fully_hardened OFF)
if(zarnic_harden)
  foreach(flag_and_check "-pie;ZARNIC_LINKS_PIE" "-Wl,-z,relro;ZARNIC_LINKS_RELRO" "-Wl,-z,now;ZARNIC_LINKS_NOW"
                         "-fstack-protector-strong;ZARNIC_HAS_STACK_PROTECTOR")
    list(GET flag_and_check 0 flag)
    list(GET flag_and_check 1 check)
    if(NOT ${check})
      list(APPEND zarnic_hardening_missing ${flag})
    endif()
  endforeach()
  if(NOT zarnic_hardening_missing)
    set(zarnic_fully_hardened ON)
  endif()
endif()
message(STATUS "Programs: linked ${zarnic_program_linkage}, fully hardened: ${zarnic_fully_hardened}, _FORTIFY_SOURCE added: ${zarnic_fortify}")

# Links one program as decided above.
function(zarnic_link_statically target)
  if(zarnic_program_linkage STREQUAL "static-pie")
    target_link_options(${target} PRIVATE -static-pie)
  elseif(zarnic_program_linkage STREQUAL "static")
    target_link_options(${target} PRIVATE -static)
  elseif(zarnic_program_linkage STREQUAL "partly-static")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(zarnic_program_linkage MATCHES "^static")
    set_target_properties(${target} PROPERTIES ZARNIC_LINKED_STATICALLY ON)
  endif()
endfunction()
