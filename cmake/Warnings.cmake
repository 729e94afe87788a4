function(corvalind_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
                         # the picture maths depends on exact float results
                         -ffp-contract=off)
endfunction()
