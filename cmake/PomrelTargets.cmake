# Helpers shared by every folder's CMakeLists.

# Warnings on and fatal: the module, the kit and the platform layer. Not fatal
# in the fuzz configuration, the one clang build: it is there to run, and the
# gcc builds hold the warnings.
function(pomrel_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(NOT POMREL_BUILD_FUZZ)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A shared library under a Windows-style file name (ivolog.dll, Zemblo2.0.Dll,
# pomrel.so, ...): no "lib" prefix, the given suffix on Linux, .dll on Windows.
function(pomrel_named_library target file_base linux_suffix)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${file_base}")
  if(WIN32)
    set_target_properties(${target} PROPERTIES SUFFIX ".dll")
    # Only system DLLs at run time.
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup)
  else()
    set_target_properties(${target} PROPERTIES SUFFIX "${linux_suffix}")
  endif()
endfunction()

# Windows executables carry their runtime statically too.
function(pomrel_static_runtime target)
  if(WIN32)
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -static)
  endif()
endfunction()
