# Every target of the project compiles with the same strict warnings; with QUORVEL_WERROR (the
# development and CI builds) they fail the build.
function(quorvel_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                                           -Wpointer-arith -Wcast-align -Wundef)
  if(QUORVEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
