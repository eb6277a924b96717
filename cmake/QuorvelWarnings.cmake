# Every target of the project compiles with the same strict warnings; warnings fail the build.
function(quorvel_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor
                                           -Wpointer-arith -Wcast-align -Wundef)
endfunction()
