# One place for the warning flags, so the program, the libraries and every
# test target are held to the same standard.
function(quirlwerk_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                         -Wconversion -Wno-sign-conversion)
  if(QUIRLWERK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
